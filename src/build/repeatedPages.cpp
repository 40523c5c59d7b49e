#include "repeatedPages.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataEntries.h"
#include "entryGroups.h"
#include "entryLists.h"
#include "fileOperations.h"
#include "filters.h"
#include "markdownFiles.h"
#include "onThreads.h"
#include "outputClaims.h"
#include "paths.h"
#include "places.h"
#include "siteUrls.h"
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
  // The posts with the record's defaults, their views into `posts`.
  DataEntries defaultedPosts;
  bool postsDefaulted = false;
  std::vector<std::string> defaultTexts;  // the record's defaults' keys and values
  std::vector<DataField> defaults;        // into them, in key order, each key once
  std::string dataPath;
  const DataEntries& data() const {
    return postsDefaulted ? defaultedPosts : posts ? *posts : json;
  }
  std::vector<std::size_t> shown;      // the entries that get a page, in order
  std::vector<std::string> pagePaths;  // their pages' names below the output folder
  std::vector<std::string> pageUrls;   // and URLs from the site root
  // A record with groupBy or pageSize: the entry of each page, what each
  // lists (indices into data()), what messages call it, and the entry
  // whose value of the groupBy key its messages point to (npos: none).
  std::shared_ptr<const DataEntries> pages;
  std::vector<std::vector<std::size_t>> listed;
  std::vector<std::string> pageWords;
  std::vector<std::size_t> blamed;
  std::string groupBy;
  std::vector<char> firstPage;  // the first page of its list, named by firstOutput
  // The entries whose names are made: those of data(), or the pages.
  const DataEntries& named() const { return pages ? *pages : data(); }
  std::string words(std::size_t j) const {
    return pages ? pageWords[j] : "entry " + std::to_string(j);
  }
};

// The error about entry `j` of the data file at `place` (npos: unknown): a
// page that cannot be named.
Error entryError(const RepeatedInputs& inputs, std::size_t j, std::size_t place,
                 const std::string& what) {
  if (inputs.pages) {
    // A page of a group is blamed on the group's value where it is first.
    std::size_t blamed = inputs.blamed[j];
    if (blamed == std::string_view::npos) return errorIn(Kind::missingValue, inputs.dataPath, what);
    return errorAtValue(Kind::missingValue, inputs.data(), inputs.dataPath, blamed, inputs.groupBy,
                        what);
  }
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
    return getDataFromJson(inputs.dataPath, diagnostics, inputs.json, session.threads,
                           session.edition == Edition::two);
  }
  e = session.markdownLists.get(session.input, page.Data, inputs.dataPath, session.threads,
                                inputs.posts);
  // Once per build, as where a page lists the same files.
  for (std::size_t k = 0; e.empty() && k < inputs.data().warnings.size(); ++k) {
    const Error& warning = inputs.data().warnings[k];
    e = diagnostics.warnOnce("markdown " + warning.text, {givenHere(warning)});
  }
  return e;
}

// Gives the entries of `inputs` the record's defaults for the keys they lack.
void giveDefaults(const RepeatedPage& page, RepeatedInputs& inputs) {
  if (page.Defaults.empty()) return;
  inputs.defaultTexts.reserve(page.Defaults.size() * 2);
  for (const auto& [key, value] : page.Defaults) {
    inputs.defaultTexts.push_back(key);
    inputs.defaultTexts.push_back(value);
  }
  for (std::size_t k = 0; k < inputs.defaultTexts.size(); k += 2) {
    inputs.defaults.push_back({inputs.defaultTexts[k], inputs.defaultTexts[k + 1]});
  }
  // Of a key given twice, the later counts.
  std::stable_sort(inputs.defaults.begin(), inputs.defaults.end(),
                   [](const DataField& a, const DataField& b) { return a.key < b.key; });
  std::vector<DataField> unique;
  for (std::size_t k = 0; k < inputs.defaults.size(); ++k) {
    bool later =
        k + 1 < inputs.defaults.size() && inputs.defaults[k + 1].key == inputs.defaults[k].key;
    if (!later) unique.push_back(inputs.defaults[k]);
  }
  inputs.defaults = std::move(unique);
  if (!inputs.posts) {
    addDefaults(inputs.json, inputs.defaults);
    return;
  }
  // The build's lists share the posts as they are: this record's get a copy.
  const DataEntries& posts = *inputs.posts;
  DataEntries& copy = inputs.defaultedPosts;
  copy.fromMarkdown = posts.fromMarkdown;
  copy.files = posts.files;
  copy.bodyAt = posts.bodyAt;
  copy.bodyFromFile = posts.bodyFromFile;
  copy.plainCode = posts.plainCode;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    copy.fields.insert(copy.fields.end(), posts[i].begin(), posts[i].end());
  }
  copy.list.resize(posts.size());
  std::size_t begin = 0;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    copy.list[i] = {copy.fields.data() + begin, posts[i].size()};
    begin += posts[i].size();
  }
  addDefaults(copy, inputs.defaults);
  inputs.postsDefaulted = true;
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
  DataEntry entry = inputs.named()[j];
  std::string_view pattern = names.text;
  std::string filled;
  FillExtras extras;
  extras.index = position;
  extras.count = inputs.shown.size();
  extras.site = session.siteValues;
  appendFilled(filled, names.prepared, plan, entry, extras);
  const std::vector<std::string_view>& keys = names.keys;
  std::string number = inputs.words(j);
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
    return field && !inputs.pages ? fieldPlace(inputs.data(), *field) : std::string_view::npos;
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
  for (const auto& [key, value] : {std::pair{"htmlPage", &page.HtmlPage},
                                   {"data", &page.Data},
                                   {"output", &page.Output},
                                   {"firstOutput", &page.FirstOutput}}) {
    if (value->find('\0') != std::string::npos) {
      return configError(
          session, at,
          record + " " + key + " " + quoted(*value) + " holds a NUL byte, which no file name can");
    }
  }
  bool grouped = !page.GroupBy.empty();
  bool paged = page.PageSize > 0;
  if (!page.FirstOutput.empty() && !paged) {
    return configError(session, page.firstOutputAt,
                       record +
                           " firstOutput names the first of the pages of a pageSize, and "
                           "the record has no pageSize");
  }
  if ((grouped || paged) && page.Output.empty()) {
    return configError(session, grouped ? page.groupByAt : at,
                       record + " writes a page per " + (grouped ? "value" : "list of entries") +
                           " and needs an output pattern to name them (\"" +
                           (grouped ? "tags/{{slug}}/" : "blog/page/{{pageNumber}}/") + "\")");
  }
  if (paged && page.Output.find("{{pageNumber") == std::string::npos) {
    return configError(session, page.outputAt,
                       record + " output " + quoted(page.Output) +
                           " names every page of its pageSize alike: write {{pageNumber}} in it");
  }
  if (grouped && page.Output.find("{{slug") == std::string::npos &&
      page.Output.find("{{name") == std::string::npos) {
    return configError(session, page.outputAt,
                       record + " output " + quoted(page.Output) +
                           " names the page of every value of its groupBy alike: write {{slug}} "
                           "in it");
  }
  if (legacy) return {};
  if (!page.FirstOutput.empty()) {
    std::string problem = outputNameProblem(page.FirstOutput, session.output);
    if (!problem.empty()) {
      return configError(session, page.firstOutputAt,
                         record + " firstOutput " + quoted(page.FirstOutput) + " " + problem);
    }
  }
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
  std::vector<std::string> names;  // below the output folder
  std::vector<std::string> targets;
  std::vector<std::uint64_t> hashes;
  std::vector<char> named;
  Error failure;
};

PageNames namePages(const BuildSession& session, const RepeatedInputs& inputs,
                    const NamePattern& names, const NamePattern* first, bool legacy) {
  const std::vector<std::size_t>& shown = inputs.shown;
  PageNames out{std::vector<std::string>(shown.size()),
                std::vector<std::string>(shown.size()),
                std::vector<std::uint64_t>(shown.size()),
                std::vector<char>(shown.size(), 1),
                {}};
  std::size_t pieces = std::min(session.threads, std::max<std::size_t>(1, shown.size() / 4096));
  std::vector<std::pair<std::size_t, Error>> failures(pieces, {shown.size(), Error()});
  std::vector<std::string> steps = liveBuildSteps();
  onThreads(pieces, [&](std::size_t k) {
    BuildStepsAgain again(steps);
    FillPlan plan;
    FillPlan firstPlan;
    for (std::size_t p = shown.size() * k / pieces; p < shown.size() * (k + 1) / pieces; ++p) {
      std::string name;
      bool named = true;
      bool isFirst = first != nullptr && inputs.firstPage[shown[p]] != 0;
      Error e = legacy    ? legacyName(session, inputs, shown[p], name, named)
                : isFirst ? patternName(session, inputs, *first, firstPlan, shown[p], p, name)
                          : patternName(session, inputs, names, plan, shown[p], p, name);
      if (!e.empty()) {
        failures[k] = {p, std::move(e)};
        return;
      }
      out.targets[p] = joinPath(session.output, name);
      out.names[p] = std::move(name);
      out.hashes[p] = normalizedHash(out.targets[p]);
      out.named[p] = named ? 1 : 0;
    }
  });
  for (auto& [p, e] : failures) {
    if (!e.empty()) {
      out.names.resize(p);
      out.targets.resize(p);
      out.hashes.resize(p);
      out.failure = std::move(e);
      break;
    }
  }
  return out;
}

// What the page of entry `j`, shown at `p`, is given besides its files: the
// entry, its neighbours and their pages, what it lists, where it stands;
// and the posts it is filled from, which it reads.
PageWay pageWay(const BuildSession& session, const RepeatedInputs& inputs, std::size_t j,
                std::size_t p) {
  PageWay way;
  if (session.trust == nullptr) return way;
  PageKey key;
  const DataEntries& data = inputs.data();
  std::vector<std::size_t> posts;
  key.add("repeated page");
  key.add(inputs.name);
  key.add(inputs.dataPath);
  for (std::size_t n : {j, p, inputs.shown.size()}) key.add(static_cast<std::uint64_t>(n));
  key.add(inputs.pagePaths[p]);
  key.add(inputs.named()[j]);
  if (!inputs.pages) posts.push_back(j);
  // Neighbours past the first page that cannot be named are none.
  for (std::size_t q : {p - 1, p + 1}) {
    bool there = q < inputs.pagePaths.size();
    key.add(there ? 1u : 0u);
    if (!there) continue;
    key.add(inputs.named()[inputs.shown[q]]);
    key.add(inputs.pageUrls[q]);
    if (!inputs.pages) posts.push_back(inputs.shown[q]);
  }
  if (inputs.pages) {
    for (std::size_t i : inputs.listed[j]) {
      key.add(static_cast<std::uint64_t>(i));
      key.add(data[i]);
      posts.push_back(i);
    }
  }
  way.key = key.value();
  way.reads.push_back(inputs.pageTemplate->path);
  if (data.fromMarkdown) {
    for (std::size_t i : posts) way.reads.push_back(data.files[i]);
  }
  return way;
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
  for (const std::string& name : named.names) inputs->pageUrls.push_back(siteUrlOf(name));
  inputs->pagePaths = std::move(named.names);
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
    if (session.drafts && !inputs->pages && isDraft(inputs->data()[j])) {
      session.draftPages.push_back(item->target);
    }
    // Entries without a pageName are told of together, below.
    item->claimed = hasName;
    item->claimGroup = group;
    item->claimItem = inputs->pages ? j + 1 : j;  // pages are counted from 1
    item->tally = tally;
    // The items run after this function returns: what they use of the
    // context is copied, what it refers to lives as long as the build.
    item->prepare = [inputs, j, p, &session](WorkItem& self, std::size_t thread) {
      // The entry's lines are made here, on the item's thread; they come
      // after what the phase gave before the entry, as made in order.
      // The entry itself, byte for byte, as edition 1 always printed it.
      if (self.report.options().statusLines) self.report.line(entryLines(p, inputs->named()[j]));
      return makePage(
          session, self, thread, pageWay(session, *inputs, j, p),
          [&](const TemplatingContext& templating, TextOut& out) {
            RepeatedPlace place{inputs->pagePaths[p], {}, {}};
            // Neighbours past the first page that cannot be named are none.
            if (p > 0) {
              place.prev = {true, inputs->named()[inputs->shown[p - 1]], inputs->pageUrls[p - 1]};
            }
            if (p + 1 < inputs->pagePaths.size()) {
              place.next = {true, inputs->named()[inputs->shown[p + 1]], inputs->pageUrls[p + 1]};
            }
            if (inputs->pages) {
              ListedEntries listed{&inputs->data(), inputs->dataPath, inputs->listed[j]};
              return appendRepeatedPage(templating, *inputs->pageTemplate, inputs->name,
                                        *inputs->pages, inputs->dataPath, (*inputs->pages)[j], j, p,
                                        inputs->shown.size(), place, out, listed);
            }
            // A page of a post whose code the build warns of is made each time.
            bool plainCode = false;
            Error e = wholeEntry(
                inputs->data(), j,
                [&](DataEntry entry) {
                  return appendRepeatedPage(templating, *inputs->pageTemplate, inputs->name,
                                            inputs->data(), inputs->dataPath, entry, j, p,
                                            inputs->shown.size(), place, out);
                },
                &plainCode);
            if (plainCode && templating.reads != nullptr) templating.reads->untold = true;
            return e;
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

// The URL of the page of `entry` by `pattern`, as the site links to it.
std::string pageUrl(const NamePattern& pattern, FillPlan& plan, DataEntry entry,
                    const FillExtras& extras) {
  std::string filled;
  appendFilled(filled, pattern.prepared, plan, entry, extras);
  if (!filled.empty() && filled.back() == '/') filled += "index.html";
  return siteUrlOf(filled);
}

// Makes the pages of a record with groupBy or pageSize from the entries
// shown: a page per value of the groupBy key, or one list of them all; each
// list pageSize entries to a page. Two values of one slug stop at the first
// entry of the later value.
Error makeListedPages(const RepeatedPage& page, const NamePattern& names, const NamePattern* first,
                      const BuildSession& session, RepeatedInputs& inputs) {
  const DataEntries& data = inputs.data();
  struct List {
    MadeEntry keys;
    std::vector<std::size_t> entries;
    std::size_t blamed = std::string_view::npos;
    std::string words;
  };
  std::vector<List> lists;
  if (!page.GroupBy.empty()) {
    std::vector<EntryGroup> groups = groupEntries(data, inputs.shown, page.GroupBy);
    std::map<std::string, std::size_t, std::less<>> slugs;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      List& list = lists.emplace_back();
      list.keys = groupKeys(groups[g]);
      const std::string& slug = list.keys[1].second;
      auto [earlier, fresh] = slugs.try_emplace(slug, g);
      if (!fresh) {
        // In byte order the later value is the one that comes second.
        return errorAtValue(Kind::writtenTwice, data, inputs.dataPath, groups[g].first,
                            page.GroupBy,
                            page.GroupBy + " values " + quoted(groups[earlier->second].value) +
                                " and " + quoted(groups[g].value) + " have one slug, " +
                                quoted(slug) + ", so their pages would be one page");
      }
      list.entries = std::move(groups[g].entries);
      list.blamed = groups[g].first;
      list.words = page.GroupBy + " " + quoted(groups[g].value);
    }
  } else {
    lists.push_back({{}, inputs.shown, std::string_view::npos, ""});
  }
  std::vector<MadeEntry> made;
  inputs.listed.clear();
  for (List& list : lists) {
    std::size_t size =
        page.PageSize > 0 ? page.PageSize : std::max<std::size_t>(1, list.entries.size());
    std::size_t count = std::max<std::size_t>(1, (list.entries.size() + size - 1) / size);
    for (std::size_t q = 0; q < count; ++q) {
      MadeEntry keys = list.keys;
      if (page.PageSize > 0) {
        keys.emplace_back("pageNumber", std::to_string(q + 1));
        keys.emplace_back("pageCount", std::to_string(count));
      }
      made.push_back(std::move(keys));
      std::size_t from = std::min(list.entries.size(), q * size);
      std::size_t to = std::min(list.entries.size(), from + size);
      inputs.listed.emplace_back(list.entries.begin() + static_cast<std::ptrdiff_t>(from),
                                 list.entries.begin() + static_cast<std::ptrdiff_t>(to));
      inputs.blamed.push_back(list.blamed);
      inputs.firstPage.push_back(q == 0 ? 1 : 0);
      std::string number = page.PageSize > 0 ? "page " + std::to_string(q + 1) : "";
      inputs.pageWords.push_back(list.words.empty() ? number
                                 : number.empty()   ? "the page of " + list.words
                                                    : number + " of " + list.words);
    }
  }
  if (page.PageSize > 0) {
    // The neighbours' URLs, from the names of the pages without them.
    DataEntries named = madeEntries(made);
    std::vector<std::string> urls(made.size());
    FillPlan plan;
    FillPlan firstPlan;
    FillExtras extras;
    extras.count = made.size();
    extras.site = session.siteValues;
    for (std::size_t p = 0; p < made.size(); ++p) {
      extras.index = p;
      bool isFirst = first != nullptr && inputs.firstPage[p] != 0;
      urls[p] = pageUrl(isFirst ? *first : names, isFirst ? firstPlan : plan, named[p], extras);
    }
    for (std::size_t p = 0; p < made.size(); ++p) {
      bool hasPrev = inputs.firstPage[p] == 0;
      bool hasNext = p + 1 < made.size() && inputs.firstPage[p + 1] == 0;
      made[p].emplace_back("prevUrl", hasPrev ? urls[p - 1] : std::string());
      made[p].emplace_back("nextUrl", hasNext ? urls[p + 1] : std::string());
    }
  }
  inputs.pages = std::make_shared<const DataEntries>(madeEntries(made));
  inputs.groupBy = page.GroupBy;
  inputs.shown.resize(made.size());
  for (std::size_t p = 0; p < made.size(); ++p) inputs.shown[p] = p;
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
  giveDefaults(page, *inputs);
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
  if (session.draftsCountedIn.insert(inputs->dataPath).second) session.draftsLeftOut += drafts;
  std::optional<NamePattern> first;
  if (!page.FirstOutput.empty()) first.emplace(page.FirstOutput);
  if (!page.GroupBy.empty() || page.PageSize > 0) {
    e = makeListedPages(page, names, first ? &*first : nullptr, session, *inputs);
    if (!e.empty()) return e;
  }
  const std::vector<std::size_t>& shown = inputs->shown;
  session.expectedPages += shown.size();
  // Every page's name first, up to the first that stops the build, so that
  // a page that a later entry writes again is not written for nothing.
  PageNames named = namePages(session, *inputs, names, first ? &*first : nullptr, legacy);
  // A page that cannot be named stops the build; what its placeholders lack
  // is told only of pages that are made.
  if (named.failure.empty()) {
    // The pages of a group or a paginated list have keys of their own.
    std::string listed = dataPath;
    if (!page.GroupBy.empty()) listed += " grouped by " + page.GroupBy;
    if (page.PageSize > 0) listed += " in pages of " + std::to_string(page.PageSize);
    e = warnUnmatchedPlaceholders(templatePath, inputs->pageTemplate->text, listed, inputs->named(),
                                  d, session.siteValues, session.edition == Edition::two,
                                  list.leaveDraftsOut);
    if (!e.empty()) return e;
  }
  return addPageItems(session, inputs, named, tally,
                      session.claims.group({dataPath, inputs->pages ? "page" : "entry",
                                            inputs->pages ? "pages" : "entries",
                                            "RepeatPages[" + std::to_string(r) + "]"}),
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
