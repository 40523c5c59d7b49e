#include "nearNames.h"

#include <algorithm>
#include <vector>

namespace pavimero {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The optimal string alignment distance: insertions, deletions, changes and
// swaps of two neighbouring letters each count one, as the most common
// typing slips do ("bdoy" is one from "body").
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1);  // the row two back
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = last[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, change});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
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
  std::size_t d = distance(a, b);
  std::size_t allowed = std::min(a.size(), b.size()) <= 4 ? 1 : 2;
  if (d <= allowed) return d;
  if (isPrefixOf(a, b) || isPrefixOf(b, a)) return d;
  return std::string_view::npos;
}

template <typename Names>
std::size_t nearest(std::string_view name, const Names& candidates) {
  std::size_t best = std::string_view::npos;
  std::size_t bestDistance = std::string_view::npos;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string_view candidate = candidates[i];
    if (candidate == name) return std::string_view::npos;
    std::size_t d = nearness(name, candidate);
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

std::size_t nearestName(std::string_view name, std::span<const std::string_view> candidates) {
  return nearest(name, candidates);
}

std::size_t nearestName(std::string_view name, std::span<const std::string> candidates) {
  return nearest(name, candidates);
}

}  // namespace pavimero
