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

NearNames::NearNames(std::span<const std::string> names) {
  nodes_.push_back({{}, none, none});
  for (std::size_t k = 0; k < names.size(); ++k) {
    exact_.insert(names[k]);
    sizes_.push_back(names[k].size());
    std::uint32_t at = 0;
    for (char c : names[k]) {
      char key = lower(c);
      auto& children = nodes_[at].children;
      auto it = std::find_if(children.begin(), children.end(),
                             [key](const auto& child) { return child.first == key; });
      if (it != children.end()) {
        at = it->second;
        continue;
      }
      auto next = static_cast<std::uint32_t>(nodes_.size());
      nodes_[at].children.emplace_back(key, next);
      nodes_.push_back({{}, none, none});
      at = next;
    }
    if (nodes_[at].first == none) nodes_[at].first = static_cast<std::uint32_t>(k);
  }
  // The first of the shortest names below each node; children come after
  // their parents, so a walk from the last node back sees them first.
  auto better = [&](std::uint32_t a, std::uint32_t b) {
    if (a == none) return b;
    if (b == none) return a;
    return std::pair(sizes_[b], b) < std::pair(sizes_[a], a) ? b : a;
  };
  for (std::size_t k = nodes_.size(); k-- > 0;) {
    Node& node = nodes_[k];
    node.shortest = node.first;
    for (const auto& child : node.children) {
      node.shortest = better(node.shortest, nodes_[child.second].shortest);
    }
  }
}

std::size_t NearNames::nearest(std::string_view name) const {
  if (exact_.count(name) > 0) return std::string_view::npos;
  std::size_t size = name.size();
  std::size_t bestDistance = std::string_view::npos;
  std::size_t best = std::string_view::npos;
  auto offer = [&](std::size_t distance, std::size_t index) {
    if (distance < bestDistance || (distance == bestDistance && index < best)) {
      bestDistance = distance;
      best = index;
    }
  };
  auto childOf = [&](std::uint32_t at, char key) {
    for (const auto& child : nodes_[at].children) {
      if (child.first == key) return child.second;
    }
    return none;
  };
  // Names that `name` begins with, of three bytes or more, and the names
  // that begin with it: as far from it as their sizes differ.
  std::uint32_t at = 0;
  for (std::size_t depth = 0; depth <= size && at != none; ++depth) {
    if (depth >= 3 && depth < size && nodes_[at].first != none) {
      offer(size - depth, nodes_[at].first);
    }
    if (depth == size && size >= 3 && nodes_[at].shortest != none) {
      offer(sizes_[nodes_[at].shortest] - size, nodes_[at].shortest);
    }
    if (depth < size) at = childOf(at, lower(name[depth]));
  }
  // Names within the distance: the rows of the distance down the tree,
  // left where every one is past it.
  struct Step {
    std::uint32_t node;
    std::size_t depth;
    char key;
    std::vector<std::size_t> row;
    std::size_t parent;  // the step whose row is the row before, or npos
  };
  std::vector<Step> steps;
  std::vector<std::size_t> first(size + 1);
  for (std::size_t j = 0; j <= size; ++j) first[j] = j;
  steps.push_back({0, 0, '\0', std::move(first), std::string_view::npos});
  std::vector<std::size_t> todo{0};
  while (!todo.empty()) {
    std::size_t s = todo.back();
    todo.pop_back();
    std::uint32_t node = steps[s].node;
    std::size_t depth = steps[s].depth;
    if (nodes_[node].first != none) {
      std::size_t allowed = std::min(depth, size) <= 4 ? 1 : 2;
      std::size_t d = steps[s].row[size];
      if (d <= allowed) offer(d, nodes_[node].first);
    }
    for (const auto& [key, child] : nodes_[node].children) {
      const std::vector<std::size_t>& last = steps[s].row;
      const std::vector<std::size_t>* before =
          steps[s].parent != std::string_view::npos ? &steps[steps[s].parent].row : nullptr;
      std::vector<std::size_t> row(size + 1);
      row[0] = depth + 1;
      std::size_t least = row[0];
      for (std::size_t j = 1; j <= size; ++j) {
        std::size_t change = last[j - 1] + (lower(name[j - 1]) == key ? 0 : 1);
        row[j] = std::min({last[j] + 1, row[j - 1] + 1, change});
        if (before != nullptr && j > 1 && lower(name[j - 1]) == steps[s].key &&
            lower(name[j - 2]) == key) {
          row[j] = std::min(row[j], (*before)[j - 2] + 1);
        }
        least = std::min(least, row[j]);
      }
      if (least > 2) continue;
      steps.push_back({child, depth + 1, key, std::move(row), s});
      todo.push_back(steps.size() - 1);
    }
  }
  return best;
}

}  // namespace pavimero
