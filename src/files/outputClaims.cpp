/*
 * Finds output files that several sources write, in two independent ways. writtenAgainLater takes
 * a complete list of targets and marks those that a later target replaces. OutputClaims instead
 * learns of writes one at a time: group hands out the numbers that claim expects, each claim is
 * checked against the last writer of the same path, and warnAll turns the collected clashes into
 * messages.
 */
#include "outputClaims.h"

#include <algorithm>
#include <functional>

#include "paths.h"

namespace pavimero {

namespace {}  // namespace

std::vector<char> writtenAgainLater(std::span<const std::string> targets,
                                    std::span<const std::uint64_t> hashes) {
  std::vector<char> again(targets.size(), 0);
  // Most builds write each file once: a table of the paths' hashes says so
  // in one pass; only a hash met twice has its paths compared.
  std::size_t size = 16;
  while (size < 2 * targets.size()) size *= 2;
  // The size is a power of two, so the mask below wraps a slot number, and at least twice the
  // number of targets, so a probe always meets an empty slot. Ten targets get 32 slots.
  std::vector<std::uint64_t> table(size, 0);
  bool twice = false;
  for (std::uint64_t hash : hashes) {
    std::uint64_t h = hash | 1;  // never 0, the empty slot
    std::size_t slot = static_cast<std::size_t>(h) & (size - 1);
    while (table[slot] != 0 && table[slot] != h) slot = (slot + 1) & (size - 1);
    // Setting the low bit makes hashes 6 and 7 look alike. That only costs the slower pass below,
    // which compares the full hashes.
    twice = twice || table[slot] == h;
    table[slot] = h;
  }
  if (!twice) return again;
  std::vector<std::pair<std::uint64_t, std::size_t>> byHash(targets.size());
  // The index breaks ties in the sort, so equal hashes stay in the order of the targets.
  for (std::size_t i = 0; i < targets.size(); ++i) byHash[i] = {hashes[i], i};
  std::sort(byHash.begin(), byHash.end());
  for (std::size_t i = 0; i + 1 < byHash.size(); ++i) {
    if (byHash[i].first != byHash[i + 1].first) continue;
    // One hash, perhaps two paths: compare the paths of the run.
    std::size_t end = i + 1;
    while (end < byHash.size() && byHash[end].first == byHash[i].first) ++end;
    for (std::size_t a = i; a < end; ++a) {
      std::string path = normalizedPath(targets[byHash[a].second]);
      for (std::size_t b = a + 1; b < end && !again[byHash[a].second]; ++b) {
        // Stops at the first later match. For one path at 0, 1 and 2 the marks are 1, 1 and 0: the
        // last write stays.
        again[byHash[a].second] = normalizedPath(targets[byHash[b].second]) == path ? 1 : 0;
      }
    }
    i = end - 1;
  }
  return again;
}

// Plural nouns are not compared; the group added first keeps its own. Numbers are indexes into
// groups_, which only grows, so they stay valid.
std::size_t OutputClaims::group(const Group& group) {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].name == group.name && groups_[i].noun == group.noun &&
        groups_[i].part == group.part) {
      return i;
    }
  }
  groups_.push_back(group);
  return groups_.size() - 1;
}

void OutputClaims::claim(std::string_view path, std::size_t group, std::size_t item) {
  claimNormalized(normalizedPath(path), path, group, item);
}

void OutputClaims::claimNormalized(std::string_view normalized, std::string_view path,
                                   std::size_t group, std::size_t item) {
  if (writers_.empty()) writers_.reserve(std::size_t{1} << 16);
  auto [it, fresh] =
      writers_.try_emplace(std::hash<std::string_view>()(normalized), Writer{group, item});
  if (fresh) return;
  Writer earlier = it->second;
  std::pair<std::size_t, std::size_t> pair{earlier.group, group};
  // The later writer takes over, so a third claim is paired with the second, not the first.
  it->second = {group, item, pair};
  twice_.emplace(normalized);
  auto [clash, first] = clashes_.try_emplace(pair);
  if (first) {
    // The new clash is already in the map, so orders start at 1.
    clash->second.order = clashes_.size();
    clash->second.path = path;
    clash->second.earlier = earlier.item;
    clash->second.later = item;
  }
  // With items 0, 1 and 2 of one group on one path, the second claim counts the file and the third
  // finds the same pair noted, so the count stays 1.
  if (earlier.counted != pair) ++clash->second.files;
}

Error OutputClaims::warnAll(Diagnostics& diagnostics) const {
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, const Clash*>> inOrder;
  for (const auto& [groups, clash] : clashes_) inOrder.emplace_back(groups, &clash);
  // The map is sorted by group numbers, not by when a pair was met.
  std::sort(inOrder.begin(), inOrder.end(),
            [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  for (const auto& [pair, clash] : inOrder) {
    const Group& earlier = groups_[pair.first];
    const Group& later = groups_[pair.second];
    std::string message;
    if (pair.first == pair.second) {
      message = later.nouns + " " + std::to_string(clash->earlier) + " and " +
                std::to_string(clash->later) + " both write " + clash->path;
    } else if (earlier.name == later.name && earlier.noun == later.noun) {
      // Name and noun are the same here, so only the parts tell the two groups apart.
      message = earlier.part + " " + earlier.noun + " " + std::to_string(clash->earlier) + " and " +
                later.part + " " + later.noun + " " + std::to_string(clash->later) +
                " both write " + clash->path;
    } else {
      message = later.noun + " " + std::to_string(clash->later) + " writes " + clash->path +
                ", which " + earlier.noun + " " + std::to_string(clash->earlier) + " of " +
                earlier.name + " wrote before";
    }
    message += "; the later one is kept";
    if (clash->files > 1) {
      message += " (" + std::to_string(clash->files) + " files are written twice this way)";
    }
    // The warning is filed under the source whose write is kept. An error returned here leaves the
    // remaining pairs untold.
    Error e = diagnostics.warn(errorIn(Kind::writtenTwice, later.name, message));
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
