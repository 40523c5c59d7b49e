/*
 * Gathers entries into one group per distinct value of a key, and turns records built from such
 * groups back into data entries. groupEntries makes the groups, whose values are views into the
 * data, so the data must outlive them. groupKeys copies what a page needs into owned strings, and
 * madeEntries packs those strings into one buffer that its result holds, so the records may go
 * afterwards.
 */
#include "entryGroups.h"

#include <algorithm>
#include <map>
#include <memory>

#include "listItems.h"
#include "slugs.h"

namespace pavimero {

std::vector<EntryGroup> groupEntries(const DataEntries& data, std::span<const std::size_t> listed,
                                     std::string_view key) {
  std::map<std::string_view, EntryGroup> groups;
  std::vector<std::string_view> seen;  // the values of the entry at hand
  for (std::size_t i : listed) {
    seen.clear();
    for (const DataField* item : listItems(data[i], key)) {
      if (std::find(seen.begin(), seen.end(), item->value) != seen.end()) continue;
      seen.push_back(item->value);
      auto [it, fresh] = groups.try_emplace(item->value);
      EntryGroup& group = it->second;
      if (fresh) {
        group.value = item->value;
        // A new group's first is 0, which would win the min below: entries 4 and 1 must give 1,
        // not 0.
        group.first = i;
      }
      group.first = std::min(group.first, i);
      group.entries.push_back(i);
    }
  }
  std::vector<EntryGroup> out;
  out.reserve(groups.size());
  for (auto& [value, group] : groups) out.push_back(std::move(group));
  return out;
}

MadeEntry groupKeys(const EntryGroup& group) {
  return {{"name", std::string(group.value)},
          {"slug", slugOf(group.value)},
          {"count", std::to_string(group.entries.size())},
          {"entries", {}}};
}

DataEntries madeEntries(std::span<const MadeEntry> made) {
  DataEntries out;
  std::size_t bytes = 0;
  std::size_t fields = 0;
  for (const MadeEntry& entry : made) {
    fields += entry.size();
    for (const auto& [key, value] : entry) bytes += value.size();
  }
  // One buffer sized for the texts of all keys, overridden ones included, so it never has to grow
  // and the views into it stay valid.
  out.decoded.push_back(std::make_unique<char[]>(std::max<std::size_t>(bytes, 1)));
  char* text = out.decoded.back().get();
  out.fields.reserve(fields);
  std::vector<std::size_t> begins;
  MadeEntry sorted;
  for (const MadeEntry& entry : made) {
    sorted = entry;
    // The later of a key given twice counts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    begins.push_back(out.fields.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      // Equal keys now stand side by side in the order given, so skipping all but the last keeps
      // the later text.
      if (k + 1 < sorted.size() && sorted[k + 1].first == sorted[k].first) continue;
      const std::string& value = sorted[k].second;
      std::copy(value.begin(), value.end(), text);
      out.fields.push_back({sorted[k].first, std::string_view(text, value.size())});
      text += value.size();
    }
  }
  // The spans are made only now that fields has stopped growing; a reallocation would leave them
  // dangling.
  out.list.reserve(made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    std::size_t end = i + 1 < made.size() ? begins[i + 1] : out.fields.size();
    out.list.emplace_back(out.fields.data() + begins[i], end - begins[i]);
  }
  return out;
}

}  // namespace pavimero
