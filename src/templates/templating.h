// templating: pages and templates expanded, as a tree of includes.
//
// A file is expanded by copying its text, filled from the entry of where it
// stands when there is one, and replacing each of its template tags by the
// template the tag names: filled once per entry of the tag's data file, or,
// for a tag without data (edition 2), once from the entry of where the tag
// stands. Template and data paths are relative to the input folder.
//
// In edition 2 a tag with each="KEY" and no data fills its template once
// per item of the list KEY of the entry where it stands (listItems.h): a
// text as the entry's "item", a mapping's members as its keys; each="entries"
// on a page of a group or of a paginated list, once per entry it lists. A tag
// with data and groupBy="KEY" fills it once per value of KEY over the data's
// entries (entryGroups.h: "name", "slug", "count", and "entries" for its own
// each), its list rules applied to those. each and data together stop at the
// tag.
//
// Edition 1 is the tree one level deep: a page's tag lines (templateTags.h)
// are replaced, line ending included; a template is filled once per entry,
// its "[[i]]" replaced afterwards in each copy, values included, and its own
// tag lines are copied as text with a warning; a repeated page is filled
// without "[[i]]". Edition 2 expands tags in every file, to a depth of 16
// tags, fills "[[i]]" in the same pass as the keys, and fills a tag's
// attribute values from the entry of where it stands before reading the
// files they name; a template that includes itself stops the build at the
// tag that starts the loop, with the chain of files.
//
// The body (and summary) of a Markdown post rendered from its own file is
// read for template tags too, in edition 2, when a template first fills it
// (postTags.h says where each was written): its tags are expanded as a
// page's, filled from the post's entry where they have no data, placed in
// the post's file, and a template that fills the same text again while it
// is expanded is a loop. Edition 1 copies them, with a warning per post.
//
// A file's notices are given as the expansion reaches them: a page's each
// time, a template's once per place and build. Every function returns the
// first error it meets.
#pragma once

#include <boost/container_hash/hash.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dataEntries.h"
#include "diagnostics.h"
#include "edition.h"
#include "markdownFiles.h"
#include "pageValues.h"
#include "substitution.h"
#include "templateFiles.h"
#include "textOut.h"

namespace pavimero {

// Where a piece of an expanded page came from, so that a message about the
// page can point to what its author wrote: from `outAt` on, the text of
// `file` from `fileAt`, or the value of the field `field` of entry `entry`
// of `data`. Valid while the files and data it points to are: the memo
// holds them until the next page.
struct TextOrigin {
  std::size_t outAt = 0;
  const TemplateFile* file = nullptr;
  std::size_t fileAt = 0;
  const DataEntries* data = nullptr;
  std::string_view dataPath;
  DataField field;  // as the entry had it (a rendered body is gone by then)
  std::size_t entry = 0;
};

// The entries a page lists as its key "entries" (a page of a group or of
// a paginated list): entries `indices` of `data`, the file `dataPath`.
struct ListedEntries {
  const DataEntries* data = nullptr;
  std::string_view dataPath;
  std::span<const std::size_t> indices;
};

// What one build thread keeps from page to page.
struct PageMemo {
  DataFileMemo dataFiles;
  // The fill plans of this thread, by template file (its id) and run; a
  // page's go with it.
  std::unordered_map<std::pair<std::uint64_t, std::size_t>, FillPlan,
                     boost::hash<std::pair<std::uint64_t, std::size_t>>>
      plans;
  std::set<std::string> checkedPairs;  // the placeholder checks this thread made
  std::string scratch;                 // an edition 1 copy being indexed
  std::vector<FillPiece> pieces;       // where the pieces of a filled run came from
  std::vector<NotADate> notDates;      // the values no date of a filled run's date filters
  std::vector<TextOrigin> origins;     // where the pieces of the page being made came from
  std::unique_ptr<TemplateFile> page;  // the page last made, while its origins are used
  std::set<std::string, std::less<>> dataPaths;          // the data paths origins name
  std::vector<std::shared_ptr<const DataEntries>> data;  // the data origins point into
};

// The files one page's filling read, for the build log to tell when the
// page must be made again; `untold` when it read what its files alone do
// not tell (a list of Markdown files, whose folders decide what it holds),
// or made what the build tells of at its end (a post's code without
// highlighting): such a page is made each time.
struct PageReads {
  std::vector<std::string> files;
  bool untold = false;
  void note(std::string_view path) { files.emplace_back(path); }
};

// What expanding files needs besides the files themselves.
struct TemplatingContext {
  std::string_view inputFolder;  // what template and data paths are relative to
  Edition edition;
  TemplateCache& templates;
  MarkdownLists& markdownLists;
  PageMemo& memo;
  Diagnostics& diagnostics;
  DataEntry site = {};          // the site values every template may use
  std::uint64_t siteStamp = 0;  // see FillExtras
  bool drafts = false;          // drafts are built
  // Where each piece of the page comes from, in order, when not nullptr;
  // offsets are those of the text kept in memory.
  std::vector<TextOrigin>* origins = nullptr;
  PageReads* reads = nullptr;  // where the files read are noted, when not nullptr
};

// The most tags a chain of includes may hold, a page's tag the first.
inline constexpr std::size_t maxIncludeDepth = 16;

// The rules by which templates (and the templates of repeated pages) are
// read in `edition`.
TagRules templateRules(Edition edition);

// Appends the page inputFolder + "/" + `filename`, expanded, to `out` (which
// may hand the page on as it grows); `filename` is also its name below the
// output folder, for its page values. With origins asked for, the page's file
// is kept in the memo until the next page.
Error putTemplates(const TemplatingContext& context, std::string_view filename, TextOut& out);

// Where a repeated page is: its name below the output folder and its
// neighbours in its record's order.
struct RepeatedPlace {
  std::string_view outputPath;
  PageNeighbour prev;
  PageNeighbour next;
};

// Appends the template of repeated pages `file` (named `name` in chains of
// includes) filled from `entry` of `data` (the file `dataPath`), shown at
// `position` of a list of `count`, and expanded, to `out`; `entryIndex` is
// the entry's own index in `data`; `listed` what its tags of
// each="entries" list.
Error appendRepeatedPage(const TemplatingContext& context, const TemplateFile& file,
                         std::string_view name, const DataEntries& data, std::string_view dataPath,
                         DataEntry entry, std::size_t entryIndex, std::size_t position,
                         std::size_t count, const RepeatedPlace& place, TextOut& out,
                         const ListedEntries& listed = {});

// Loads the data that `name` (relative to the input folder) names: a data
// file, or the Markdown files of a glob ending in ".md"; gives the warnings
// of a data file each time, those of Markdown files once per build.
Error loadData(const TemplatingContext& context, std::string_view name,
               std::shared_ptr<const DataEntries>& entries);

}  // namespace pavimero
