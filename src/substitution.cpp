#include "substitution.h"

#include <algorithm>
#include <charconv>
#include <cstring>

PreparedTemplate prepareTemplate(std::string_view templateContent) {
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
  return prepared;
}

namespace {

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
    if (best != nullptr && f.key.size() <= best->key.size()) continue;
    if (rest.compare(0, f.key.size(), f.key) == 0 && rest.compare(f.key.size(), 2, "}}") == 0) {
      best = &f;
    }
  }
  return best;
}

}  // namespace

namespace {

// Copies `bytes` to `p` and moves past them; an empty value may have no data.
void putBytes(char*& p, std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(p, bytes.data(), bytes.size());
  p += bytes.size();
}

bool sameKeys(const std::vector<std::string_view>& keys, DataEntry entry) {
  if (keys.size() != entry.size()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != entry[i].key) return false;
  }
  return true;
}

void makePlan(const PreparedTemplate& prepared, FillPlan& plan, DataEntry entry) {
  std::string_view t = prepared.text;
  plan.keys.clear();
  for (const DataField& f : entry) plan.keys.push_back(f.key);
  plan.fieldOf.assign(prepared.openings.size(), -1);
  bool anyKeyWithBrace = hasClosingBrace(entry);
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    const PreparedTemplate::Opening& opening = prepared.openings[i];
    const DataField* field = nullptr;
    if (anyKeyWithBrace) {
      field = longestMatch(t, opening.at, entry);
    } else if (opening.keyEnd != std::string_view::npos) {
      field = findField(entry, t.substr(opening.at + 2, opening.keyEnd - opening.at - 2));
    }
    if (field != nullptr) plan.fieldOf[i] = static_cast<int>(field - entry.data());
  }
}

}  // namespace

void appendFilled(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                  DataEntry entry) {
  if (plan.fieldOf.size() != prepared.openings.size() || !sameKeys(plan.keys, entry)) {
    makePlan(prepared, plan, entry);
  }
  const std::vector<int>& fieldOf = plan.fieldOf;
  std::string_view t = prepared.text;
  // First the size of the filled copy, so that it is made in one piece.
  std::size_t size = t.size();
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    if (at < cursor || fieldOf[i] < 0) continue;
    const DataField& field = entry[static_cast<std::size_t>(fieldOf[i])];
    cursor = at + 2 + field.key.size() + 2;
    size = size - (field.key.size() + 4) + field.value.size();
  }
  std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  cursor = 0;
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    if (at < cursor || fieldOf[i] < 0) continue;
    const DataField& field = entry[static_cast<std::size_t>(fieldOf[i])];
    putBytes(p, t.substr(cursor, at - cursor));
    putBytes(p, field.value);
    cursor = at + 2 + field.key.size() + 2;
  }
  putBytes(p, t.substr(cursor));
}

std::string generatePageFromTemplateAndData(std::string_view templateContent, DataEntry entry) {
  std::string out;
  out.reserve(templateContent.size());
  FillPlan plan;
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
  std::string& out = textOut.text;
  PreparedTemplate prepared = prepareTemplate(templateContent);
  FillPlan plan;
  std::string copy;
  constexpr std::string_view indexMark = "[[i]]";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    copy.clear();
    appendFilled(copy, prepared, plan, entries[i]);
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
    std::string_view index(digits, static_cast<std::size_t>(end - digits));
    std::size_t from = 0;
    for (std::size_t at; (at = copy.find(indexMark, from)) != std::string::npos;) {
      out.append(copy, from, at - from);
      out.append(index);
      from = at + indexMark.size();
    }
    out.append(copy, from);
    textOut.drainIfLarge();
    if (textOut.failed()) return;
  }
}
