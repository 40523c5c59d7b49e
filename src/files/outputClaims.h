// outputClaims: which source of the build wrote each output file, so that a
// file written twice in one build is told.
//
// A source is an item of a group: an entry of a data file, an element of the
// files or copyRaw list. Paths are compared after dropping "." parts and
// repeated slashes. Each pair of groups that wrote one file twice gives one
// warning, with the first such file and how many there were; two parts of
// one source are named by their parts ("RepeatPages[0] entry 0 and
// RepeatPages[1] entry 0 both write ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
#include "paths.h"

namespace pavimero {

class OutputClaims {
 public:
  // A group of sources: "./webInput/posts.json" with items called "entry"
  // and "entries", or the configuration with "files element".
  struct Group {
    std::string name;
    std::string noun;
    std::string nouns;
    // Which of several groups over one source: "RepeatPages[1]" for the
    // second record, when two records repeat over one data file.
    std::string part = {};
  };

  // The group's number, the same for the same group.
  std::size_t group(const Group& group);

  // Notes that item `item` of group `group` wrote `path`.
  void claim(std::string_view path, std::size_t group, std::size_t item);
  // claim for a path whose normalizedPath is `normalized` already.
  void claimNormalized(std::string_view normalized, std::string_view path, std::size_t group,
                       std::size_t item);

  // Gives one warning per pair of groups that wrote a file twice, in the
  // order the pairs were first met; returns the one that stops a strict
  // build.
  Error warnAll(Diagnostics& diagnostics) const;

  // The files written more than once, as normalizedPath gives them, in
  // byte order.
  std::vector<std::string> writtenTwice() const { return {twice_.begin(), twice_.end()}; }

 private:
  struct Writer {
    std::size_t group;
    std::size_t item;
    // The pair of groups whose clash counted this file last, so that a file
    // written three times counts once.
    std::pair<std::size_t, std::size_t> counted = {none, none};
  };
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct Clash {
    std::size_t order;  // when the pair was first met
    std::string path;   // the first file written twice
    std::size_t earlier;
    std::size_t later;
    std::size_t files = 0;
  };

  std::vector<Group> groups_;
  // By a 64-bit hash of the compared path: a build writes many files, and
  // two paths of one build that share a hash are as good as never met.
  std::unordered_map<std::uint64_t, Writer> writers_;
  std::map<std::pair<std::size_t, std::size_t>, Clash> clashes_;
  std::set<std::string> twice_;
};

// For each of `targets`, in order, whether a later one of them writes the
// same file (compared as normalizedPath compares them): the one that a build
// need not place. `hashes` are their normalizedHash. Cheap for many targets
// that are all different.
std::vector<char> writtenAgainLater(std::span<const std::string> targets,
                                    std::span<const std::uint64_t> hashes);

}  // namespace pavimero
