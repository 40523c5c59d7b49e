#include "templating.h"

#include <utility>
#include <vector>

#include "entryLists.h"
#include "errors.h"
#include "fileOperations.h"
#include "markdownFiles.h"
#include "paths.h"
#include "places.h"
#include "valuePlaces.h"

namespace pavimero {

namespace {

// Where the text being expanded stands: the entry it is filled from.
struct Filling {
  enum class Index {
    none,       // "[[i]]" stays (edition 1's repeated pages)
    inPass,     // filled with the keys (edition 2)
    afterFill,  // replaced in each filled copy, values included (edition 1's tags)
  };
  bool hasEntry = false;
  DataEntry entry;
  FillExtras extras;  // its position in its list, and the site values
  Index indexRule = Index::none;
  const DataEntries* data = nullptr;  // the entry's data file, for the placeholder checks
  std::string_view dataPath;
  std::size_t entryIndex = 0;  // the entry's index in `data`
};

// One file of the chain of includes being expanded.
struct Frame {
  const TemplateFile* file;
  std::string_view name;  // relative to the input folder, as the build names it
  bool eachTime;          // a page: its notices are given each time it is built
  std::size_t tagAt = 0;  // the tag of this file that leads to the next
};

using Chain = std::vector<Frame>;

// Gives the notices of `file` that stand before `upTo`, from `next` on.
Error giveNotices(const TemplatingContext& c, const Frame& frame, std::size_t& next,
                  std::size_t upTo) {
  const TemplateFile& file = *frame.file;
  const std::vector<TagNotice>& notices = file.scan.notices;
  for (; next < notices.size() && notices[next].at <= upTo; ++next) {
    const TagNotice& n = notices[next];
    Error notice = errorAt(Kind::malformed, file.path, file.text, n.at, n.text);
    Error e;
    if (n.stops) {
      e = std::move(notice);
    } else if (frame.eachTime) {
      e = c.diagnostics.warn(std::move(notice));
    } else {
      std::string key = "notice " + file.path + '\0' + std::to_string(n.at);
      e = c.diagnostics.warnOnce(key, {notice});
    }
    if (!e.empty()) return e;
  }
  return {};
}

// Adds `o` to the origins of a page: a piece that came to nothing is dropped,
// and a piece of a file's text that goes on where the last one ended is
// part of it, so that what is kept for the link check grows with what the
// page holds, not with the fills that made it (thousands of empty ones).
void noteOrigin(std::vector<TextOrigin>& origins, const TextOrigin& o) {
  if (!origins.empty() && origins.back().outAt == o.outAt) origins.pop_back();
  if (!origins.empty()) {
    const TextOrigin& last = origins.back();
    if (last.file != nullptr && last.file == o.file &&
        last.fileAt + (o.outAt - last.outAt) == o.fileAt) {
      return;
    }
  }
  origins.push_back(o);
}

// Warns, once per value, of each value of `notDates` that a date filter of
// run `runAt` of `file` met: at the value where it is an entry's, else at
// the placeholder.
Error warnNotDates(const TemplatingContext& c, const TemplateFile& file, std::size_t runAt,
                   const Filling& f, const std::vector<NotADate>& notDates) {
  for (const NotADate& notDate : notDates) {
    std::size_t at = runAt + notDate.at;
    std::size_t close = file.text.find("}}", at);
    std::string placeholder(file.text.substr(at, close + 2 - at));
    std::string value = notDate.field != nullptr ? std::string(notDate.field->value) : "";
    std::string what = placeholder + ": " + quoted(value) +
                       " is not a date (YYYY-MM-DD, a time after it optional); it is filled as "
                       "written";
    Error warning = notDate.field != nullptr && f.data != nullptr
                        ? errorAtValue(Kind::malformed, *f.data, f.dataPath, f.entryIndex,
                                       notDate.field->key, what)
                        : errorAt(Kind::malformed, file.path, file.text, at, what);
    Error e = c.diagnostics.warnOnce("not a date " + warning.text, {warning});
    if (!e.empty()) return e;
  }
  return {};
}

// Appends run `k` of `file`, filled as `f` says.
Error appendRun(const TemplatingContext& c, const TemplateFile& file, std::size_t k,
                const Filling& f, TextOut& out) {
  const PreparedTemplate& run = file.runs[k];
  auto runAt = static_cast<std::size_t>(run.text.data() - file.text.data());
  // Edition 1 fills no page; edition 2 fills a page's text from the site
  // values alone.
  if (run.openings.empty() || (!f.hasEntry && c.edition == Edition::one)) {
    if (c.origins != nullptr)
      noteOrigin(*c.origins, {out.text.size(), &file, runAt, nullptr, {}, {}, 0});
    out.append(run.text);
    return {};
  }
  FillPlan& plan = c.memo.plans[{file.id, k}];
  FillExtras extras = f.extras;
  c.memo.notDates.clear();
  extras.notDates = &c.memo.notDates;
  std::vector<FillPiece>* pieces = nullptr;
  if (c.origins != nullptr) {
    c.memo.pieces.clear();
    pieces = &c.memo.pieces;
  }
  switch (f.indexRule) {
    case Filling::Index::none:
    case Filling::Index::inPass:
      appendFilled(out.text, run, plan, f.entry, extras, pieces);
      break;
    case Filling::Index::afterFill:
      appendFilledThenIndexed(out.text, run, plan, f.entry, extras, c.memo.scratch, pieces);
      break;
  }
  if (!c.memo.notDates.empty()) {
    Error e = warnNotDates(c, file, runAt, f, c.memo.notDates);
    if (!e.empty()) return e;
  }
  if (pieces != nullptr) {
    // The path outlives the tag that names it.
    auto path = c.memo.dataPaths.find(f.dataPath);
    if (path == c.memo.dataPaths.end()) path = c.memo.dataPaths.emplace(f.dataPath).first;
    for (const FillPiece& piece : *pieces) {
      if (piece.field == nullptr) {
        noteOrigin(*c.origins, {piece.outAt, &file, runAt + piece.templateAt, nullptr, {}, {}, 0});
      } else {
        noteOrigin(*c.origins,
                   {piece.outAt, nullptr, 0, f.data, *path, *piece.field, f.entryIndex});
      }
    }
  }
  out.drainIfLarge();
  return {};
}

// The name of `path` relative to the input folder.
std::string nameInInput(const TemplatingContext& c, std::string_view path) {
  std::string prefix = std::string(c.inputFolder) + "/";
  if (path.substr(0, prefix.size()) == prefix) return std::string(path.substr(prefix.size()));
  return std::string(path);
}

// The stop for including `next` from the last file of `chain`, at its tag,
// when that makes a loop or nests too deep; empty otherwise.
Error chainProblem(const Chain& chain, std::string_view nextPath, std::string_view nextName) {
  std::string identity = normalizedPath(nextPath);
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (chain[k].file->identity != identity) continue;
    std::string loop;
    for (std::size_t m = k; m < chain.size(); ++m) loop += std::string(chain[m].name) + " -> ";
    loop += nextName;
    const TemplateFile& file = *chain[k].file;
    return errorAt(Kind::limit, file.path, file.text, chain[k].tagAt,
                   std::string(chain[k].name) + " includes itself: " + loop);
  }
  if (chain.size() > maxIncludeDepth) {
    std::string way;
    for (const Frame& frame : chain) way += std::string(frame.name) + " -> ";
    way += nextName;
    const Frame& last = chain.back();
    return errorAt(
        Kind::limit, last.file->path, last.file->text, last.tagAt,
        "template tags nest deeper than " + std::to_string(maxIncludeDepth) + ": " + way);
  }
  return {};
}

Error expand(const TemplatingContext& c, const Filling& f, Chain& chain, TextOut& out);

// A tag's attribute value, filled from the entry of where the tag stands.
std::string valueOf(const TemplatingContext& c, const TagAttribute& attribute, const Filling& f) {
  if (c.edition == Edition::one) return attribute.value;
  return filledInOnePass(attribute.value, f.entry, f.extras);
}

// Warns, once per build for the pair, about the placeholders of `file` that
// no entry of `data` fills, or that some lack.
Error checkPlaceholders(const TemplatingContext& c, const TemplateFile& file,
                        const DataEntries& data, std::string_view dataPath) {
  std::string pair = file.path + '\0';
  pair.append(dataPath);
  if (!c.memo.checkedPairs.insert(pair).second) return {};
  return warnUnmatchedPlaceholders(file.path, file.text, dataPath, data, c.diagnostics, c.site,
                                   c.edition == Edition::two,
                                   !c.drafts && (data.fromMarkdown || c.edition == Edition::two));
}

// The list rules a tag writes (sort, limit, offset, where), its values
// filled as the tag's others are; a malformed one, or one on a tag without
// data, stops at its place.
Error listRulesOf(const TemplatingContext& c, const TemplateFile& file, const FoundTag& tag,
                  const Filling& f, bool hasData, ListRules& list) {
  for (std::string_view name : listRuleNames) {
    const TagAttribute* attribute = tag.find(name);
    if (attribute == nullptr) continue;
    std::string problem = hasData ? readListRule(name, valueOf(c, *attribute, f), list)
                                  : std::string(name) +
                                        " orders or picks the entries of a data file, and this tag "
                                        "has no data";
    if (problem.empty()) continue;
    return errorAt(Kind::malformed, file.path, file.text, attribute->nameAt, problem);
  }
  return {};
}

Error expandTag(const TemplatingContext& c, const FoundTag& tag, const Filling& f, Chain& chain,
                TextOut& out) {
  const TemplateFile& file = *chain.back().file;
  BuildStep step("template tag at " + file.path + ":" + std::to_string(tag.line));
  std::string html = valueOf(c, *tag.find("html"), f);
  const TagAttribute* dataAttribute = tag.find("data");
  std::string templatePath = joinPath(c.inputFolder, html);
  TagRules rules = templateRules(c.edition);
  chain.back().tagAt = tag.at;
  if (rules == TagRules::html) {
    Error e = chainProblem(chain, templatePath, html);
    if (!e.empty()) return e;
  }
  std::shared_ptr<const TemplateFile> child;
  ListRules list;
  Error e = listRulesOf(c, file, tag, f, dataAttribute != nullptr, list);
  if (e.empty())
    e = nearNameAsWritten(c.templates.get(templatePath, rules, child), templatePath, html);
  if (!e.empty()) return e;
  chain.push_back({child.get(), html, false});
  if (dataAttribute == nullptr) {
    // The template is filled from the entry of where the tag stands.
    if (f.data != nullptr) e = checkPlaceholders(c, *child, *f.data, f.dataPath);
    if (e.empty()) e = expand(c, f, chain, out);
  } else {
    std::string dataName = valueOf(c, *dataAttribute, f);
    std::string dataPath = joinPath(c.inputFolder, dataName);
    std::shared_ptr<const DataEntries> entries;
    e = loadData(c, dataName, entries);
    if (c.origins != nullptr && entries) c.memo.data.push_back(entries);
    Filling each;
    each.hasEntry = true;
    each.indexRule = c.edition == Edition::one ? Filling::Index::afterFill : Filling::Index::inPass;
    each.data = entries.get();
    each.dataPath = dataPath;
    each.extras.site = c.site;
    each.extras.missingEmpty = c.edition == Edition::two;
    if (e.empty()) {
      list.leaveDraftsOut = !c.drafts && (entries->fromMarkdown || c.edition == Edition::two);
      std::size_t drafts = 0;
      std::vector<std::size_t> notDates;
      std::vector<std::size_t> shown =
          list.any() ? shownEntries(*entries, list, drafts, &notDates) : std::vector<std::size_t>();
      e = warnSortedNotDates(c.diagnostics, *entries, dataPath, list, notDates);
      std::size_t count = list.any() ? shown.size() : entries->size();
      each.extras.count = count;
      if (e.empty()) e = checkPlaceholders(c, *child, *entries, dataPath);
      for (std::size_t p = 0; e.empty() && p < count; ++p) {
        std::size_t i = list.any() ? shown[p] : p;
        e = wholeEntry(*entries, i, [&](DataEntry entry) {
          each.entry = entry;
          each.entryIndex = i;
          each.extras.index = p;
          Error filled = expand(c, each, chain, out);
          return filled.empty() && out.failed() ? out.error : filled;
        });
      }
    }
  }
  chain.pop_back();
  return e;
}

// Expands the last file of `chain`, filled as `f` says.
Error expand(const TemplatingContext& c, const Filling& f, Chain& chain, TextOut& out) {
  const TemplateFile& file = *chain.back().file;
  const std::vector<FoundTag>& tags = file.scan.tags;
  std::size_t notice = 0;
  for (std::size_t k = 0;; ++k) {
    Error e = giveNotices(c, chain.back(), notice, k < tags.size() ? tags[k].at : file.text.size());
    if (!e.empty()) return e;
    e = appendRun(c, file, k, f, out);
    if (!e.empty()) return e;
    if (out.failed()) return out.error;
    if (k == tags.size()) return {};
    e = expandTag(c, tags[k], f, chain, out);
    if (!e.empty()) return e;
  }
}

}  // namespace

Error loadData(const TemplatingContext& context, std::string_view name,
               std::shared_ptr<const DataEntries>& entries) {
  std::string path = joinPath(context.inputFolder, name);
  if (!namesMarkdownFiles(name)) {
    return nearNameAsWritten(context.memo.dataFiles.load(path, context.diagnostics, entries), path,
                             name);
  }
  Error e = context.markdownLists.get(context.inputFolder, name, path,
                                      context.memo.dataFiles.threads, entries);
  if (!e.empty()) return e;
  for (const Error& warning : entries->warnings) {
    Error e = context.diagnostics.warnOnce("markdown " + warning.text, {warning});
    if (!e.empty()) return e;
  }
  return {};
}

TagRules templateRules(Edition edition) {
  return edition == Edition::one ? TagRules::copied : TagRules::html;
}

Error putTemplates(const TemplatingContext& context, std::string_view filename, TextOut& out) {
  auto page = std::make_unique<TemplateFile>();
  Error e =
      readTemplateFile(joinPath(context.inputFolder, filename),
                       context.edition == Edition::one ? TagRules::lines : TagRules::html, *page);
  if (!e.empty()) return e;
  page->id = context.templates.newId();
  // A page of edition 2 is filled from the site values alone.
  if (context.edition == Edition::two) {
    e = warnPagePlaceholders(page->path, page->text, context.diagnostics, context.site);
    if (!e.empty()) return e;
  }
  std::string name = nameInInput(context, page->path);
  Chain chain{{page.get(), name, true}};
  Filling f;
  f.extras.positioned = false;
  f.extras.site = context.site;
  e = expand(context, f, chain, out);
  for (std::size_t k = 0; k < page->runs.size(); ++k) context.memo.plans.erase({page->id, k});
  // The origins of the page point into it.
  if (context.origins != nullptr) context.memo.page = std::move(page);
  return e;
}

Error appendRepeatedPage(const TemplatingContext& context, const TemplateFile& file,
                         std::string_view name, const DataEntries& data, std::string_view dataPath,
                         DataEntry entry, std::size_t entryIndex, std::size_t position,
                         std::size_t count, TextOut& out) {
  Filling f;
  f.hasEntry = true;
  f.entry = entry;
  f.entryIndex = entryIndex;
  f.extras.index = position;
  f.extras.count = count;
  f.extras.site = context.site;
  f.extras.missingEmpty = context.edition == Edition::two;
  // Edition 1 leaves "[[i]]" in a repeated page as it always has.
  f.extras.keepIndex = context.edition == Edition::one;
  f.indexRule = context.edition == Edition::one ? Filling::Index::none : Filling::Index::inPass;
  f.data = &data;
  f.dataPath = dataPath;
  Chain chain{{&file, name, false}};
  if (file.byteOrderMark) out.append("\xEF\xBB\xBF");
  return expand(context, f, chain, out);
}

}  // namespace pavimero
