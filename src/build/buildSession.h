// buildSession: what the phases of one build share, and the one way a page
// is made on a build thread, a page of `files` or a repeated page alike.
//
// A session is set up once per build, before the phases, and lives until
// the links are checked; items refer to it from any thread, so while they
// run only its counters change, on the thread that adds items. makePage
// gives a page its templating context and its thread's memo, fills it into
// its item (a large one straight to its file, where asked), and notes its
// links for the check; it returns the filling's error. A page the log
// keeps (pageTrust.h) is not made at all.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edition.h"
#include "errors.h"
#include "inputLog.h"
#include "linkCheck.h"
#include "markdownFiles.h"
#include "outputClaims.h"
#include "pageTrust.h"
#include "templateFiles.h"
#include "templating.h"
#include "workItems.h"

namespace pavimero {

struct BuildSession {
  std::string_view input;       // the input folder, which names are relative to
  std::string_view output;      // the output folder
  std::string_view configPath;  // shown where the configuration is to blame
  std::string_view configText;
  Edition edition = Edition::one;
  std::size_t threads = 1;  // the build's, to decode a large data file on
  bool drafts = false;      // drafts get pages
  WorkRunner& runner;
  OutputClaims& claims;
  std::vector<PageMemo>& memos;  // by build thread
  TemplateCache& templates;
  MarkdownLists& markdownLists;
  DataEntry siteValues = {};                 // the site values every template may use
  InputLog* inputs = nullptr;                // where the inputs read are noted, if anywhere
  std::vector<LinkBook>* links = nullptr;    // by build thread, while links are checked
  const LinkRecords* linkRecords = nullptr;  // the links read by earlier builds, while they are
  PageTrust* trust = nullptr;                // the pages the log keeps, if any, and those it will

  // What the phases count as they go.
  std::size_t expectedPages = 0;  // the pages the phases said they will make, for the count
  std::size_t draftsLeftOut = 0;  // the drafts that wrote no page
  // The data whose drafts are counted already: records over one glob leave
  // out the same drafts.
  std::set<std::string> draftsCountedIn = {};
  std::vector<std::string> draftPages = {};  // the pages of drafts, when drafts get pages
};

// The error about what the configuration says at `at`, shown there.
Error configError(const BuildSession& session, std::size_t at, std::string_view what);

// How one page is filled, given its templating context, into `out`.
using PageFill = std::function<Error(const TemplatingContext& context, TextOut& out)>;

struct PageWay {
  bool streamed = false;  // a large page goes to its new file as it is made
  // What its filling is given that no file tells (PageKey), and the files
  // it reads before its filling does; a key of 0 keeps no page.
  std::uint64_t key = 0;
  std::vector<std::string> reads = {};
};

// Makes the page of `item` on build thread `thread` by `fill`.
Error makePage(const BuildSession& session, WorkItem& item, std::size_t thread, PageWay way,
               const PageFill& fill);

}  // namespace pavimero
