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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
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

// What one build thread learns of the pages it made.
struct LinkBook {
  struct Use {
    std::string url;   // as the first page writes it
    std::string page;  // the first page, relative to the output folder, least in byte order
    std::size_t pages = 0;
    LinkSource source;
    LinkTarget target;
    std::size_t lastSerial = 0;  // the last page counted
  };
  std::unordered_map<std::string, Use> uses;  // by target, fragment and source
  // The names of each page that has any, for the fragments.
  std::unordered_map<std::string, std::vector<std::string>> names;
  std::vector<std::string> streamed;  // pages too large to keep, read after the build
  std::size_t serial = 0;
  std::string key;  // scratch
};

// Records the links and names of `html`, the page `page` (relative to the
// output folder, as `outputFolder` + "/" + page is written), whose pieces
// came from `origins` (empty: every link is placed in the output page).
void notePage(LinkBook& book, std::string_view outputFolder, std::string_view page,
              std::string_view html, std::span<const TextOrigin> origins);

// notePage for the page an item made, written to `target` in
// `outputFolder`; a page `streamed` to its file as it grew (whose bytes are
// not all at hand) is read once the build is done, its links placed in it.
void notePageMade(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::string_view bytes, bool streamed, std::span<const TextOrigin> origins);

// Checks every link of `books` against `outputFolder` and warns of each one
// broken; returns the warning that stops a strict build.
Error checkLinks(std::span<LinkBook> books, std::string_view outputFolder, Diagnostics& d);

}  // namespace pavimero
