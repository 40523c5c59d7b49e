/*
 * Reads lists out of an entry whose fields are flat and sorted by key. listItems looks items up
 * one by one by their index, while the prefix searches use the byte order of the keys to reach an
 * item's members as one run.
 */
#include "listItems.h"

#include <algorithm>
#include <string>

namespace pavimero {

namespace {

// Where the fields whose keys start with `prefix` begin in `entry`, whose
// keys are in byte order.
DataEntry::iterator firstWithPrefix(DataEntry entry, std::string_view prefix) {
  return std::lower_bound(entry.begin(), entry.end(), prefix,
                          [](const DataField& f, std::string_view p) { return f.key < p; });
}

bool hasMembers(DataEntry entry, std::string_view key) {
  // The dot keeps "tags" from matching a key such as "tagsets.0".
  std::string prefix = std::string(key) + ".";
  auto it = firstWithPrefix(entry, prefix);
  return it != entry.end() && it->key.starts_with(prefix);
}

}  // namespace

std::vector<const DataField*> listItems(DataEntry entry, std::string_view key) {
  std::vector<const DataField*> items;
  std::string itemKey(key);
  itemKey += '.';
  std::size_t base = itemKey.size();
  // Counting, not walking the run, keeps the list's order, since "KEY.10" sorts before "KEY.2".
  // The first missing index ends the list.
  for (std::size_t n = 0;; ++n) {
    itemKey.resize(base);
    itemKey += std::to_string(n);
    const DataField* item = findField(entry, itemKey);
    if (item == nullptr) break;
    items.push_back(item);
  }
  if (!items.empty()) return items;
  const DataField* own = findField(entry, key);
  if (own != nullptr && (!own->value.empty() || hasMembers(entry, key))) items.push_back(own);
  return items;
}

bool listHolds(DataEntry entry, std::string_view key, std::string_view value) {
  std::vector<const DataField*> items = listItems(entry, key);
  return std::any_of(items.begin(), items.end(),
                     [&](const DataField* item) { return item->value == value; });
}

void itemMembers(DataEntry entry, const DataField& item, std::vector<DataField>& out) {
  out.clear();
  std::string prefix = std::string(item.key) + ".";
  // Taking the same prefix off each key leaves them in byte order, as an entry needs.
  for (auto it = firstWithPrefix(entry, prefix); it != entry.end() && it->key.starts_with(prefix);
       ++it) {
    out.push_back({it->key.substr(prefix.size()), it->value});
  }
}

}  // namespace pavimero
