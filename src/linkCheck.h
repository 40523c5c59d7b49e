// linkCheck: every internal link of the pages a build makes, checked against
// its output folder once the build is done.
//
// While a page is made, on any thread, notePage reads its links (pageLinks)
// and records each internal one in that thread's LinkBook: where it leads,
// and where its text was written (a page's or template's text, a value of a
// data file, or the output page itself). A URL is internal when it has no
// scheme and does not begin with "//"; its query is dropped, its
// percent-escapes decoded, a <base href> of the page respected, and a path
// ending in "/" means the folder's index.html. Once the build is done,
// checkLinks looks at each target once, on disk, so a file written, kept or
// already there counts: it must be a file (a folder: its index.html), and a
// #fragment on an HTML page must be an id, or the name of an a, of that page
// ("" and "top" always are). A link broken the same way from one place is
// one warning, however many pages show it; a strict build stops at the
// first, with the place shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"
#include "pageLinks.h"
#include "templating.h"

namespace pavimero {

// Where the text of a link was written.
struct LinkSource {
  std::string path;    // the file to open
  std::size_t at = 0;  // where the link's text begins in its bytes
  std::string entry;   // a data value's entry: "entry 12 (\"hello\")"; else empty
  // The link as written, to find from `at` on within `within` bytes: its
  // place inside a data value or a Markdown body. Empty: `at` is the place.
  std::string lookFor;
  std::size_t within = 0;
};

// The file `url` on the page `page` (both relative to the output folder)
// leads to, when it is internal.
struct LinkTarget {
  std::string path;  // relative to the output folder; ends in "/" for a folder ("" the top)
  bool hasFragment = false;
  std::string fragment;  // as written, escapes and all
};

// Where the relative links of `page` lead from, as its <base href> says:
// a path relative to the output folder (ending in "/" for a folder); false
// when the base leads out of the site, so that no relative link is internal.
bool linkBase(const PageLinks& links, std::string_view page, std::string& base);

// The target of `url` against `base` (linkBase); false when it is not
// internal.
bool internalTarget(std::string_view url, std::string_view base, LinkTarget& target);

// What one build thread learns of the pages it made. A build of many pages
// makes millions of links, so each is kept small: its target and source in
// its key, the source itself once per place.
struct LinkBook {
  struct Use {
    std::string url;               // as the first page writes it
    std::uint32_t page = 0;        // the first page in byte order, in `pages`
    std::uint32_t pages = 0;       // how many pages have it
    std::uint32_t source = 0;      // in `sources`
    std::uint32_t lastPage = 0;    // the last page counted
    std::uint32_t targetEnd = 0;   // the key's target: its path, then "#" and fragment if any
    std::uint32_t fragmentAt = 0;  // where the "#" is; targetEnd when there is none
  };
  // By target, a NUL, then the source's number.
  std::unordered_map<std::string, Use> uses;
  std::vector<LinkSource> sources;
  std::unordered_map<std::string, std::uint32_t> sourceNumbers;
  std::vector<std::string> pages;  // relative to the output folder, as noted
  // The names of each page noted, hashed and sorted, for the fragments.
  std::unordered_map<std::string, std::vector<std::uint64_t>> names;
  std::vector<std::string> streamed;  // pages too large to keep, read after the build
  std::string key;                    // scratch
  std::string sourceKey;              // scratch
  ParseMemory memory;
};

// Records `links`, read from the page `page` (relative to the output
// folder, as `outputFolder` + "/" + page is written), whose pieces came
// from `origins` (empty: every link is placed in the output page).
void notePage(LinkBook& book, std::string_view outputFolder, std::string_view page, PageLinks links,
              std::span<const TextOrigin> origins);

// The extended attribute in which a page of the output keeps its links as
// last read, with the size and hash of the bytes they were read from: an
// unchanged page is not parsed again.
inline constexpr const char* linkRecordAttribute = "user.pavimero.links";

// notePage for the page an item made of `bytes`, to be written to `target`
// in `outputFolder`: its links as the file in place keeps them for the same
// bytes, else read anew and `record` set to what the placed file is to keep.
// A page `streamed` to its file as it grew (whose bytes are not all at
// hand) is read once the build is done, its links placed in it.
void notePageMade(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::string_view bytes, bool streamed, std::span<const TextOrigin> origins,
                  std::string& record);

// Checks every link of `books` against `outputFolder`, holding what
// `written` records (files written or kept, and their folders) and, unless
// the build is `pruned`, what else is there; warns of each one broken and
// returns the warning that stops a strict build. The books are emptied.
Error checkLinks(std::span<LinkBook> books, const OutputRecord& written, bool pruned,
                 std::string_view outputFolder, Diagnostics& d);

}  // namespace pavimero
