#include "site.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "dataEntries.h"
#include "places.h"
#include "pruneOutput.h"
#include "rawCopies.h"
#include "substitution.h"
#include "templating.h"
#include "textOut.h"

namespace {

std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The error about what the configuration says at `at`, shown there.
Error configError(const Site& site, std::size_t at, const std::string& what) {
  const std::string& text = site.config.places.text;
  return Error(placeText(site.paths.config, text, at) + ": " + what).at(text, at);
}

// Builds one page of `files`: an HTML page with its template tags, a CSS page
// as it is.
Error buildPage(Site& site, const PageContext& context, std::string_view fName,
                std::string_view extension) {
  std::string input = joinPath(site.paths.input, fName);
  BuildStep step("building page " + input);
  OutputFile page(joinPath(site.paths.output, fName), site.output);
  if (extension == "css") {
    std::string fileContent;
    Error e = readFile(input, fileContent);
    if (e.empty()) e = page.write(fileContent);
    return e.empty() ? page.commit() : e;
  }
  // A large page goes to its new file as it is built; the file takes the
  // page's place only once it is whole.
  TextOut out;
  out.drain = [&page](std::string_view piece) { return page.write(piece); };
  Error e = putTemplates(context, fName, out);
  if (e.empty()) e = page.write(out.text);
  return e.empty() ? page.commit() : e;
}

Error buildPages(Site& site) {
  DataFileMemo dataFiles;
  PageContext context{site.paths.input, dataFiles, site.diagnostics, site.checkedPairs};
  std::size_t group = site.claims.group({site.paths.config, "files element", "files elements"});
  const std::vector<std::size_t>& places = site.config.places.files;
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    const std::string& fName = site.config.Files[i];
    if (fName.empty()) continue;  // warned about when the configuration was read
    std::size_t at = i < places.size() ? places[i] : 0;
    std::string_view extension = extensionOf(fName);
    if (extension != "html" && extension != "css") {
      Error e = site.diagnostics.warn(placeText(site.paths.config, site.config.places.text, at) +
                                      ": " + quoted(fName) +
                                      " under files is neither html nor css, so it was skipped; "
                                      "copyRaw copies such files");
      if (!e.empty()) return std::move(e).at(site.config.places.text, at);
      continue;
    }
    std::string problem = outputNameProblem(fName, site.paths.output);
    if (!problem.empty())
      return configError(site, at, "files name " + quoted(fName) + " " + problem);
    Error e = buildPage(site, context, fName, extension);
    if (!e.empty()) return e;
    site.claims.claim(joinPath(site.paths.output, fName), group, i);
  }
  return {};
}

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
  const std::string& source = *data.source;
  const char* key = field.key.data();
  if (key <= source.data() || key >= source.data() + source.size()) return std::string_view::npos;
  return static_cast<std::size_t>(key - source.data()) - 1;
}

Error buildRepeatedPage(Site& site, std::size_t r) {
  const SitePaths& paths = site.paths;
  const RepeatedPage& page = site.config.RepeatPages[r];
  const std::vector<std::size_t>& places = site.config.places.repeatPages;
  std::size_t at = r < places.size() ? places[r] : 0;
  std::string record = "RepeatPages record " + std::to_string(r);
  if (page.HtmlPage.empty()) return configError(site, at, record + " has no htmlPage");
  if (page.Data.empty()) return configError(site, at, record + " has no data");
  for (const auto& [key, value] : {std::pair{"htmlPage", &page.HtmlPage}, {"data", &page.Data}}) {
    if (value->find('\0') != std::string::npos) {
      return configError(
          site, at,
          record + " " + key + " " + quoted(*value) + " holds a NUL byte, which no file name can");
    }
  }
  std::string templatePath = joinPath(paths.input, page.HtmlPage);
  std::string dataPath = joinPath(paths.input, page.Data);
  BuildStep step("repeating page " + templatePath + " over " + dataPath);
  std::string pageTemplate;
  DataEntries data;
  Error e = getHtmlAndDataFromRepeatPages(page, paths.input, site.diagnostics, pageTemplate, data);
  if (e.empty() && site.checkedPairs.insert(templatePath + '\0' + dataPath).second) {
    e = warnUnmatchedPlaceholders(templatePath, pageTemplate, dataPath, data, site.diagnostics);
  }
  if (!e.empty()) return e;
  std::size_t group = site.claims.group({dataPath, "entry", "entries"});
  PreparedTemplate prepared = prepareTemplate(pageTemplate);
  FillPlan plan;
  std::string generatedPage;
  std::size_t unnamed = 0;
  std::size_t firstUnnamed = 0;
  for (std::size_t j = 0; j < data.size(); ++j) {
    DataEntry entry = data[j];
    generatedPage.clear();
    appendFilled(generatedPage, prepared, plan, entry);
    site.diagnostics.line(entryLines(j, entry));

    const DataField* pageName = findField(entry, "pageName");
    if (pageName == nullptr && unnamed++ == 0) firstUnnamed = j;
    std::string_view pageNameValue = pageName ? pageName->value : std::string_view();
    std::string name = std::string(pageNameValue) + "Page.html";
    std::string problem = outputNameProblem(name, paths.output);
    if (!problem.empty()) {
      std::string what = "pageName " + quoted(pageNameValue);
      std::size_t place = pageNamePlace(data, *pageName);
      if (place == std::string_view::npos) {
        return {what + " (" + dataPath + ", entry " + std::to_string(j) + ") " + problem};
      }
      return Error(placeText(dataPath, *data.source, place) + ": " + what + " of entry " +
                   std::to_string(j) + " " + problem)
          .at(*data.source, place);
    }
    std::string target = joinPath(paths.output, name);
    e = writeFile(target, generatedPage, site.output);
    if (!e.empty()) return e;
    // Entries without a pageName are told of together, below.
    if (pageName != nullptr) site.claims.claim(target, group, j);
  }
  if (unnamed > 0) {
    std::string written = joinPath(paths.output, "Page.html");
    return site.diagnostics.warn(
        dataPath + ": " +
        (unnamed == 1 ? "entry " + std::to_string(firstUnnamed) + " has no pageName, so it writes "
                      : std::to_string(unnamed) + " entries have no pageName (the first is entry " +
                            std::to_string(firstUnnamed) + "), so they write ") +
        written);
  }
  return {};
}

Error buildRepeatedPages(Site& site) {
  for (std::size_t r = 0; r < site.config.RepeatPages.size(); ++r) {
    Error e = buildRepeatedPage(site, r);
    if (!e.empty()) return e;
  }
  return {};
}

Error copyRaw(Site& site) {
  std::size_t group = site.claims.group({site.paths.config, "copyRaw element", "copyRaw elements"});
  std::size_t item = 0;
  RawCopy copy{
      site.paths.config, site.config.places.text, site.diagnostics, site.output,
      [&site, group, &item](const std::string& target) { site.claims.claim(target, group, item); }};
  const std::vector<std::size_t>& places = site.config.places.copyRaw;
  for (std::size_t i = 0; i < site.config.CopyRaw.size(); ++i) {
    const std::string& fName = site.config.CopyRaw[i];
    if (fName.empty()) continue;  // warned about when the configuration was read
    item = i;
    Error e = copyRawName(copy, site.paths.input, fName, site.paths.output,
                          i < places.size() ? places[i] : 0);
    if (!e.empty()) return e;
  }
  return {};
}

// The build up to pruning; the first error ends it.
Error runBuild(Site& site) {
  Diagnostics& d = site.diagnostics;
  site.output.on = site.options.prune;
  d.progress("getting files from /webInput");
  // "conifg" is misspelt on purpose: sites and their tests check these bytes.
  d.progress("getting conifg from file pavimeroConfig.json");
  Error e = readPavimeroConfig(site.paths.config, site.config, d);
  if (!e.empty()) return e;
  d.progress("configuration:");
  std::string files = "[";
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    if (i > 0) files += ' ';
    files += site.config.Files[i];
  }
  files += ']';
  d.line(files);
  d.progress("templating");
  // An existing folder is fine; any other failure shows at the first write.
  ::mkdir(site.paths.output.c_str(), 0777);
  e = buildSite(site);
  if (!e.empty()) return e;
  d.progress("webpage finished, files at /webOutput");
  if (site.options.prune) return pruneOutput(site.paths.output, site.output, d);
  return {};
}

}  // namespace

Error buildSite(Site& site) {
  Error e = buildPages(site);
  if (!e.empty()) return e;
  site.diagnostics.phase("starting to generate Pages to repeat");
  e = buildRepeatedPages(site);
  if (e.empty()) e = copyRaw(site);
  if (e.empty()) e = site.claims.warnAll(site.diagnostics);
  return e;
}

int build(Site& site) {
  check(runBuild(site));
  return 0;
}
