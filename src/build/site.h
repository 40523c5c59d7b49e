// site: the build of one site, from its configuration to its output folder.
//
// A Site holds everything one build reads and changes: where it reads and
// writes, its options, the report it gives, the configuration once read and
// the record of what it wrote. Nothing else of the build lives anywhere
// else. The build runs in a fixed order: the first status lines, the
// configuration, the pages phase, the repeated-pages phase, the raw-copy
// phase, the last status line, then pruning when asked for. The first error
// of any step ends the build: every output file then being written is
// discarded, every file written before stays, and the stop is given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"
#include "inputLog.h"
#include "outputClaims.h"
#include "readPavimeroConfig.h"

namespace pavimero {

// Where a build reads and writes; every path of the build starts with one of
// these.
struct SitePaths {
  std::string input = "./webInput";
  std::string output = "./webOutput";
  std::string config = "./webInput/pavimeroConfig.json";
};

// Everything the command line and the environment decide about a build.
struct BuildOptions {
  bool prune = false;          // after the build, remove from the output what it did not write
  std::size_t jobs = 1;        // threads; the output is the same for any number
  bool drafts = false;         // build the drafts too
  bool fresh = false;          // trust no record of earlier builds: make everything
  std::string_view version;    // the program's, which what earlier builds kept must share
  std::int64_t buildTime = 0;  // seconds since 1970 (UTC): {{site.buildDate}}, {{site.buildTime}}
  WriteOptions write;
  Diagnostics::Options report;  // colour, --quiet, --strict
  int inputsFd = -1;            // where to send the inputs read (the preview's pipe); -1: nowhere
};

struct Site {
  SitePaths paths;
  BuildOptions options;
  Diagnostics diagnostics;              // as options.report asks
  PavimeroConfig config;                // filled by the build, before any phase
  OutputRecord output;                  // kept only when pruning needs it
  OutputClaims claims;                  // who wrote each file, to tell a file written twice
  InputLog inputs;                      // kept only when options.inputsFd names a pipe
  std::vector<std::string> draftPages;  // the pages made of drafts, when drafts are built
};

// Runs the whole build of `site`. Returns exit status 0 after a complete
// build; stops the program with status 2 at the first error.
int build(Site& site);

}  // namespace pavimero
