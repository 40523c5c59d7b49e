// nearNames: "did you mean" for a name that is almost one the build knows.
//
// A name is near another when their distance over lowercased bytes (edits
// and swaps of neighbouring bytes, each one) is at most 2 (at most 1 when the shorter is 4 bytes or
// fewer), or when one is a prefix of the other of at least 3 bytes. Two names that differ in letter
// case alone are near.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pavimero {

// Whether `a` and `b` are equal but for the letter case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The index of the candidate nearest to `name` among those near it: the
// smallest distance, then the first in `candidates`; npos when none is near
// or `name` is one of them.
std::size_t nearestName(std::string_view name, std::span<const std::string_view> candidates);

// The same over a list of texts.
std::size_t nearestName(std::string_view name, std::span<const std::string> candidates);

// Names made ready once for many lookups, each found without comparing
// every name: "did you mean" for every link broken into a folder of
// thousands of files.
class NearNames {
 public:
  explicit NearNames(std::span<const std::string> names);
  // nearestName(name, names).
  std::size_t nearest(std::string_view name) const;

 private:
  // The names in a tree of their lowercased bytes.
  struct Node {
    std::vector<std::pair<char, std::uint32_t>> children;
    std::uint32_t first;     // the first name that ends here, or none
    std::uint32_t shortest;  // the first of the shortest names at or below here
  };
  static constexpr std::uint32_t none = 0xFFFFFFFF;
  std::vector<Node> nodes_;
  std::vector<std::size_t> sizes_;
  std::unordered_set<std::string_view> exact_;
};

}  // namespace pavimero
