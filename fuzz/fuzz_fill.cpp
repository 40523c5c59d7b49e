// Fills a fuzzed template from fuzzed entries and compares the result with a
// plain reference scan: at each place, the longest placeholder of one of the
// entry's keys is replaced, else the longest "{{key|html}}" by the escaped
// value, otherwise one byte is copied; then "[[i]]" is replaced in each copy
// (edition 1), or, in the same scan, "[[i]]" is the index (edition 2).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

// `index` < 0: "[[i]]" is no placeholder (edition 1); otherwise it is one,
// filled in the same scan (edition 2).
std::string referenceFill(std::string_view t, DataEntry entry, long index = -1) {
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (index >= 0 && t.substr(i, 5) == "[[i]]") {
      out += std::to_string(index);
      i += 5;
      continue;
    }
    const DataField* exact = t.substr(i, 2) == "{{" ? longestAt(t, i, entry, "") : nullptr;
    const DataField* html =
        t.substr(i, 2) == "{{" && exact == nullptr ? longestAt(t, i, entry, "|html") : nullptr;
    if (exact != nullptr) {
      out.append(exact->value);
      i += exact->key.size() + 4;
    } else if (html != nullptr) {
      out += escapeHtml(html->value);
      i += html->key.size() + 9;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::string replaceIndex(const std::string& copy, std::size_t index) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = copy.find("[[i]]", from)) != std::string::npos; from = at + 5) {
    out.append(copy, from, at - from);
    out += std::to_string(index);
  }
  out.append(copy, from);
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
    if (generatePageFromTemplateAndData(templateText, entries[i]) != page) std::abort();
    expected += replaceIndex(page, i);
    if (filledInOnePass(templateText, entries[i], i) !=
        referenceFill(templateText, entries[i], static_cast<long>(i))) {
      std::abort();
    }
  }
  if (generateFromTemplateAndData(templateText, entries) != expected) std::abort();
  return 0;
}

}  // namespace pavimero
