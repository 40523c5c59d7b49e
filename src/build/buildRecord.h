// buildRecord: a complete build as the build log (buildLog.h) keeps it for
// the next one, and that build given again from it without being made.
//
// A build is recorded whole: every file and folder under the input folder
// (and the configuration, and the list of drafts' pages kept beside the
// output), every file and folder under the output folder, the values that
// reach its pages and are no file (the program itself, the options, the
// build's time where a page or template names it), and what it gave: its
// lines and warnings up to its report, its report's tallies. The next
// build is given from the record, having read, filled, rendered and
// compared nothing, only where every one of those is as recorded: its
// output folder is then what it would leave, and its lines and warnings
// what it would give, with its report counting every file as kept, as a
// build that finds every file in place does. Where only some files
// changed, the record's inputs tell which pages may be kept (pageTrust.h);
// the pages are logged beside it, each with the inputs it read named by
// their place among the record's.
//
// Only a build that another could be given from is recorded: one that
// reads nothing outside the input folder (no input noted there, no ".."
// in its configuration, no link in either folder), says nothing per file
// (--verbose) or on a terminal, prunes nothing, writes no file twice and
// removes no pages of drafts. A build of the preview, whose server must
// hear of every file a build wrote or kept, is recorded and keeps pages,
// but is never given again whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buildLog.h"
#include "diagnostics.h"
#include "pageTrust.h"
#include "workItems.h"

namespace pavimero {

// What a build gave, as the record keeps it.
struct BuildGiven {
  Diagnostics::Written written;  // its lines and warnings up to its report
  std::size_t warnings = 0;      // the warnings `written` holds
  std::vector<Tally> tallies;
  std::size_t draftsLeftOut = 0;
  std::vector<std::string> draftPages;
  bool namesBuildTime = false;  // a page or template names the build's date or time
};

// Everything of a build that reaches its pages and is no file; the build
// time only where `namesBuildTime`.
struct BuildValues {
  std::string_view version;  // the program's
  std::string_view input, output, config;
  bool drafts = false;
  Diagnostics::Options report;
  unsigned newFileMode = 0644;
  std::int64_t buildTime = 0;
};

// The hash of `values`, as the record compares them.
std::uint64_t valuesHash(const BuildValues& values, bool namesBuildTime);

// What the log tells a build of `values` that began at `startedAt`
// (fileClockNow before it read anything).
struct LogCheck {
  // The build recorded holds: every input and output is as recorded, and
  // `given` is what it gave.
  bool holds = false;
  BuildGiven given;
  // Where the build is of the same values and configuration and its input
  // folders list the same files (whether or not it holds whole), its pages
  // may be kept (pageTrust.h): `trust` is set up for them.
  bool pagesMayHold = false;
  LoggedOutput record;  // the log's record of the build, its inputs as found now
  // An input or output was found unchanged by its bytes, its identity not
  // yet settled when it was logged: a log written anew trusts it alone.
  std::atomic<bool> refresh = false;
};

// Checks the build recorded in `log` against the files as they are now.
void checkLog(const BuildLog& log, const BuildValues& values, std::int64_t startedAt,
              std::size_t threads, LogCheck& check, PageTrust& trust);

// Where the build recorded in `log` holds (`check`), puts the log in place
// again with what was found unchanged by its bytes as it is now (seen from
// `startedAt`), so that the next build needs only its identity.
void refreshLog(const std::string& path, const BuildLog& log, const LogCheck& check,
                std::int64_t startedAt, std::string_view version, const WriteOptions& how);

// The tallies a build that finds every file of `tallies` in place counts.
std::vector<Tally> allKept(std::vector<Tally> tallies);

// What a build must record, besides its folders.
struct BuildToRecord {
  BuildValues values;
  BuildGiven given = {};
  std::vector<std::string> inputsRead = {};  // the files it read or tried to
  std::string_view configText;
  std::string keptDrafts = {};  // the path of the list of drafts' pages
  std::int64_t startedAt = 0;   // as for checkLog
  // The pages to log with what they were made of, and the earlier build's
  // log where it kept pages (what it found unchanged is not looked at again).
  const PageTrust* trust = nullptr;
};

// Writes the record of `build` as the log at `path`, or removes the log
// there when the build cannot be given again; a log that cannot be written
// is no error (the next build is made whole).
void recordBuild(const std::string& path, const BuildToRecord& build, std::size_t threads,
                 const WriteOptions& how);

}  // namespace pavimero
