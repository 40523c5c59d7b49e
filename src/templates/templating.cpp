#include "templating.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "entryGroups.h"
#include "entryLists.h"
#include "errors.h"
#include "fileOperations.h"
#include "listItems.h"
#include "markdownFiles.h"
#include "paths.h"
#include "places.h"
#include "postTags.h"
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
  std::size_t entryIndex = 0;       // the entry's index in `data`
  ListedEntries listed;             // what each="entries" lists, where anything
  struct PostTags* post = nullptr;  // the entry's post, when its body holds template tags
};

// A post whose rendered body holds template tags (edition 2): its body and
// its summary, each with them expanded when a template first fills it.
struct PostTags {
  struct Expanded {
    bool made = false;
    bool making = false;  // being made: a template that fills it again is a loop
    std::string html;
  };
  Expanded body;
  Expanded summary;
  std::vector<DataField> fields;  // the entry, with what is expanded so far

  Expanded& of(PostText text) { return text == PostText::body ? body : summary; }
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

Error expandPost(const TemplatingContext& c, const Filling& f, Chain& chain, PostText text);

// Whether `run` fills the key `key` (a post's body or summary, whose tags
// are then expanded).
bool fillsKey(const PreparedTemplate& run, std::string_view key) {
  for (const PreparedTemplate::Opening& opening : run.openings) {
    if (opening.mark != PreparedTemplate::Mark::braces || opening.keyEnd == std::string_view::npos)
      continue;
    std::string_view inner = run.text.substr(opening.at + 2, opening.keyEnd - opening.at - 2);
    if (inner.substr(0, key.size()) == key &&
        (inner.size() == key.size() || inner[key.size()] == '|')) {
      return true;
    }
  }
  return false;
}

// Appends run `k` of `file`, the last file of `chain`, filled as `f` says.
Error appendRun(const TemplatingContext& c, const TemplateFile& file, std::size_t k,
                const Filling& f, Chain& chain, TextOut& out) {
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
  DataEntry entry = f.entry;
  if (f.post != nullptr) {
    Error e;
    if (fillsKey(run, "body")) e = expandPost(c, f, chain, PostText::body);
    if (e.empty() && fillsKey(run, "summary")) e = expandPost(c, f, chain, PostText::summary);
    if (!e.empty()) return e;
    if (!f.post->fields.empty()) entry = f.post->fields;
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
      appendFilled(out.text, run, plan, entry, extras, pieces);
      break;
    case Filling::Index::afterFill:
      appendFilledThenIndexed(out.text, run, plan, entry, extras, c.memo.scratch, pieces);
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
Error expandTag(const TemplatingContext& c, const FoundTag& tag, const Filling& f, Chain& chain,
                TextOut& out);

// The `which` of entry `i` of `entries` (`entry` whole) where it is
// rendered from a post's own Markdown; else nothing, as for a value the
// front matter sets.
std::string_view ownText(const DataEntries& entries, std::size_t i, DataEntry entry,
                         PostText which) {
  char own = which == PostText::body ? renderedBody : renderedSummary;
  if (!entries.fromMarkdown || (entries.bodyFromFile[i] & own) == 0) return {};
  const DataField* field = findField(entry, which == PostText::body ? "body" : "summary");
  return field != nullptr ? field->value : std::string_view();
}

// Readies `post` for entry `i` of `entries` (`entry` whole) and points
// `postOf` at it, when its body holds a template tag that edition 2 expands;
// in edition 1, warns of such a tag once per post and build instead, at the
// first one, well-formed or not.
Error postTagsOf(const TemplatingContext& c, const DataEntries& entries, std::size_t i,
                 DataEntry entry, PostTags& post, PostTags*& postOf) {
  postOf = nullptr;
  // A summary is rendered with the body, and is a part of it.
  std::string_view html = ownText(entries, i, entry, PostText::body);
  if (markupOfOurs(html).empty()) return {};
  if (c.edition == Edition::two) {
    postOf = &post;
    return {};
  }
  TagScan scan = scanTags(html, knownTagAttributes());
  std::size_t first = std::string_view::npos;
  if (!scan.tags.empty()) first = scan.tags.front().at;
  if (!scan.notices.empty()) first = std::min(first, scan.notices.front().at);
  if (first == std::string_view::npos) return {};
  const std::string& path = entries.files[i];
  if (c.reads != nullptr) c.reads->note(path);
  std::string text;
  Error e = readFile(path, text);
  if (!e.empty()) return e;
  PostPlaces places(text, entries.bodyAt[i], html, PostText::body);
  return c.diagnostics.warnOnce(
      "post tag " + path, {errorAt(Kind::malformed, path, text, places.placeOf(first),
                                   "a template tag in a Markdown post is expanded in edition 2")});
}

// Appends `html`, rendered from the post that is the last file of `chain`,
// to `out` with its template tags expanded, filled as `f` says; every place
// is one of the post's own text, found by `places`.
Error expandPostText(const TemplatingContext& c, const Filling& f, Chain& chain,
                     const PostPlaces& places, std::string_view html, std::string& out) {
  const TemplateFile& post = *chain.back().file;
  TagScan scan = scanTags(html, knownTagAttributes());
  for (const TagNotice& n : scan.notices) {
    Error notice = errorAt(Kind::malformed, post.path, post.text, places.placeOf(n.at), n.text);
    if (n.stops) return notice;
    Error e = c.diagnostics.warnOnce("notice " + notice.text, {notice});
    if (!e.empty()) return e;
  }
  widenOverParagraphs(html, scan.tags);
  // Its tags fill no origins of the page: the post's text is one value.
  TemplatingContext inner = c;
  inner.origins = nullptr;
  TextOut expanded;
  std::size_t from = 0;
  for (const FoundTag& tag : scan.tags) {
    expanded.append(html.substr(from, tag.begin - from));
    FoundTag written = tag;
    written.at = places.placeOf(tag.at);
    written.line = lineColumnAt(post.text, written.at).line;
    for (TagAttribute& attribute : written.attributes) {
      attribute.nameAt = places.placeOf(attribute.nameAt);
      attribute.valueAt = places.placeOf(attribute.valueAt);
    }
    Error e = expandTag(inner, written, f, chain, expanded);
    if (!e.empty()) return e;
    from = tag.end;
  }
  expanded.append(html.substr(from));
  out = std::move(expanded.text);
  return {};
}

// Expands the template tags of the body or the summary of the post that `f`
// fills from, once: as a page's, filled from the post's entry where they
// have no data, placed in the post's file.
Error expandPost(const TemplatingContext& c, const Filling& f, Chain& chain, PostText text) {
  PostTags::Expanded& expanded = f.post->of(text);
  if (expanded.made) return {};
  const DataEntries& entries = *f.data;
  std::size_t i = f.entryIndex;
  std::string_view html = ownText(entries, i, f.entry, text);
  if (html.empty()) return {};
  TemplateFile file;
  file.path = entries.files[i];
  file.identity = normalizedPath(file.path);
  std::string name = nameInInput(c, file.path);
  // A template the text's own tags include that fills the text again never
  // ends.
  Error e = expanded.making ? chainProblem(chain, file.path, name) : Error();
  if (e.empty()) e = readFile(file.path, file.text);
  if (!e.empty()) return e;
  if (c.reads != nullptr) c.reads->note(file.path);
  PostPlaces places(file.text, entries.bodyAt[i], html, text);
  chain.push_back({&file, name, false});
  expanded.making = true;
  e = expandPostText(c, f, chain, places, html, expanded.html);
  expanded.making = false;
  chain.pop_back();
  if (!e.empty()) return e;
  expanded.made = true;
  std::vector<DataField>& fields = f.post->fields;
  if (fields.empty()) fields.assign(f.entry.begin(), f.entry.end());
  std::string_view key = text == PostText::body ? "body" : "summary";
  for (DataField& each : fields) {
    if (each.key == key) each.value = expanded.html;
  }
  return {};
}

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

// Whether `file` filled from a post may show what the post renders (its
// body, toc or summary): it names one of them, or it includes a template
// filled from the same entry. A post that a list shows otherwise is not
// rendered for it, so that a list of titles costs no Markdown.
bool showsRendered(const TemplateFile& file) {
  for (std::string_view key : {"body", "toc", "summary"}) {
    if (file.text.find(key) != std::string::npos) return true;
  }
  return std::any_of(file.scan.tags.begin(), file.scan.tags.end(),
                     [](const FoundTag& tag) { return tag.find("data") == nullptr; });
}

// Fills the last file of `chain` once per entry `shown` of `entries` (all
// of them without rules), as `each` says besides; `listed`, where given,
// is what each="entries" lists in the copy of each.
template <typename Listed>
Error fillEach(const TemplatingContext& c, Filling& each, const DataEntries& entries,
               const std::vector<std::size_t>* shown, Chain& chain, TextOut& out, Listed&& listed) {
  std::size_t count = shown != nullptr ? shown->size() : entries.size();
  each.extras.count = count;
  bool whole = entries.fromMarkdown && showsRendered(*chain.back().file);
  Error e;
  for (std::size_t p = 0; e.empty() && p < count; ++p) {
    std::size_t i = shown != nullptr ? (*shown)[p] : p;
    each.listed = listed(i);
    auto fill = [&](DataEntry entry) {
      each.entry = entry;
      each.entryIndex = i;
      each.extras.index = p;
      PostTags post;
      Error filled = postTagsOf(c, entries, i, entry, post, each.post);
      if (filled.empty()) filled = expand(c, each, chain, out);
      return filled.empty() && out.failed() ? out.error : filled;
    };
    e = whole ? wholeEntry(entries, i, fill) : fill(entries[i]);
  }
  return e;
}

// A tag's each="KEY": its template filled once per item of the list KEY of
// the entry of where it stands, or per entry of what the page lists.
Error expandEach(const TemplatingContext& c, const TemplateFile& child, std::string_view key,
                 const Filling& f, Chain& chain, TextOut& out) {
  Filling each;
  each.hasEntry = true;
  each.indexRule = Filling::Index::inPass;
  each.extras.site = c.site;
  each.extras.missingEmpty = true;
  if (key == "entries" && f.listed.data != nullptr) {
    each.data = f.listed.data;
    each.dataPath = f.listed.dataPath;
    std::vector<std::size_t> shown(f.listed.indices.begin(), f.listed.indices.end());
    Error e = checkPlaceholders(c, child, *f.listed.data, f.listed.dataPath);
    if (!e.empty()) return e;
    return fillEach(c, each, *f.listed.data, &shown, chain, out,
                    [](std::size_t) { return ListedEntries{}; });
  }
  // The items' values are the entry's own: messages about them point to it.
  each.data = f.data;
  each.dataPath = f.dataPath;
  each.entryIndex = f.entryIndex;
  std::vector<const DataField*> items =
      f.hasEntry ? listItems(f.entry, key) : std::vector<const DataField*>();
  each.extras.count = items.size();
  std::vector<DataField> fields;
  for (std::size_t p = 0; p < items.size(); ++p) {
    itemMembers(f.entry, *items[p], fields);
    if (fields.empty()) fields.push_back({"item", items[p]->value});
    each.entry = fields;
    each.extras.index = p;
    Error e = expand(c, each, chain, out);
    if (e.empty() && out.failed()) e = out.error;
    if (!e.empty()) return e;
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
  const TagAttribute* eachAttribute = tag.find("each");
  const TagAttribute* groupAttribute = tag.find("groupby");
  if (eachAttribute != nullptr && dataAttribute != nullptr) {
    return errorAt(Kind::malformed, file.path, file.text, eachAttribute->nameAt,
                   "each lists the items of a key of the entry where the tag stands, and data "
                   "the entries of a data file: give the tag one of them");
  }
  if (groupAttribute != nullptr && dataAttribute == nullptr) {
    return errorAt(Kind::malformed, file.path, file.text, groupAttribute->nameAt,
                   "groupBy gathers the entries of a data file by a key, and this tag has no "
                   "data");
  }
  std::shared_ptr<const TemplateFile> child;
  ListRules list;
  Error e = listRulesOf(c, file, tag, f, dataAttribute != nullptr, list);
  if (e.empty())
    e = nearNameAsWritten(c.templates.get(templatePath, rules, child), templatePath, html);
  if (!e.empty()) return e;
  if (c.reads != nullptr) c.reads->note(templatePath);
  chain.push_back({child.get(), html, false});
  if (eachAttribute != nullptr) {
    e = expandEach(c, *child, valueOf(c, *eachAttribute, f), f, chain, out);
  } else if (dataAttribute == nullptr) {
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
    each.extras.siteStamp = c.siteStamp;
    each.extras.missingEmpty = c.edition == Edition::two;
    bool leaveDraftsOut =
        e.empty() && !c.drafts && (entries->fromMarkdown || c.edition == Edition::two);
    if (e.empty() && groupAttribute != nullptr) {
      // The values of the entries a list would show, drafts left out first.
      ListRules drafts;
      drafts.leaveDraftsOut = leaveDraftsOut;
      std::size_t left = 0;
      std::vector<std::size_t> listed = shownEntries(*entries, drafts, left);
      auto groups = std::make_shared<std::vector<EntryGroup>>(
          groupEntries(*entries, listed, valueOf(c, *groupAttribute, f)));
      std::vector<MadeEntry> made;
      made.reserve(groups->size());
      for (const EntryGroup& group : *groups) made.push_back(groupKeys(group));
      auto values = std::make_shared<const DataEntries>(madeEntries(made));
      if (c.origins != nullptr) c.memo.data.push_back(values);
      each.data = values.get();
      std::size_t none = 0;
      std::vector<std::size_t> notDates;
      std::vector<std::size_t> shown = shownEntries(*values, list, none, &notDates);
      e = warnSortedNotDates(c.diagnostics, *values, dataPath, list, notDates);
      if (e.empty()) {
        e = checkPlaceholders(c, *child, *values,
                              dataPath + " grouped by " + valueOf(c, *groupAttribute, f));
      }
      if (e.empty()) {
        e = fillEach(c, each, *values, &shown, chain, out, [&](std::size_t g) {
          return ListedEntries{entries.get(), dataPath, (*groups)[g].entries};
        });
      }
    } else if (e.empty()) {
      list.leaveDraftsOut = leaveDraftsOut;
      std::size_t drafts = 0;
      std::vector<std::size_t> notDates;
      std::vector<std::size_t> shown =
          list.any() ? shownEntries(*entries, list, drafts, &notDates) : std::vector<std::size_t>();
      e = warnSortedNotDates(c.diagnostics, *entries, dataPath, list, notDates);
      if (e.empty()) e = checkPlaceholders(c, *child, *entries, dataPath);
      if (e.empty()) {
        e = fillEach(c, each, *entries, list.any() ? &shown : nullptr, chain, out,
                     [](std::size_t) { return ListedEntries{}; });
      }
    }
  }
  chain.pop_back();
  return e;
}

// Whether the condition `tag` keeps what it holds where `f` stands: the key
// it asks about looked up as a placeholder of it is, in the entry, then in
// the page's values; its names filled as a tag's attributes are.
bool keeps(const TemplatingContext& c, const FoundTag& tag, const Filling& f) {
  const TagAttribute* key = tag.find("key");
  bool asked = key != nullptr;
  std::string name = valueOf(c, asked ? *key : *tag.find("not"), f);
  const DataField* field = f.hasEntry ? findField(f.entry, name) : nullptr;
  if (field == nullptr) field = findField(f.extras.site, name);
  bool holds = false;
  if (const TagAttribute* equals = tag.find("equals")) {
    holds = (field != nullptr ? field->value : std::string_view()) == valueOf(c, *equals, f);
  } else {
    holds = field != nullptr && !isEmptyValue(field->value);
  }
  return holds == asked;
}

// Expands the last file of `chain`, filled as `f` says.
Error expand(const TemplatingContext& c, const Filling& f, Chain& chain, TextOut& out) {
  const TemplateFile& file = *chain.back().file;
  const std::vector<FoundTag>& tags = file.scan.tags;
  std::size_t notice = 0;
  for (std::size_t k = 0;; ++k) {
    Error e = giveNotices(c, chain.back(), notice, k < tags.size() ? tags[k].at : file.text.size());
    if (!e.empty()) return e;
    e = appendRun(c, file, k, f, chain, out);
    if (!e.empty()) return e;
    if (out.failed()) return out.error;
    if (k == tags.size()) return {};
    const FoundTag& tag = tags[k];
    switch (tag.kind) {
      case FoundTag::Kind::include:
        e = expandTag(c, tag, f, chain, out);
        if (!e.empty()) return e;
        break;
      case FoundTag::Kind::condition:
        // What it drops goes on after its ending; a condition never closed
        // has stopped the build at it.
        if (tag.match < tags.size() && !keeps(c, tag, f)) k = tag.match;
        break;
      case FoundTag::Kind::ending:
        break;
    }
  }
}

}  // namespace

Error loadData(const TemplatingContext& context, std::string_view name,
               std::shared_ptr<const DataEntries>& entries) {
  std::string path = joinPath(context.inputFolder, name);
  if (context.reads != nullptr) {
    if (namesMarkdownFiles(name)) context.reads->untold = true;
    context.reads->note(path);
  }
  if (!namesMarkdownFiles(name)) {
    return nearNameAsWritten(context.memo.dataFiles.load(path, context.diagnostics, entries), path,
                             name);
  }
  Error e = context.markdownLists.get(context.inputFolder, name, path,
                                      context.memo.dataFiles.threads, entries);
  if (!e.empty()) return e;
  for (const Error& warning : entries->warnings) {
    Error e = context.diagnostics.warnOnce("markdown " + warning.text, {givenHere(warning)});
    if (!e.empty()) return e;
  }
  return {};
}

TagRules templateRules(Edition edition) {
  return edition == Edition::one ? TagRules::copied : TagRules::html;
}

Error putTemplates(const TemplatingContext& context, std::string_view filename, TextOut& out) {
  auto page = std::make_unique<TemplateFile>();
  if (context.reads != nullptr) context.reads->note(joinPath(context.inputFolder, filename));
  Error e =
      readTemplateFile(joinPath(context.inputFolder, filename),
                       context.edition == Edition::one ? TagRules::lines : TagRules::html, *page);
  if (!e.empty()) return e;
  context.templates.noteText(page->text);
  page->id = context.templates.newId();
  // A page of edition 2 is filled from the site values and its own alone.
  if (context.edition == Edition::two) {
    e = warnPagePlaceholders(page->path, page->text, context.diagnostics, context.site);
    if (!e.empty()) return e;
  }
  PageValues values;
  makePageValues(context.site, filename, {}, false, {}, {}, values);
  TemplatingContext inPage = context;
  inPage.site = values.fields;
  inPage.siteStamp = values.keysStamp;
  std::string name = nameInInput(context, page->path);
  Chain chain{{page.get(), name, true}};
  Filling f;
  f.extras.positioned = false;
  f.extras.site = inPage.site;
  f.extras.siteStamp = inPage.siteStamp;
  e = expand(inPage, f, chain, out);
  for (std::size_t k = 0; k < page->runs.size(); ++k) context.memo.plans.erase({page->id, k});
  // The origins of the page point into it.
  if (context.origins != nullptr) context.memo.page = std::move(page);
  return e;
}

Error appendRepeatedPage(const TemplatingContext& context, const TemplateFile& file,
                         std::string_view name, const DataEntries& data, std::string_view dataPath,
                         DataEntry entry, std::size_t entryIndex, std::size_t position,
                         std::size_t count, const RepeatedPlace& place, TextOut& out,
                         const ListedEntries& listed) {
  PageValues values;
  makePageValues(context.site, place.outputPath, entry, true, place.prev, place.next, values);
  TemplatingContext inPage = context;
  inPage.site = values.fields;
  inPage.siteStamp = values.keysStamp;
  Filling f;
  f.hasEntry = true;
  f.entry = entry;
  f.entryIndex = entryIndex;
  f.extras.index = position;
  f.extras.count = count;
  f.extras.site = inPage.site;
  f.extras.siteStamp = inPage.siteStamp;
  f.extras.missingEmpty = context.edition == Edition::two;
  // Edition 1 leaves "[[i]]" in a repeated page as it always has.
  f.extras.keepIndex = context.edition == Edition::one;
  f.indexRule = context.edition == Edition::one ? Filling::Index::none : Filling::Index::inPass;
  f.data = &data;
  f.dataPath = dataPath;
  f.listed = listed;
  PostTags post;
  Error e = postTagsOf(context, data, entryIndex, entry, post, f.post);
  if (!e.empty()) return e;
  Chain chain{{&file, name, false}};
  if (file.byteOrderMark) out.append("\xEF\xBB\xBF");
  return expand(inPage, f, chain, out);
}

}  // namespace pavimero
