/*
 * Turns an entry and a key into a place in the file that wrote them. Posts are read from disk
 * again and their front matter searched, YAML data is parsed again from the source kept with the
 * entries, and JSON values are mostly found by where their bytes lie in that source. The warning
 * about sort values that are no dates gets its places the same way.
 */
#include "valuePlaces.h"

#include <string>

#include "fileOperations.h"
#include "markdownFiles.h"
#include "yamlEntries.h"

namespace pavimero {

Error errorAtValue(Kind kind, const DataEntries& entries, std::string_view dataPath, std::size_t i,
                   std::string_view key, std::string_view what) {
  if (entries.fromMarkdown) {
    const std::string& path = entries.files[i];
    std::string text;
    std::size_t at = std::string_view::npos;
    // An empty error means the file was read. If it cannot be read, or its front matter lacks the
    // key, the message names the post without a line.
    if (readFile(path, text).empty()) at = frontMatterValuePlace(text, key);
    if (at == std::string_view::npos) return errorIn(kind, path, what);
    return errorAt(kind, path, text, at, what);
  }
  std::string_view source = entries.source.view();
  std::size_t at = std::string_view::npos;
  // An index past the last entry gives no field, and the search falls through to the entry's
  // place.
  const DataField* field = i < entries.size() ? findField(entries[i], key) : nullptr;
  if (entries.fromYaml) {
    at = yamlValuePlace(source, source, 1, i, key);
  } else if (field != nullptr && !field->value.empty() && field->value.data() > source.data() &&
             field->value.data() < source.data() + source.size()) {
    // A text as the file writes it, from its opening quote.
    at = static_cast<std::size_t>(field->value.data() - source.data());
    // The test above wants the value to start after the source's first byte, so `at - 1` exists.
    // In `[{"a":"x"}]` the `x` is at 7 and its quote at 6, so 6 is told.
    if (source[at - 1] == '"') --at;
  } else if (field != nullptr) {
    // Empty values, and those whose bytes lie outside the source, have no offset to subtract.
    at = fieldPlace(entries, *field);
  }
  if (at == std::string_view::npos) at = entryPlace(entries, i);
  if (at == std::string_view::npos) return errorIn(kind, dataPath, what);
  return errorAt(kind, dataPath, source, at, what);
}

Error warnSortedNotDates(Diagnostics& diagnostics, const DataEntries& entries,
                         std::string_view dataPath, const ListRules& rules,
                         const std::vector<std::size_t>& notDates) {
  for (std::size_t i : notDates) {
    const DataField* field = findField(entries[i], rules.sortKey);
    if (field == nullptr) continue;
    Error warning =
        errorAtValue(Kind::malformed, entries, dataPath, i, rules.sortKey,
                     "sort=" + quoted(std::string(rules.descending ? "-" : "") + rules.sortKey) +
                         ": " + quoted(field->value) +
                         " looks like a date but is not one (YYYY-MM-DD, a time "
                         "after it optional); the list sorts its values as text");
    // The key is the whole message, place included: equal values in two places are both told,
    // while the same list warned of again is not.
    Error e = diagnostics.warnOnce("sorted not a date " + warning.text, {warning});
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
