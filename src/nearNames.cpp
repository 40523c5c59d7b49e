#include "nearNames.h"

#include <algorithm>
#include <vector>

namespace pavimero {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The optimal string alignment distance: insertions, deletions, changes and
// swaps of two neighbouring letters each count one, as the most common
// typing slips do ("bdoy" is one from "body"); any distance above `limit`
// is told as limit + 1, found without working it out, since a folder of
// many names is compared name by name with every link broken into it.
std::size_t distance(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > limit) return limit + 1;
  // Three rows, on the stack for the names of files and keys.
  std::size_t small[3 * 64];
  std::vector<std::size_t> large(b.size() < 64 ? 0 : 3 * (b.size() + 1));
  std::size_t* before = b.size() < 64 ? small : large.data();  // the row two back
  std::size_t* last = before + b.size() + 1;
  std::size_t* row = last + b.size() + 1;
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = last[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, change});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
      least = std::min(least, row[j]);
    }
    // No later row comes back under the limit: a swap reaches back two
    // rows, but the row before is past it less one wherever this one is.
    if (least > limit) return limit + 1;
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[b.size()], limit + 1);
}

bool isPrefixOf(std::string_view shorter, std::string_view longer) {
  if (shorter.size() < 3 || shorter.size() > longer.size()) return false;
  for (std::size_t i = 0; i < shorter.size(); ++i) {
    if (lower(shorter[i]) != lower(longer[i])) return false;
  }
  return true;
}

// The distance that ranks `a` against `b`, or npos when they are not near.
std::size_t nearness(std::string_view a, std::string_view b) {
  std::size_t allowed = std::min(a.size(), b.size()) <= 4 ? 1 : 2;
  if (isPrefixOf(a, b) || isPrefixOf(b, a)) return distance(a, b, std::max(a.size(), b.size()));
  std::size_t d = distance(a, b, allowed);
  return d <= allowed ? d : std::string_view::npos;
}

template <typename Names>
std::size_t nearest(std::string_view name, const Names& candidates) {
  std::size_t best = std::string_view::npos;
  std::size_t bestDistance = std::string_view::npos;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string_view candidate = candidates[i];
    // An exact match ends the search even if a near candidate was found before it.
    if (candidate == name) return std::string_view::npos;
    std::size_t d = nearness(name, candidate);
    // Strictly less: on a tie the earlier candidate stays, and npos, for not near, can never win.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isNear(std::string_view a, std::string_view b) {
  return nearness(a, b) != std::string_view::npos;
}

std::size_t nearestName(std::string_view name, std::span<const std::string_view> candidates) {
  return nearest(name, candidates);
}

std::size_t nearestName(std::string_view name, std::span<const std::string> candidates) {
  return nearest(name, candidates);
}

}  // namespace pavimero
