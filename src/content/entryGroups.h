// entryGroups: the entries of a list gathered by the values of a key, for a
// page per value (a page per tag) and for a list of the values themselves,
// and the entries the build makes for such pages.
//
// Each item of an entry's list of the key (listItems.h) puts the entry in
// the group of that value, an item the entry gives twice once; values are
// compared exactly. The groups stand in byte order of their values, the
// entries of each in the order of the list they were gathered from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataEntries.h"

namespace pavimero {

struct EntryGroup {
  std::string_view value;
  std::vector<std::size_t> entries;  // indices into the data, in the list's order
  std::size_t first = 0;             // the first entry of the data that holds the value
};

// The groups of the entries `listed` (indices into `data`, in order) by the
// items of `key`.
std::vector<EntryGroup> groupEntries(const DataEntries& data, std::span<const std::size_t> listed,
                                     std::string_view key);

// An entry the build makes: its keys (which outlive the entries made) and
// their texts, in any order; of a key given twice, the later counts.
using MadeEntry = std::vector<std::pair<std::string_view, std::string>>;

// The keys of a group's own entry: "name" (the value), "slug" (slugs.h),
// "count" (its entries) and "entries" (the empty text: a page lists the
// group's entries by each="entries").
MadeEntry groupKeys(const EntryGroup& group);

// `made` as data entries, in order.
DataEntries madeEntries(std::span<const MadeEntry> made);

}  // namespace pavimero
