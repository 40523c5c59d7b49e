// linkCheck: every internal link of the pages a build makes, checked against
// its output folder once the build is done.
//
// While a page named .html or .htm is made, on any thread, notePageMade
// takes its links (from the records of an earlier build for the same bytes,
// LinkRecords; else from pageLinks) and records each internal one
// (linkTargets) in that thread's LinkBook: where it leads, and where its
// text was written (a page's or template's text, a value of a data file, a
// Markdown body, or the output page itself). Once the build is done,
// checkLinks looks at each link on every thread: its target must be a file
// of the output folder (a folder: its index.html) that the build's record
// has (a file only the disk has is left from an earlier build, a warning of
// its own unless pruning removes it, when it is no file); and a #fragment on
// an HTML page must be an id, or the name of an a, of that page ("" and
// "top" always are). A link of one URL broken the same way from one place is
// one warning, however many pages or times show it; a strict build stops at
// the first, with the place shown. Nothing here fails: a file that cannot be
// read has no links, and a record that cannot be kept is made again next
// time.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <latch>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"
#include "linkTargets.h"
#include "pageLinks.h"
#include "templating.h"

namespace pavimero {

// Where the text of a link was written.
struct LinkSource {
  const std::string* path = nullptr;      // the file to open, held by the book
  const std::string* pageName = nullptr;  // the entry's pageName, held by the book, if any
  std::uint64_t at = 0;                   // where the link's text begins in its bytes
  // Where a link is found in a Markdown body or a value rendered anew by its
  // text: the bytes from `at` in which to look for it (0: `at` is the
  // place), and which of the links of that text with its URL it is, from 0.
  std::uint32_t within = 0;
  std::uint32_t nth = 0;
  static constexpr std::uint32_t noEntry = 0xFFFFFFFF;
  std::uint32_t entry = noEntry;  // the data value's entry
};

// What one build thread learns of the pages it made. A build of many pages
// makes millions of links, so each distinct one is kept once and small.
struct LinkBook {
  struct Use {
    std::string target;            // its path, then "#" and the fragment if it has one
    std::uint32_t fragmentAt = 0;  // where the "#" is; target.size() when there is none
    std::string url;               // as the first page writes it
    std::uint32_t page = 0;        // the first page in byte order, in `pages`
    std::uint32_t pages = 0;       // how many pages have it
    std::uint32_t lastPage = 0;    // the last page counted
    std::uint64_t times = 0;       // how many times they have it
    LinkSource source;
  };
  // A link by the hashes of its target and of its source; two links of one
  // key are told apart by their uses, the later going on to the next key.
  struct Key {
    std::uint64_t target;
    std::uint64_t source;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  boost::unordered_flat_map<Key, std::uint32_t, KeyHash> numbers;  // in `uses`
  std::deque<Use> uses;
  std::unordered_set<std::string> paths;  // the files sources name
  std::deque<std::string> pageNames;      // the pageNames sources name
  std::vector<std::string> pages;         // relative to the output folder, as noted
  // The names of each page noted, hashed and sorted, for the fragments.
  boost::unordered_flat_map<std::string, std::vector<std::uint64_t>> names;
  std::vector<std::string> streamed;  // pages too large to keep, read after the build
  // The records of the pages parsed (made anew) or found recorded (a view
  // into the LinkRecords read), for the next build.
  struct Record {
    std::string page;
    std::string made;
    std::string_view found;
  };
  std::vector<Record> records;
};

// Where notePage found each internal link of a page to be written, in the
// order of its links: what a build keeps of a page it may not make again.
struct LinkPlace {
  std::string path;
  std::uint64_t at = 0;
  std::uint32_t within = 0;
  std::uint32_t nth = 0;
  std::uint32_t entry = LinkSource::noEntry;
  bool named = false;         // the entry has a pageName:
  std::string pageName = {};  // this one
  bool operator==(const LinkPlace&) const = default;
};

// Records `links`, read from the page `page` (relative to the output
// folder, as `outputFolder` + "/" + page is written) of `bytes`, whose
// pieces came from `origins` (empty: every link is placed in the output
// page); the places found go to `places`, where asked.
void notePage(LinkBook& book, std::string_view outputFolder, std::string_view page,
              std::string_view bytes, PageLinks links, std::span<const TextOrigin> origins,
              std::vector<LinkPlace>* places = nullptr);

// The links that earlier builds read from pages they parsed, each with the
// size and hash of the bytes they were read from, kept in one file beside
// the output folder (linkRecordsPath): an unchanged page is not parsed
// again. The file is a cache: one that is missing, cannot be read or is not
// whole is no record, and one that cannot be written is left as it was.
class LinkRecords {
 public:
  // Reads the records kept at `path` on a thread of its own, while the
  // build begins; find and save wait for them.
  void load(std::string path);
  // The links kept for `page` when its bytes are of `size` and `hash`, and
  // their record (a view into this one's text).
  bool find(std::string_view page, std::uint64_t hash, std::size_t size, PageLinks& links,
            std::string_view& record) const;
  // Keeps the records of every page of `books` that has one, found here or
  // made anew, and no others, by writing a new file in the place of the old
  // as `how` says; the books' records are given up.
  void save(std::span<LinkBook> books, const WriteOptions& how) const;

 private:
  void read();
  void waitForRecords() const;

  std::string path_;
  std::string text_;
  boost::unordered_flat_map<std::string_view, std::string_view> byPage_;
  std::latch read_{1};
  std::jthread reading_;
};

// Where the link records of the output folder `outputFolder` are kept: in
// ".pavimero/" beside it.
std::string linkRecordsPath(std::string_view outputFolder);

// notePage for the page an item made of `bytes`, to be written to `target`
// in `outputFolder`: its links as `records` keep them for the same bytes, or
// read anew (and recorded in the book). A page `streamed` to its file as it
// grew (whose bytes are not all at hand) is read once the build is done, its
// links placed in it.
void notePageMade(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::string_view bytes, bool streamed, std::span<const TextOrigin> origins,
                  const LinkRecords& records, std::vector<LinkPlace>* places = nullptr);

// Notes the page at `target`, of the bytes of `hash` and `size` that an
// earlier build wrote and this one keeps without making, as that build
// noted it: its links from `records`, placed at `places`. False, noting
// nothing, when the records or the places do not fit the page: it is to be
// made.
bool notePageKept(LinkBook& book, std::string_view outputFolder, std::string_view target,
                  std::uint64_t hash, std::size_t size, std::span<const LinkPlace> places,
                  const LinkRecords& records);

// Checks every link of `books` against `outputFolder`, holding what
// `written` records (files written or kept, and their folders) and, unless
// the build is `pruned`, what else is there; warns of each one broken and
// returns the warning that stops a strict build. The books are emptied.
Error checkLinks(std::span<LinkBook> books, const OutputRecord& written, bool pruned,
                 std::string_view outputFolder, Diagnostics& d);

}  // namespace pavimero
