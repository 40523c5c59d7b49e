/*
 * Fills templates from data entries: "{{key}}" becomes the key's value, "{{key|html}}" the value
 * escaped for HTML, and "[[i]]" the entry's index. prepareTemplate finds the openings once,
 * makePlan ties them to field positions, and appendFilled measures the result before writing it.
 * The FillPlan carries the key lookups from one entry to the next and is made again when the
 * template or the keys differ. warnUnmatchedPlaceholders works apart from the filling and reads
 * the template text itself.
 */
#include "substitution.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "nearNames.h"
#include "places.h"

namespace pavimero {

namespace {
constexpr std::string_view indexMark = "[[i]]";
// Differs from -1, an opening without a field, and from field positions, which start at 0.
constexpr int byIndex = -2;  // a plan's mark for the "[[i]]" openings
}  // namespace

// Lists the openings in ascending order, overlapping ones included: "{{{a}}" gives openings at 0
// and 1, both with their key ending at 4. Which of them is replaced is settled during the fill.
PreparedTemplate prepareTemplate(std::string_view templateContent, bool indexMarks) {
  PreparedTemplate prepared{templateContent, {}};
  std::string_view t = templateContent;
  std::size_t close = std::string_view::npos;
  // Walk backwards so that each "{{" learns the first "}}" after its key start.
  for (std::size_t i = t.size(); i-- > 0;) {
    if (i + 1 < t.size() && t[i] == '}' && t[i + 1] == '}') close = i;
    if (i + 1 < t.size() && t[i] == '{' && t[i + 1] == '{') {
      // `close` cannot start at i or i + 1, which hold '{'.
      prepared.openings.push_back({i, close});
    }
  }
  std::reverse(prepared.openings.begin(), prepared.openings.end());
  if (!indexMarks || t.find(indexMark) == std::string_view::npos) return prepared;
  std::vector<PreparedTemplate::Opening> merged;
  merged.reserve(prepared.openings.size());
  // Both sequences ascend, so a single pass merges them by position: "{{a}}[[i]]{{b}}" gives
  // openings at 0, 5 and 10, the middle one marked as an index.
  auto brace = prepared.openings.begin();
  for (std::size_t at = t.find(indexMark); at != std::string_view::npos;
       at = t.find(indexMark, at + indexMark.size())) {
    for (; brace != prepared.openings.end() && brace->at < at; ++brace) merged.push_back(*brace);
    merged.push_back({at, std::string_view::npos, true});
  }
  merged.insert(merged.end(), brace, prepared.openings.end());
  prepared.openings = std::move(merged);
  return prepared;
}

namespace {

// With such a key the first "}}" may not be the end of the placeholder: for the key "a}", "{{a}}}"
// has its first "}}" at 3, which would cut the key to "a", while the real end is at 4.
bool hasClosingBrace(DataEntry entry) {
  for (const DataField& f : entry) {
    if (f.key.find('}') != std::string_view::npos) return true;
  }
  return false;
}

// The field whose placeholder starts at `at`, the longest one if several do.
// Only keys holding '}' can end anywhere but at the first "}}" after "{{".
const DataField* longestMatch(std::string_view t, std::size_t at, DataEntry entry) {
  const DataField* best = nullptr;
  std::string_view rest = t.substr(at + 2);
  for (const DataField& f : entry) {
    if (rest.size() < f.key.size() + 2) continue;
    // Matches of equal length are the same key, so a repeated key keeps its first field.
    if (best != nullptr && f.key.size() <= best->key.size()) continue;
    if (rest.compare(0, f.key.size(), f.key) == 0 && rest.compare(f.key.size(), 2, "}}") == 0) {
      best = &f;
    }
  }
  return best;
}

constexpr std::string_view htmlSuffix = "|html";

// The field whose placeholder "{{" + key + "|html}}" starts at `at`, the
// longest one if several do.
const DataField* longestHtmlMatch(std::string_view t, std::size_t at, DataEntry entry) {
  const DataField* best = nullptr;
  std::string_view rest = t.substr(at + 2);
  for (const DataField& f : entry) {
    // For the key "a" the length is 1 + 5 = 6, and the closing braces are looked for at 6 in
    // "a|html}}".
    std::size_t length = f.key.size() + htmlSuffix.size();
    if (rest.size() < length + 2) continue;
    if (best != nullptr && f.key.size() <= best->key.size()) continue;
    if (rest.compare(0, f.key.size(), f.key) == 0 &&
        rest.compare(f.key.size(), htmlSuffix.size(), htmlSuffix) == 0 &&
        rest.compare(length, 2, "}}") == 0) {
      best = &f;
    }
  }
  return best;
}

// What a character of a value becomes in HTML text or a quoted attribute.
std::string_view htmlEscape(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    // An empty result means that the character stands for itself.
    default:
      return {};
  }
}

// Must count exactly what putEscaped writes, since that function checks no bounds. "a<b" counts 3
// + 3 = 6, the length of "a&lt;b".
std::size_t escapedSize(std::string_view value) {
  std::size_t size = value.size();
  for (char c : value) size += htmlEscape(c).empty() ? 0 : htmlEscape(c).size() - 1;
  return size;
}

// Copies `bytes` to `p` with the HTML characters escaped, and moves past them.
void putEscaped(char*& p, std::string_view bytes) {
  for (char c : bytes) {
    std::string_view escaped = htmlEscape(c);
    if (escaped.empty()) {
      *p++ = c;
    } else {
      std::memcpy(p, escaped.data(), escaped.size());
      p += escaped.size();
    }
  }
}

// The length of the placeholder of `field` at opening `i` of the plan.
std::size_t placeholderSize(const FillPlan& plan, std::size_t i, const DataField& field) {
  // The 4 is for the two pairs of braces: an escaped "name" takes 4 + 4 + 5 = 13 characters, as
  // "{{name|html}}" does.
  return field.key.size() + 4 + (plan.escaped[i] ? htmlSuffix.size() : 0);
}

}  // namespace

namespace {

// Copies `bytes` to `p` and moves past them; an empty value may have no data.
void putBytes(char*& p, std::string_view bytes) {
  // memcpy must not get a null pointer, even for zero bytes.
  if (bytes.empty()) return;
  std::memcpy(p, bytes.data(), bytes.size());
  p += bytes.size();
}

// Order matters because a plan stores positions: an entry with keys b, a cannot use a plan made
// for a, b.
bool sameKeys(const std::vector<std::string>& keys, DataEntry entry) {
  if (keys.size() != entry.size()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != entry[i].key) return false;
  }
  return true;
}

// Settles for each opening which field fills it and whether the value is escaped; fieldOf and
// escaped run parallel to the openings. The keys are copied into the plan so that later entries
// can be compared with them.
void makePlan(const PreparedTemplate& prepared, FillPlan& plan, DataEntry entry) {
  std::string_view t = prepared.text;
  plan.madeFor = &prepared;
  plan.keys.clear();
  for (const DataField& f : entry) plan.keys.emplace_back(f.key);
  plan.fieldOf.assign(prepared.openings.size(), -1);
  plan.escaped.assign(prepared.openings.size(), 0);
  bool anyKeyWithBrace = hasClosingBrace(entry);
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    const PreparedTemplate::Opening& opening = prepared.openings[i];
    if (opening.index) {
      plan.fieldOf[i] = byIndex;
      continue;
    }
    const DataField* field = nullptr;
    bool escaped = false;
    // The recorded key end cannot be relied on here, so the keys are compared at the opening
    // itself. The plain form is tried first, which gives an exact key the same precedence as in
    // the other branch.
    if (anyKeyWithBrace) {
      field = longestMatch(t, opening.at, entry);
      if (field == nullptr) {
        field = longestHtmlMatch(t, opening.at, entry);
        escaped = field != nullptr;
      }
    } else if (opening.keyEnd != std::string_view::npos) {
      // In "{{title}}" the opening is at 0 and the key ends at 7, so the key is the 5 characters
      // from 2.
      std::string_view key = t.substr(opening.at + 2, opening.keyEnd - opening.at - 2);
      field = findField(entry, key);
      // An exact key wins: "{{a|html}}" escapes a's value only when the entry
      // has no key "a|html".
      if (field == nullptr && key.size() >= htmlSuffix.size() &&
          key.substr(key.size() - htmlSuffix.size()) == htmlSuffix) {
        field = findField(entry, key.substr(0, key.size() - htmlSuffix.size()));
        escaped = field != nullptr;
      }
    }
    // A position, unlike a pointer, holds for another entry with the same keys.
    if (field != nullptr) plan.fieldOf[i] = static_cast<int>(field - entry.data());
    plan.escaped[i] = escaped ? 1 : 0;
  }
}

}  // namespace

void appendFilled(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                  DataEntry entry, std::size_t index) {
  // The template is recognised by its address, so a plan goes with one PreparedTemplate object.
  // Values play no part in the test, since a plan holds none.
  if (plan.madeFor != &prepared || plan.fieldOf.size() != prepared.openings.size() ||
      !sameKeys(plan.keys, entry)) {
    makePlan(prepared, plan, entry);
  }
  const std::vector<int>& fieldOf = plan.fieldOf;
  std::string_view t = prepared.text;
  // The largest 64-bit index has 20 digits, so the buffer is big enough and ec needs no test.
  char digits[24];
  auto [digitsEnd, ec] = std::to_chars(digits, digits + sizeof digits, index);
  std::string_view indexText(digits, static_cast<std::size_t>(digitsEnd - digits));
  // First the size of the filled copy, so that it is made in one piece.
  std::size_t size = t.size();
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    // An opening inside a placeholder already replaced is passed over, so the leftmost match wins:
    // with keys "{a" and "a", "{{{a}}" is filled as "{a" from 0, and the opening at 1 lies before
    // the cursor at 6.
    if (at < cursor || fieldOf[i] == -1) continue;
    if (fieldOf[i] == byIndex) {
      cursor = at + indexMark.size();
      size = size - indexMark.size() + indexText.size();
      continue;
    }
    const DataField& field = entry[static_cast<std::size_t>(fieldOf[i])];
    std::size_t placeholder = placeholderSize(plan, i, field);
    cursor = at + placeholder;
    // Subtracting first cannot go below zero, because the placeholder is still counted in size.
    // "Hi {{n}}!" with the value "Ann" gives 9 - 5 + 3 = 7.
    size = size - placeholder + (plan.escaped[i] ? escapedSize(field.value) : field.value.size());
  }
  std::size_t start = out.size();
  // Growing may move the bytes of out, so neither the template nor the values may lie inside it.
  out.resize(start + size);
  char* p = out.data() + start;
  cursor = 0;
  // This loop has to skip and advance exactly as the measuring loop does: the writes through p are
  // unchecked, and a difference would overrun the new space or leave part of it unwritten.
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    if (at < cursor || fieldOf[i] == -1) continue;
    putBytes(p, t.substr(cursor, at - cursor));
    if (fieldOf[i] == byIndex) {
      putBytes(p, indexText);
      cursor = at + indexMark.size();
      continue;
    }
    const DataField& field = entry[static_cast<std::size_t>(fieldOf[i])];
    if (plan.escaped[i]) {
      putEscaped(p, field.value);
    } else {
      putBytes(p, field.value);
    }
    cursor = at + placeholderSize(plan, i, field);
  }
  // The text after the last replaced placeholder, or the whole template when nothing was replaced.
  putBytes(p, t.substr(cursor));
}

// Works in two passes, so an "[[i]]" that a value brings in is numbered too: at index 2, "{{a}}"
// with the value "n[[i]]" gives "n2". scratch holds the first pass; a caller that passes the same
// string again saves allocations.
void appendFilledThenIndexed(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                             DataEntry entry, std::size_t index, std::string& scratch) {
  scratch.clear();
  appendFilled(scratch, prepared, plan, entry);
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
  std::string_view indexText(digits, static_cast<std::size_t>(end - digits));
  std::size_t from = 0;
  // The search runs over scratch while the result goes to out, so inserted digits are not
  // searched.
  for (std::size_t at; (at = scratch.find(indexMark, from)) != std::string::npos;) {
    out.append(scratch, from, at - from);
    out.append(indexText);
    from = at + indexMark.size();
  }
  out.append(scratch, from);
}

// Marks are looked for in the template alone, so an "[[i]]" within a value stays as it is, unlike
// in appendFilledThenIndexed.
std::string filledInOnePass(std::string_view text, DataEntry entry, std::size_t index) {
  std::string out;
  out.reserve(text.size());
  PreparedTemplate prepared = prepareTemplate(text, true);
  FillPlan plan;
  appendFilled(out, prepared, plan, entry, index);
  return out;
}

std::string generatePageFromTemplateAndData(std::string_view templateContent, DataEntry entry) {
  std::string out;
  out.reserve(templateContent.size());
  FillPlan plan;
  // The prepared template is a temporary whose address stays in plan, so this plan may serve this
  // one call only.
  appendFilled(out, prepareTemplate(templateContent), plan, entry);
  return out;
}

std::string generateFromTemplateAndData(std::string_view templateContent,
                                        const DataEntries& entries) {
  TextOut out;
  appendGenerated(out, templateContent, entries);
  return std::move(out.text);
}

void appendGenerated(TextOut& textOut, std::string_view templateContent,
                     const DataEntries& entries) {
  PreparedTemplate prepared = prepareTemplate(templateContent);
  FillPlan plan;
  std::string copy;
  // The plan and the copy buffer are shared by the entries, so neighbours with the same keys need
  // no new lookup.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    appendFilledThenIndexed(textOut.text, prepared, plan, entries[i], i, copy);
    textOut.drainIfLarge();
    // Nothing is returned, so a caller learns of a failed write from textOut.
    if (textOut.failed()) return;
  }
}

namespace {

// Tells what looks like a key from other text that may stand between double braces, such as script
// code, which should not be reported as an unknown key.
bool isPlaceholderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool anyEntryHas(const DataEntries& entries, std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (findField(entries[i], key) != nullptr) return true;
  }
  return false;
}

// Every key of any entry, in ascending byte order.
std::vector<std::string> allKeys(const DataEntries& entries) {
  std::set<std::string_view> keys;
  DataEntry previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DataEntry entry = entries[i];
    // An entry with the same keys in the same order as the one before adds nothing and is not
    // inserted again. The first entry is compared with an empty one.
    bool same = entry.size() == previous.size();
    for (std::size_t k = 0; same && k < entry.size(); ++k) same = entry[k].key == previous[k].key;
    if (!same) {
      for (const DataField& f : entry) keys.insert(f.key);
    }
    previous = entry;
  }
  return {keys.begin(), keys.end()};
}

}  // namespace

Error warnUnmatchedPlaceholders(std::string_view templatePath, std::string_view templateText,
                                std::string_view dataPath, const DataEntries& entries,
                                Diagnostics& diagnostics) {
  bool anyKeys = false;
  for (std::size_t i = 0; i < entries.size() && !anyKeys; ++i) anyKeys = !entries[i].empty();
  // Without a single key in the data each placeholder would be unmatched, so nothing is reported.
  if (!anyKeys) return {};
  std::set<std::string_view> seen;
  std::vector<std::string> warnings;
  std::size_t firstAt = 0;
  std::vector<std::string> keys;  // worked out at the first warning that needs them
  for (std::size_t at = templateText.find("{{"); at != std::string_view::npos;
       at = templateText.find("{{", at + 2)) {
    std::size_t close = templateText.find("}}", at + 2);
    // With no "}}" after this opening there is none after a later one either.
    if (close == std::string_view::npos) break;
    std::string_view inner = templateText.substr(at + 2, close - at - 2);
    // A repeated placeholder is reported once, at its first place.
    if (!seen.insert(inner).second) continue;
    std::string_view name = inner;
    std::string_view suffix;
    if (name.size() > htmlSuffix.size() &&
        name.substr(name.size() - htmlSuffix.size()) == htmlSuffix) {
      suffix = htmlSuffix;
      name.remove_suffix(htmlSuffix.size());
    }
    std::string message;
    if (isPlaceholderName(name)) {
      // The whole text is looked up as well as the name without its suffix, because a key may
      // itself end in "|html".
      if (anyEntryHas(entries, inner) || anyEntryHas(entries, name)) continue;
      message = "{{" + std::string(inner) + "}} matches no key of " + std::string(dataPath);
      if (keys.empty()) keys = allKeys(entries);
      std::size_t near = nearestName(name, keys);
      if (near != std::string_view::npos) {
        message += "; did you mean {{" + keys[near] + std::string(suffix) + "}}?";
      }
    } else {
      std::size_t first = inner.find_first_not_of(" \t");
      std::size_t last = inner.find_last_not_of(" \t");
      // Blank text, and text with no spaces around it, is not a spacing mistake. The test for npos
      // comes first because last means nothing without it.
      if (first == std::string_view::npos || (first == 0 && last + 1 == inner.size())) continue;
      // For "{{ name }}" first is 1 and last is 4, which leaves "name"; it is reported only when
      // an entry has that key.
      std::string_view trimmed = inner.substr(first, last + 1 - first);
      std::string_view trimmedName = trimmed;
      if (!suffix.empty() && trimmedName.size() > htmlSuffix.size() &&
          trimmedName.substr(trimmedName.size() - htmlSuffix.size()) == htmlSuffix) {
        trimmedName.remove_suffix(htmlSuffix.size());
      }
      if (!isPlaceholderName(trimmedName) || !anyEntryHas(entries, trimmedName)) continue;
      message = "placeholders are written without spaces: {{" + std::string(trimmed) + "}}";
    }
    // An error made from the warnings is shown at the first of them.
    if (warnings.empty()) firstAt = at;
    warnings.push_back(placeText(templatePath, templateText, at) + ": " + message);
  }
  // All of one pair's warnings go as one, given by the first page that uses it.
  std::string key = "placeholders ";
  // The NUL keeps the two paths apart: without it, "a" with "bc" and "ab" with "c" would share a
  // key, and the second pair's warnings would be taken for a repeat.
  key.append(templatePath);
  key += '\0';
  key.append(dataPath);
  Error e = diagnostics.warnOnce(key, warnings);
  if (!e.empty()) return std::move(e).at(templateText, firstAt);
  return {};
}

// The string is made at its final size first, because putEscaped writes into existing space and
// does not grow it.
std::string escapedHtml(std::string_view value) {
  std::string out(escapedSize(value), '\0');
  char* p = out.data();
  putEscaped(p, value);
  return out;
}

}  // namespace pavimero
