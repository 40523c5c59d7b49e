// listItems: the value of an entry's key read as a list, for the lists that
// name items (where="tags~=notes", each="tags", groupBy="tags").
//
// A list stands in an entry as the fields of its items named by their
// index, "KEY.0", "KEY.1" and on, besides the key's own field (its items
// joined by ", "); an item that is a mapping has its members below it
// ("links.0.url"). A key with no such items is a list of one item, its own
// field, when its value is a text that is not empty or a mapping with
// members; otherwise (absent, the empty text, an empty list) it is a list
// of none.
#pragma once

#include <string_view>
#include <vector>

#include "dataEntries.h"

namespace pavimero {

// The fields of the items of `key` in `entry`, in the list's order.
std::vector<const DataField*> listItems(DataEntry entry, std::string_view key);

// Whether an item of `key`'s list is the text `value`.
bool listHolds(DataEntry entry, std::string_view key, std::string_view value);

// Sets `out` to the members of the item `item` of `entry` as an entry of
// their own: the fields below it, the item's key and "." taken off their
// keys ("links.0.url" is "url"); none for an item that is a text.
void itemMembers(DataEntry entry, const DataField& item, std::vector<DataField>& out);

}  // namespace pavimero
