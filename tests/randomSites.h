// randomSites: random edition-2 sites, the same files for the same seed, for
// builds that must agree with one another (on one thread and on eight, fresh
// and over their own output, by two builds of the program).
//
// A site holds pages named and matched by globs, pages that are no HTML, a
// stylesheet; templates included with and without data, nested and sorted
// (and picked, with drafts among the entries, where randomSites.cpp lets
// lists pick), their values filled as written, escaped and as Markdown;
// JSON data, one file of megabytes now and then, and Markdown posts with
// YAML front matter; repeated pages named by output patterns; raw copies of
// files, folders and globs; links between all of them, fragments included;
// site values; byte-order marks and CRLF lines. Most sites also hold
// mistakes that warn (a key some or all entries lack, a broken link, a
// filter that is none, a glob that matches nothing, a file written twice),
// and about one in four a mistake that stops the build (a file that is not
// there, front matter that is not YAML, a tag never closed, an include
// loop, templates nested too deep, ...).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pavimero {

struct RandomSite {
  // Each file under the site folder (webInput/...) with its bytes.
  std::vector<std::pair<std::string, std::string>> files;
  // Words of every build of the site beyond -j: --verbose, --strict, --drafts.
  std::vector<std::string> words;
  // Whether two sources write one output file: a rebuild writes the earlier
  // one's bytes and then the later one's again.
  bool writesTwice = false;
  // What was planted, in a few words each, for the report of a failure.
  std::vector<std::string> notes;
};

RandomSite randomSite(std::uint64_t seed);

}  // namespace pavimero
