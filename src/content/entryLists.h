// entryLists: which entries of a data file a list shows, and in which order.
//
// A list leaves out the drafts (entries whose "draft" says yes) where asked,
// then keeps the entries whose value of a key is one text (where="KEY=VALUE",
// split at the first "=") or all the others, entries without the key
// included (where="KEY!=VALUE"), or those whose list of a key holds an item
// (where="KEY~=ITEM", listItems.h: a text holds itself) or all the others
// (where="KEY!~=ITEM"); then sorts them by a key (sort="KEY", or
// "-KEY" to descend): as instants when every value present is a date
// (dates.h: a day alone is its midnight UTC, a time without an offset is
// UTC), else as numbers when every value present is a decimal number (an
// optional "-", digits, optionally "." and digits), otherwise as bytes,
// stably, an entry without the key last either way; then skips `offset`
// entries and keeps `limit`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"

namespace pavimero {

struct ListRules {
  bool where = false;
  bool whereNot = false;   // "KEY!=VALUE", "KEY!~=ITEM"
  bool whereItem = false;  // "KEY~=ITEM", "KEY!~=ITEM"
  std::string whereKey;
  std::string whereValue;
  bool sort = false;
  bool descending = false;
  std::string sortKey;
  std::size_t offset = 0;
  std::size_t limit = static_cast<std::size_t>(-1);
  bool leaveDraftsOut = false;

  // Whether any rule changes the list from the file's.
  bool any() const {
    return where || sort || offset > 0 || limit != static_cast<std::size_t>(-1) || leaveDraftsOut;
  }
};

// The names of the rules a tag or a record may give.
inline constexpr std::string_view listRuleNames[] = {"sort", "limit", "offset", "where"};

// Reads the rule `name` (one of listRuleNames) written as `value` into
// `rules`. Returns what is wrong with the value, or the empty text.
std::string readListRule(std::string_view name, std::string_view value, ListRules& rules);

// The indices of the entries the list shows, in its order; `drafts` is set
// to the number of drafts left out. With `notDates`, the entries whose value
// to sort by looks like a date but is none ("2024-1-20") are added to it.
std::vector<std::size_t> shownEntries(const DataEntries& entries, const ListRules& rules,
                                      std::size_t& drafts,
                                      std::vector<std::size_t>* notDates = nullptr);

// What a "draft" value says, as YAML 1.1 spells a truth in any letter case:
// yes for "true", "yes" and "on"; no for "false", "no", "off" and the empty
// text; neither for anything else.
enum class DraftValue { yes, no, neither };
DraftValue draftValue(std::string_view value);

// Whether `entry` is a draft: its "draft" says yes.
bool isDraft(DataEntry entry);

}  // namespace pavimero
