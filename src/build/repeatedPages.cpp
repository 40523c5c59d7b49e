#include "repeatedPages.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataEntries.h"
#include "entryLists.h"
#include "fileOperations.h"
#include "filters.h"
#include "markdownFiles.h"
#include "onThreads.h"
#include "outputClaims.h"
#include "paths.h"
#include "places.h"
#include "substitution.h"
#include "valuePlaces.h"

namespace pavimero {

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

// What the pages of one repeated-pages record share while they are made.
struct RepeatedInputs {
  std::shared_ptr<const TemplateFile> pageTemplate;
  std::string name;                          // the template, as the record names it
  DataEntries json;                          // a JSON data file's entries
  std::shared_ptr<const DataEntries> posts;  // Markdown posts, shared with the build's lists
  std::string dataPath;
  const DataEntries& data() const { return posts ? *posts : json; }
  std::vector<std::size_t> shown;  // the entries that get a page, in order
};

// The error about entry `j` of the data file at `place` (npos: unknown): a
// page that cannot be named.
Error entryError(const RepeatedInputs& inputs, std::size_t j, std::size_t place,
                 const std::string& what) {
  if (inputs.data().fromMarkdown) return errorIn(Kind::missingValue, inputs.data().files[j], what);
  std::string_view source = inputs.data().source.view();
  if (place == std::string_view::npos) place = entryPlace(inputs.data(), j);
  if (place == std::string_view::npos) {
    return errorIn(Kind::missingValue, inputs.dataPath, "entry " + std::to_string(j) + ": " + what);
  }
  return errorAt(Kind::missingValue, inputs.dataPath, source, place, what);
}

// Reads the page template and the entries of one record, both relative to
// the input folder; the template is read first.
Error readTemplateAndData(const BuildSession& session, const RepeatedPage& page,
                          Diagnostics& diagnostics, RepeatedInputs& inputs) {
  Error e = session.templates.get(joinPath(session.input, page.HtmlPage),
                                  templateRules(session.edition), inputs.pageTemplate);
  if (!e.empty()) return e;
  if (!namesMarkdownFiles(page.Data)) {
    return getDataFromJson(inputs.dataPath, diagnostics, inputs.json, session.threads);
  }
  e = session.markdownLists.get(session.input, page.Data, inputs.dataPath, session.threads,
                                inputs.posts);
  // Once per build, as where a page lists the same files.
  for (std::size_t k = 0; e.empty() && k < inputs.data().warnings.size(); ++k) {
    const Error& warning = inputs.data().warnings[k];
    e = diagnostics.warnOnce("markdown " + warning.text, {warning});
  }
  return e;
}

// The list rules of a record; a malformed one stops at its place.
Error recordRules(const BuildSession& session, const RepeatedPage& page, std::size_t r,
                  ListRules& list) {
  for (const RepeatedPage::Rule& rule : page.Rules) {
    std::string problem = readListRule(rule.name, rule.value, list);
    if (!problem.empty()) {
      return configError(session, rule.at,
                         "RepeatPages record " + std::to_string(r) + " " + problem);
    }
  }
  return {};
}

// Edition 1's name of a page, without an "output" pattern: the pageName and
// "Page.html". Sets `named` to whether the entry has a pageName.
Error legacyName(const BuildSession& session, const RepeatedInputs& inputs, std::size_t j,
                 std::string& name, bool& named) {
  DataEntry entry = inputs.data()[j];
  const DataField* pageName = findField(entry, "pageName");
  named = pageName != nullptr;
  std::string_view pageNameValue = pageName ? pageName->value : std::string_view();
  name = std::string(pageNameValue) + "Page.html";
  std::string problem = outputNameProblem(name, session.output);
  if (problem.empty()) return {};
  std::string what = "pageName " + quoted(pageNameValue);
  std::size_t place = fieldPlace(inputs.data(), *pageName);
  if (place == std::string_view::npos) {
    return {what + " (" + inputs.dataPath + ", entry " + std::to_string(j) + ") " + problem};
  }
  std::string_view source = inputs.data().source.view();
  return errorAt(Kind::notWritable, inputs.dataPath, source, place,
                 what + " of entry " + std::to_string(j) + " " + problem);
}

// The keys whose placeholders a pattern holds, in order, without their
// filters; one that a default fills is none.
std::vector<std::string_view> keysOf(std::string_view pattern) {
  std::vector<std::string_view> keys;
  for (const PreparedTemplate::Opening& opening : prepareTemplate(pattern).openings) {
    if (opening.keyEnd == std::string_view::npos) continue;
    std::string_view key = pattern.substr(opening.at + 2, opening.keyEnd - opening.at - 2);
    std::size_t bar = key.find('|');
    if (bar != std::string_view::npos) {
      // A default fills the name of an entry without the key.
      ChainReading filters = readFilterChain(key.substr(bar + 1));
      if (filters.outcome == ChainReading::Outcome::chain && filters.chain.fillsMissing()) continue;
      key = key.substr(0, bar);
    }
    keys.push_back(key);
  }
  return keys;
}

// An "output" pattern, prepared once for the entries of its record.
struct NamePattern {
  explicit NamePattern(std::string_view pattern)
      : text(pattern), prepared(prepareTemplate(text, true)), keys(keysOf(text)) {}
  NamePattern(const NamePattern&) = delete;  // `prepared` and `keys` point into `text`
  NamePattern& operator=(const NamePattern&) = delete;
  std::string text;
  PreparedTemplate prepared;
  std::vector<std::string_view> keys;
};

// The name of entry j's page by `names`, or the stop at the entry: an empty
// name, one that keeps a "{{", one that a value ends with "/", one that
// leaves the output folder.
Error patternName(const BuildSession& session, const RepeatedInputs& inputs,
                  const NamePattern& names, FillPlan& plan, std::size_t j, std::size_t position,
                  std::string& name) {
  DataEntry entry = inputs.data()[j];
  std::string_view pattern = names.text;
  std::string filled;
  FillExtras extras;
  extras.index = position;
  extras.count = inputs.shown.size();
  extras.site = session.siteValues;
  appendFilled(filled, names.prepared, plan, entry, extras);
  const std::vector<std::string_view>& keys = names.keys;
  std::string number = "entry " + std::to_string(j);
  // The first key of the pattern that the entry lacks, and the member to
  // blame for a value, where there is one.
  const std::string_view* missing = nullptr;
  for (const std::string_view& key : keys) {
    if (findField(entry, key) == nullptr) {
      missing = &key;
      break;
    }
  }
  auto placeOf = [&](std::string_view key) {
    const DataField* field = findField(entry, key);
    return field ? fieldPlace(inputs.data(), *field) : std::string_view::npos;
  };
  if (missing != nullptr) {
    return entryError(inputs, j, std::string_view::npos,
                      number + " has no " + quoted(*missing) + "; its page has no name");
  }
  // A name whose last part its values leave without a name before its
  // extension (".html" from "{{pageName}}.html") names no page.
  auto lastPart = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
  std::string_view base = lastPart(filled);
  bool nameless = filled.empty() || filled == "/" ||
                  (!base.empty() && base[0] == '.' && lastPart(pattern).substr(0, 2) == "{{");
  if (nameless) {
    std::string_view culprit = keys.empty() ? "pageName" : keys.front();
    for (std::string_view key : keys) {
      if (findField(entry, key)->value.empty()) {
        culprit = key;
        break;
      }
    }
    return entryError(inputs, j, placeOf(culprit),
                      number + " has an empty " + quoted(culprit) + "; its page has no name");
  }
  if (filled.find("{{") != std::string::npos) {
    std::string_view culprit = keys.empty() ? "pageName" : keys.front();
    for (std::string_view key : keys) {
      if (findField(entry, key)->value.find("{{") != std::string_view::npos) culprit = key;
    }
    return entryError(inputs, j, placeOf(culprit),
                      "the " + quoted(culprit) + " of " + number +
                          " puts \"{{\" in its page name " + quoted(filled));
  }
  bool folder = !pattern.empty() && pattern.back() == '/';
  if (!folder && filled.back() == '/') {
    std::string_view culprit = keys.empty() ? "pageName" : keys.back();
    return entryError(inputs, j, placeOf(culprit),
                      "the " + quoted(culprit) + " of " + number + " ends its page name " +
                          quoted(filled) +
                          " with \"/\"; only an output pattern that ends with \"/\" names a "
                          "folder's index.html");
  }
  name = folder ? filled + "index.html" : filled;
  std::string problem = outputNameProblem(name, session.output);
  if (problem.empty()) return {};
  std::string_view culprit = keys.empty() ? "pageName" : keys.front();
  return entryError(inputs, j, placeOf(culprit),
                    "the page name " + quoted(name) + " of " + number + " " + problem);
}

// The stop for what a record itself gets wrong, at its place `at`: no
// htmlPage or data, a NUL byte in a name, an output pattern that cannot name
// a page.
Error recordProblem(const BuildSession& session, const RepeatedPage& page, std::size_t r,
                    std::size_t at, const NamePattern& names, bool legacy) {
  std::string record = "RepeatPages record " + std::to_string(r);
  if (page.HtmlPage.empty()) return configError(session, at, record + " has no htmlPage");
  if (page.Data.empty()) return configError(session, at, record + " has no data");
  for (const auto& [key, value] :
       {std::pair{"htmlPage", &page.HtmlPage}, {"data", &page.Data}, {"output", &page.Output}}) {
    if (value->find('\0') != std::string::npos) {
      return configError(
          session, at,
          record + " " + key + " " + quoted(*value) + " holds a NUL byte, which no file name can");
    }
  }
  if (legacy) return {};
  std::string problem = outputNameProblem(names.text, session.output);
  if (problem.empty()) return {};
  return configError(session, page.outputAt,
                     record + " output " + quoted(names.text) + " " + problem);
}

// The target of each shown entry's page, in order, up to the first that
// cannot be named, whose stop is `failure`; whether each entry has a name of
// its own. Many names are made on the build's threads, which wait for this
// record.
struct PageNames {
  std::vector<std::string> targets;
  std::vector<std::uint64_t> hashes;
  std::vector<char> named;
  Error failure;
};

PageNames namePages(const BuildSession& session, const RepeatedInputs& inputs,
                    const NamePattern& names, bool legacy) {
  const std::vector<std::size_t>& shown = inputs.shown;
  PageNames out{std::vector<std::string>(shown.size()),
                std::vector<std::uint64_t>(shown.size()),
                std::vector<char>(shown.size(), 1),
                {}};
  std::size_t pieces = std::min(session.threads, std::max<std::size_t>(1, shown.size() / 4096));
  std::vector<std::pair<std::size_t, Error>> failures(pieces, {shown.size(), Error()});
  std::vector<std::string> steps = liveBuildSteps();
  onThreads(pieces, [&](std::size_t k) {
    BuildStepsAgain again(steps);
    FillPlan plan;
    for (std::size_t p = shown.size() * k / pieces; p < shown.size() * (k + 1) / pieces; ++p) {
      std::string name;
      bool named = true;
      Error e = legacy ? legacyName(session, inputs, shown[p], name, named)
                       : patternName(session, inputs, names, plan, shown[p], p, name);
      if (!e.empty()) {
        failures[k] = {p, std::move(e)};
        return;
      }
      out.targets[p] = joinPath(session.output, name);
      out.hashes[p] = normalizedHash(out.targets[p]);
      out.named[p] = named ? 1 : 0;
    }
  });
  for (auto& [p, e] : failures) {
    if (!e.empty()) {
      out.targets.resize(p);
      out.hashes.resize(p);
      out.failure = std::move(e);
      break;
    }
  }
  return out;
}

// One work item for each named page, in order; the stop of the first page
// that cannot be named ends them; entries without a pageName are warned of
// together.
Error addPageItems(BuildSession& session, const std::shared_ptr<RepeatedInputs>& inputs,
                   PageNames& named, std::size_t tally, std::size_t group, bool legacy) {
  WorkRunner& runner = session.runner;
  Diagnostics& d = runner.pending();
  const std::vector<std::size_t>& shown = inputs->shown;
  std::size_t unnamed = 0;
  std::size_t firstUnnamed = 0;
  Error e;
  std::vector<char> writtenAgain = writtenAgainLater(named.targets, named.hashes);
  for (std::size_t p = 0; p <= named.targets.size() && p < shown.size(); ++p) {
    std::size_t j = shown[p];
    if (p == named.targets.size()) {
      if (legacy) d.line(entryLines(p, inputs->data()[j]));
      return std::move(named.failure);
    }
    bool hasName = named.named[p] != 0;
    if (!hasName && unnamed++ == 0) firstUnnamed = j;
    std::unique_ptr<WorkItem> item = runner.item();
    item->target = std::move(named.targets[p]);
    item->superseded = writtenAgain[p] != 0;
    if (session.drafts && isDraft(inputs->data()[j])) session.draftPages.push_back(item->target);
    // Entries without a pageName are told of together, below.
    item->claimed = hasName;
    item->claimGroup = group;
    item->claimItem = j;
    item->tally = tally;
    // The items run after this function returns: what they use of the
    // context is copied, what it refers to lives as long as the build.
    item->prepare = [inputs, j, p, &session](WorkItem& self, std::size_t thread) {
      // The entry's lines are made here, on the item's thread; they come
      // after what the phase gave before the entry, as made in order.
      // The entry itself, byte for byte, as edition 1 always printed it.
      if (self.report.options().statusLines) self.report.line(entryLines(p, inputs->data()[j]));
      return makePage(session, self, thread, {.streamed = false},
                      [&](const TemplatingContext& templating, TextOut& out) {
                        return wholeEntry(inputs->data(), j, [&](DataEntry entry) {
                          return appendRepeatedPage(templating, *inputs->pageTemplate, inputs->name,
                                                    inputs->data(), inputs->dataPath, entry, j, p,
                                                    inputs->shown.size(), out);
                        });
                      });
    };
    e = runner.add(std::move(item));
    if (!e.empty()) return e;
  }
  if (unnamed > 0) {
    std::string written = joinPath(session.output, "Page.html");
    return d.warn(errorIn(
        Kind::missingValue, inputs->dataPath,
        (unnamed == 1 ? "entry " + std::to_string(firstUnnamed) + " has no pageName, so it writes "
                      : std::to_string(unnamed) + " entries have no pageName (the first is entry " +
                            std::to_string(firstUnnamed) + "), so they write ") +
            written));
  }
  return {};
}

Error buildRepeatedPage(BuildSession& session, const RepeatedPage& page, std::size_t r,
                        std::size_t at) {
  WorkRunner& runner = session.runner;
  Diagnostics& d = runner.pending();
  std::size_t tally = runner.tally(Tally::Kind::repeated, page.Data);
  // Edition 1 names pages as it always has, unless the record says how.
  bool legacy = session.edition == Edition::one && page.Output.empty();
  NamePattern names(!page.Output.empty()              ? page.Output
                    : session.edition == Edition::one ? "{{pageName}}Page.html"
                                                      : "{{pageName}}.html");
  Error e = recordProblem(session, page, r, at, names, legacy);
  if (!e.empty()) return e;
  std::string templatePath = joinPath(session.input, page.HtmlPage);
  std::string dataPath = joinPath(session.input, page.Data);
  BuildStep step("repeating page " + templatePath + " over " + dataPath);
  auto inputs = std::make_shared<RepeatedInputs>();
  inputs->name = page.HtmlPage;
  inputs->dataPath = dataPath;
  ListRules list;
  e = recordRules(session, page, r, list);
  if (!e.empty()) return e;
  // The data file may be decoded on all the build's threads: none may be
  // working on pages meanwhile.
  e = runner.settle();
  if (!e.empty()) return e;
  e = readTemplateAndData(session, page, d, *inputs);
  if (!e.empty()) return e;
  // Drafts write no page, unless they are asked for: in Markdown files in
  // both editions, in JSON entries in edition 2.
  list.leaveDraftsOut =
      !session.drafts && (inputs->data().fromMarkdown || session.edition == Edition::two);
  std::size_t drafts = 0;
  if (list.any()) {
    std::vector<std::size_t> notDates;
    inputs->shown = shownEntries(inputs->data(), list, drafts, &notDates);
    e = warnSortedNotDates(d, inputs->data(), inputs->dataPath, list, notDates);
    if (!e.empty()) return e;
  } else {
    inputs->shown.resize(inputs->data().size());
    for (std::size_t j = 0; j < inputs->shown.size(); ++j) inputs->shown[j] = j;
  }
  session.draftsLeftOut += drafts;
  const std::vector<std::size_t>& shown = inputs->shown;
  session.expectedPages += shown.size();
  // Every page's name first, up to the first that stops the build, so that
  // a page that a later entry writes again is not written for nothing.
  PageNames named = namePages(session, *inputs, names, legacy);
  // A page that cannot be named stops the build; what its placeholders lack
  // is told only of pages that are made.
  if (named.failure.empty()) {
    e = warnUnmatchedPlaceholders(templatePath, inputs->pageTemplate->text, dataPath,
                                  inputs->data(), d, session.siteValues,
                                  session.edition == Edition::two, list.leaveDraftsOut);
    if (!e.empty()) return e;
  }
  return addPageItems(session, inputs, named, tally,
                      session.claims.group(
                          {dataPath, "entry", "entries", "RepeatPages[" + std::to_string(r) + "]"}),
                      legacy);
}

}  // namespace

Error buildRepeatedPages(BuildSession& session, std::span<const RepeatedPage> records,
                         std::span<const std::size_t> places) {
  for (std::size_t r = 0; r < records.size(); ++r) {
    Error e = buildRepeatedPage(session, records[r], r, r < places.size() ? places[r] : 0);
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
