// Fills a fuzzed template from fuzzed entries and compares the result with a
// plain reference scan: at each place, the longest placeholder of one of the
// entry's keys is replaced, otherwise one byte is copied; then "[[i]]" is
// replaced in each copy.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "substitution.h"

namespace {

std::string referenceFill(std::string_view t, DataEntry entry) {
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    const DataField* best = nullptr;
    if (t.substr(i, 2) == "{{") {
      for (const DataField& f : entry) {
        std::string placeholder = "{{" + std::string(f.key) + "}}";
        if (t.substr(i, placeholder.size()) == placeholder &&
            (best == nullptr || f.key.size() > best->key.size())) {
          best = &f;
        }
      }
    }
    if (best != nullptr) {
      out.append(best->value);
      i += best->key.size() + 4;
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
  }
  if (generateFromTemplateAndData(templateText, entries) != expected) std::abort();
  return 0;
}
