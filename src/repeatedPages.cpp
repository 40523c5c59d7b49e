#include "repeatedPages.h"

#include <memory>
#include <string>
#include <utility>

#include "dataEntries.h"
#include "fileOperations.h"
#include "places.h"
#include "substitution.h"

namespace {

// The index line and the map line of one repeated page, in one piece.
std::string entryLines(std::size_t j, DataEntry entry) {
  std::string lines = std::to_string(j);
  lines += "\nmap[";
  for (std::size_t k = 0; k < entry.size(); ++k) {
    if (k > 0) lines += ' ';
    lines.append(entry[k].key);
    lines += ':';
    lines.append(entry[k].value);
  }
  lines += ']';
  return lines;
}

// Where the pageName of an entry stands in its data file, when the file
// writes its key plainly; npos otherwise.
std::size_t pageNamePlace(const DataEntries& data, const DataField& field) {
  std::string_view source = data.source.view();
  const char* key = field.key.data();
  if (key <= source.data() || key >= source.data() + source.size()) return std::string_view::npos;
  return static_cast<std::size_t>(key - source.data()) - 1;
}

// What the pages of one repeated-pages record share while they are made.
struct RepeatedInputs {
  std::shared_ptr<const TemplateFile> pageTemplate;
  std::string name;  // the template, as the record names it
  DataEntries data;
  std::string dataPath;
};

// The error about what the configuration says at `at`, shown there.
Error configError(const RepeatedPagesContext& context, std::size_t at, const std::string& what) {
  return Error(placeText(context.configPath, context.configText, at) + ": " + what)
      .at(context.configText, at);
}

// Reads the page template and the entries of one record, both relative to
// the input folder; the template is read first.
Error readTemplateAndData(const RepeatedPagesContext& context, const RepeatedPage& page,
                          Diagnostics& diagnostics, RepeatedInputs& inputs) {
  Error e = context.templates.get(joinPath(context.input, page.HtmlPage),
                                  templateRules(context.edition), inputs.pageTemplate);
  if (!e.empty()) return e;
  return getDataFromJson(inputs.dataPath, diagnostics, inputs.data, context.threads);
}

Error buildRepeatedPage(const RepeatedPagesContext& context, const RepeatedPage& page,
                        std::size_t r, std::size_t at) {
  WorkRunner& runner = context.runner;
  Diagnostics& d = runner.pending();
  std::string record = "RepeatPages record " + std::to_string(r);
  if (page.HtmlPage.empty()) return configError(context, at, record + " has no htmlPage");
  if (page.Data.empty()) return configError(context, at, record + " has no data");
  for (const auto& [key, value] : {std::pair{"htmlPage", &page.HtmlPage}, {"data", &page.Data}}) {
    if (value->find('\0') != std::string::npos) {
      return configError(
          context, at,
          record + " " + key + " " + quoted(*value) + " holds a NUL byte, which no file name can");
    }
  }
  std::string templatePath = joinPath(context.input, page.HtmlPage);
  std::string dataPath = joinPath(context.input, page.Data);
  BuildStep step("repeating page " + templatePath + " over " + dataPath);
  auto inputs = std::make_shared<RepeatedInputs>();
  inputs->name = page.HtmlPage;
  inputs->dataPath = dataPath;
  Error e = readTemplateAndData(context, page, d, *inputs);
  if (e.empty()) {
    e = warnUnmatchedPlaceholders(templatePath, inputs->pageTemplate->text, dataPath, inputs->data,
                                  d);
  }
  if (!e.empty()) return e;
  std::size_t group = context.claims.group({dataPath, "entry", "entries"});
  std::size_t unnamed = 0;
  std::size_t firstUnnamed = 0;
  const DataEntries& data = inputs->data;
  for (std::size_t j = 0; j < data.size(); ++j) {
    DataEntry entry = data[j];
    const DataField* pageName = findField(entry, "pageName");
    if (pageName == nullptr && unnamed++ == 0) firstUnnamed = j;
    std::string_view pageNameValue = pageName ? pageName->value : std::string_view();
    std::string name = std::string(pageNameValue) + "Page.html";
    std::string problem = outputNameProblem(name, context.output);
    if (!problem.empty()) {
      d.line(entryLines(j, entry));
      std::string what = "pageName " + quoted(pageNameValue);
      std::size_t place = pageNamePlace(data, *pageName);
      if (place == std::string_view::npos) {
        return {what + " (" + dataPath + ", entry " + std::to_string(j) + ") " + problem};
      }
      return Error(placeText(dataPath, data.source.view(), place) + ": " + what + " of entry " +
                   std::to_string(j) + " " + problem)
          .at(data.source.view(), place);
    }
    std::unique_ptr<WorkItem> item = runner.item();
    item->target = joinPath(context.output, name);
    // Entries without a pageName are told of together, below.
    item->claimed = pageName != nullptr;
    item->claimGroup = group;
    item->claimItem = j;
    // The items run after this function returns: what they use of the
    // context is copied, what it refers to lives as long as the build.
    item->prepare = [inputs, j, context](WorkItem& self, std::size_t thread) {
      // The entry's lines are made here, on the item's thread; they come
      // after what the phase gave before the entry, as made in order.
      self.report.line(entryLines(j, inputs->data[j]));
      TemplatingContext templating{context.input, context.edition, context.templates,
                                   context.memos[thread], self.report};
      TextOut out;
      Error e = appendRepeatedPage(templating, *inputs->pageTemplate, inputs->name, inputs->data,
                                   inputs->dataPath, j, out);
      self.bytes = std::move(out.text);
      return e;
    };
    e = runner.add(std::move(item));
    if (!e.empty()) return e;
  }
  if (unnamed > 0) {
    std::string written = joinPath(context.output, "Page.html");
    return d.warn(
        dataPath + ": " +
        (unnamed == 1 ? "entry " + std::to_string(firstUnnamed) + " has no pageName, so it writes "
                      : std::to_string(unnamed) + " entries have no pageName (the first is entry " +
                            std::to_string(firstUnnamed) + "), so they write ") +
        written);
  }
  return {};
}

}  // namespace

Error buildRepeatedPages(const RepeatedPagesContext& context, std::span<const RepeatedPage> records,
                         std::span<const std::size_t> places) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    Error e = buildRepeatedPage(context, records[r], r, r < places.size() ? places[r] : 0);
    if (!e.empty()) return e;
  }
  return {};
}
