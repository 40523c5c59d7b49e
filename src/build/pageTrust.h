// pageTrust: the pages a build keeps without making them, because the log
// says an earlier build made them of inputs that are all as they were, and
// what it learns of the pages it makes, for the next log.
//
// A page is kept only where the earlier build was of the same program,
// options and configuration, its input folders list the same files (so
// every glob and list matches as it did), the page's key (what its filling
// is given that no file tells: its entry, its neighbours, its place) is the
// same, every file its filling read is unchanged, and its output file is
// the one that build wrote. A kept page is neither filled nor compared with
// its file; its links are noted from the link records of its bytes, at the
// places the earlier build found them, so the link check tells of them as
// if it were made. Only a page whose making gave no line or warning, read
// no list of Markdown files and was not streamed to its file is logged to
// be kept: what such a page gives again is nothing, whatever the rest of
// the build gives around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buildLog.h"
#include "dataEntries.h"
#include "linkCheck.h"
#include "workItems.h"

namespace pavimero {

// A page this build made or kept, as the next log is to keep it.
struct LoggedPage {
  std::string target;
  std::uint64_t key = 0;                // see PageKey
  std::vector<std::string> reads = {};  // the files its filling read
  std::string places = {};              // where its links were written, encoded
  std::uint64_t hash = 0;               // of its bytes
  std::uint64_t size = 0;
  // A page kept: the identity of its file, settled, as logged and found.
  FileIdentity output = {};
};

// What the earlier build's log tells of its pages, and what this build
// learns of its own: the pages' part of a build.
struct PageTrust {
  // The earlier build's log and, by the place of each input of its record
  // of the build, whether that input is unchanged; no page is kept without.
  const BuildLog* log = nullptr;
  const LoggedOutput* record = nullptr;
  std::vector<char> unchanged = {};
  std::uint64_t lastValues = 0;  // the earlier build's values, as its pages were logged
  bool lastNamedBuildTime = false;
  bool logging = false;  // whether the pages made are noted for the next log
  std::vector<std::vector<LoggedPage>> pages = {};  // by build thread
  std::vector<std::size_t> kept = {};               // by build thread: the pages kept
  // By build thread: the pages kept whose files were told by their bytes,
  // logged too soon after they were written for their identity to tell.
  std::vector<std::size_t> toldByBytes = {};
};

// `places` as a page's log keeps them, each file named by its place among
// `reads` (or as the page at `pagePath` itself); false where a place is in
// another file, which the log cannot tell unchanged.
bool encodeLinkPlaces(const std::vector<LinkPlace>& places, const std::vector<std::string>& reads,
                      std::string_view pagePath, std::string& out);
// The places encodeLinkPlaces wrote, or false where `bytes` are not such.
bool decodeLinkPlaces(std::string_view bytes, const std::vector<std::string>& reads,
                      const std::string& pagePath, std::vector<LinkPlace>& places);

// The pages kept so far, on every thread.
std::size_t keptPages(const PageTrust& trust);

// Builds a page's key from what its filling is given that no file tells.
class PageKey {
 public:
  void add(std::string_view text);
  void add(std::uint64_t number);
  void add(DataEntry entry);
  std::uint64_t value() const;

 private:
  std::string bytes_;
};

// The key a log keeps for a page of `key` in a build of `values`.
std::uint64_t loggedKey(std::uint64_t values, std::uint64_t key);

// Whether the page of `item`, of `key`, can be kept as the earlier build
// made it; if so, it is kept: its links noted in `book` (when links are
// checked) from `records`, the item marked trusted, and the page noted for
// the next log on `thread`.
bool keepPage(PageTrust& trust, WorkItem& item, std::size_t thread, std::uint64_t key,
              std::string_view outputFolder, LinkBook* book, const LinkRecords* records);

// Notes the page of `item` that this build made on `thread` of `bytes`, of
// `key`, having read `reads` (untold: not to be logged), its links found at
// `places` (when links are checked), for the next log; pages that are not
// to be logged are left out.
void logPageMade(PageTrust& trust, const WorkItem& item, std::size_t thread, std::uint64_t key,
                 const PageReads& reads, std::string_view bytes,
                 const std::vector<LinkPlace>* places);

}  // namespace pavimero
