// valuePlaces: where an entry's value is written, so that a message about a
// value points at it: in a JSON data file, in a YAML one, in the front
// matter of a post. A post is read again to find it, so a message about a
// value costs a read only when it is made.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dataEntries.h"
#include "diagnostics.h"
#include "entryLists.h"
#include "errors.h"

namespace pavimero {

// The diagnostic `what` of `kind` at the value of `key` of entry `i` of
// `entries`, read from `dataPath` (a post from its own file): the value
// itself where it is found, else the entry, else the file as a whole.
Error errorAtValue(Kind kind, const DataEntries& entries, std::string_view dataPath, std::size_t i,
                   std::string_view key, std::string_view what);

// Warns, once per value, of the value to sort by of each entry `notDates`
// of `entries` (read from `dataPath`) lists: it looks like a date but is
// none, so the list sorts as text. Returns the warning that stops a strict
// build.
Error warnSortedNotDates(Diagnostics& diagnostics, const DataEntries& entries,
                         std::string_view dataPath, const ListRules& rules,
                         const std::vector<std::size_t>& notDates);

}  // namespace pavimero
