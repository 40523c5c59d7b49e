// Fills a fuzzed template from fuzzed entries and compares the result with a
// plain reference scan: at each place, the longest placeholder of one of the
// entry's keys is replaced, else the longest "{{key|f|g...}}" whose filters
// are html and markdown, by the value escaped or rendered from the left,
// otherwise one byte is copied; then "[[i]]", "[[n]]" and "[[count]]" are
// replaced in each copy (edition 1), or they are filled in the same scan
// (edition 2). A template that names one of the other filters is left out:
// the reference knows only these two.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// The longest key of `entry` whose placeholder, "{{" + key + "}}", starts
// at `i`.
const DataField* longestAt(std::string_view t, std::size_t i, DataEntry entry) {
  const DataField* best = nullptr;
  for (const DataField& f : entry) {
    std::string placeholder = "{{" + std::string(f.key) + "}}";
    if (t.substr(i, placeholder.size()) == placeholder &&
        (best == nullptr || f.key.size() > best->key.size())) {
      best = &f;
    }
  }
  return best;
}

// The length of "|html" and "|markdown" filters, one or more, then "}}", at
// `i`, with the filters in `names`; 0 where there are none.
std::size_t chainAt(std::string_view t, std::size_t i, std::vector<std::string_view>& names) {
  names.clear();
  std::size_t at = i;
  for (;;) {
    if (t.substr(at, 2) == "}}") return names.empty() ? 0 : at + 2 - i;
    bool matched = false;
    for (std::string_view name : {"|html", "|markdown"}) {
      if (t.substr(at, name.size()) != name) continue;
      names.push_back(name);
      at += name.size();
      matched = true;
      break;
    }
    if (!matched) return 0;
  }
}

// The longest key of `entry` followed by a chain of filters at `i`, the
// placeholder's length in `length`.
const DataField* longestChainAt(std::string_view t, std::size_t i, DataEntry entry,
                                std::vector<std::string_view>& names, std::size_t& length) {
  const DataField* best = nullptr;
  std::vector<std::string_view> found;
  for (const DataField& f : entry) {
    std::string open = "{{" + std::string(f.key);
    if (t.substr(i, open.size()) != open) continue;
    std::size_t chain = chainAt(t, i + open.size(), found);
    if (chain == 0 || (best != nullptr && f.key.size() <= best->key.size())) continue;
    best = &f;
    names = found;
    length = open.size() + chain;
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
    const DataField* exact = braces ? longestAt(t, i, entry) : nullptr;
    std::vector<std::string_view> names;
    std::size_t chainLength = 0;
    const DataField* chained =
        braces && exact == nullptr ? longestChainAt(t, i, entry, names, chainLength) : nullptr;
    if (exact != nullptr) {
      out.append(exact->value);
      i += exact->key.size() + 4;
    } else if (chained != nullptr) {
      std::string value(chained->value);
      for (std::string_view name : names) {
        value = name == "|html" ? escapeHtml(value) : renderedMarkdown(value);
      }
      out += value;
      i += chainLength;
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
  for (std::string_view other : {"|toc", "|text", "|truncate", "|words", "|slug", "|default",
                                 "|upper", "|lower", "|date", "|rfc3339", "|rfc822"}) {
    if (templateText.find(other) != std::string::npos) return 0;
  }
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
