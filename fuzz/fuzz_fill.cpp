// Fills a fuzzed template from fuzzed entries and compares the result with a
// plain reference scan: at each place, the longest placeholder of one of the
// entry's keys is replaced, else the longest "{{key|html}}" by the escaped
// value, else the longest "{{key|markdown}}" by the rendered value, otherwise
// one byte is copied; then "[[i]]", "[[n]]" and "[[count]]" are replaced in
// each copy (edition 1), or they are filled in the same scan (edition 2).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "markdown.h"
#include "substitution.h"

namespace pavimero {

namespace {

std::string escapeHtml(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The longest key of `entry` whose placeholder, "{{" + key + suffix + "}}",
// starts at `i`.
const DataField* longestAt(std::string_view t, std::size_t i, DataEntry entry,
                           std::string_view suffix) {
  const DataField* best = nullptr;
  for (const DataField& f : entry) {
    std::string placeholder = "{{" + std::string(f.key) + std::string(suffix) + "}}";
    if (t.substr(i, placeholder.size()) == placeholder &&
        (best == nullptr || f.key.size() > best->key.size())) {
      best = &f;
    }
  }
  return best;
}

// The mark starting at `i`, if any, and what it stands for: the index, the
// number, the count.
bool markAt(std::string_view t, std::size_t i, std::size_t index, std::size_t count,
            std::string& out, std::size_t& length) {
  const std::pair<std::string_view, std::size_t> marks[] = {
      {"[[i]]", index}, {"[[n]]", index + 1}, {"[[count]]", count}};
  for (const auto& [mark, value] : marks) {
    if (t.substr(i, mark.size()) != mark) continue;
    out += std::to_string(value);
    length = mark.size();
    return true;
  }
  return false;
}

// `index` < 0: the marks are no placeholders (edition 1); otherwise they are,
// filled in the same scan (edition 2).
std::string referenceFill(std::string_view t, DataEntry entry, long index = -1,
                          std::size_t count = 0) {
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t length = 0;
    if (index >= 0 && markAt(t, i, static_cast<std::size_t>(index), count, out, length)) {
      i += length;
      continue;
    }
    bool braces = t.substr(i, 2) == "{{";
    const DataField* exact = braces ? longestAt(t, i, entry, "") : nullptr;
    const DataField* html = braces && exact == nullptr ? longestAt(t, i, entry, "|html") : nullptr;
    const DataField* markdown = braces && exact == nullptr && html == nullptr
                                    ? longestAt(t, i, entry, "|markdown")
                                    : nullptr;
    if (exact != nullptr) {
      out.append(exact->value);
      i += exact->key.size() + 4;
    } else if (html != nullptr) {
      out += escapeHtml(html->value);
      i += html->key.size() + 9;
    } else if (markdown != nullptr) {
      out += renderedMarkdown(markdown->value);
      i += markdown->key.size() + 13;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::string replaceMarks(const std::string& copy, std::size_t index, std::size_t count) {
  std::string out;
  std::size_t i = 0;
  while (i < copy.size()) {
    std::size_t length = 0;
    if (markAt(copy, i, index, count, out, length)) {
      i += length;
    } else {
      out += copy[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string templateText = input.ConsumeRandomLengthString(4096);
  DataEntries entries;
  if (!parseDataEntries(input.ConsumeBytesAsString(input.remaining_bytes()), "d.json", entries)
           .empty())
    return 0;

  std::string expected;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string page = referenceFill(templateText, entries[i]);
    FillExtras unplaced;
    unplaced.positioned = false;
    if (filledInOnePass(templateText, entries[i], unplaced) != page) std::abort();
    expected += replaceMarks(page, i, entries.size());
    FillExtras extras;
    extras.index = i;
    extras.count = entries.size();
    if (filledInOnePass(templateText, entries[i], extras) !=
        referenceFill(templateText, entries[i], static_cast<long>(i), entries.size())) {
      std::abort();
    }
  }
  if (generateFromTemplateAndData(templateText, entries) != expected) std::abort();
  return 0;
}

}  // namespace pavimero
