// Reads tags from any bytes, by both editions' rules: never a crash; an
// edition 1 value keeps no double quote unless it was written in single
// quotes; edition 2's tags lie in order inside the text, never overlap, each
// include has an html value, and a condition and its ending name each other,
// the ending after it; notices are in the order of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "templateTags.h"

namespace pavimero {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TemplateParameters p = getTemplateParameters(text);
  // Only a value in single quotes, read as HTML reads it, may keep a double quote.
  bool singleQuoted = text.find('\'') != std::string_view::npos;
  if (!singleQuoted &&
      (p.templatePath.find('"') != std::string::npos || p.data.find('"') != std::string::npos)) {
    std::abort();
  }
  if (p.htmlWithoutValue && !p.templatePath.empty()) std::abort();
  if (p.dataWithoutValue && !p.data.empty()) std::abort();

  constexpr std::string_view known[] = {"html", "data"};
  for (const TagScan& scan : {scanTags(text, known), scanTagLines(text)}) {
    std::size_t after = 0;
    for (std::size_t k = 0; k < scan.tags.size(); ++k) {
      const FoundTag& tag = scan.tags[k];
      if (tag.begin < after || tag.begin > tag.at || tag.end <= tag.at || tag.end > size) {
        std::abort();
      }
      after = tag.end;
      if (tag.kind != FoundTag::Kind::include) {
        // A condition and its ending name each other.
        if (tag.match != static_cast<std::size_t>(-1) &&
            (tag.match >= scan.tags.size() || scan.tags[tag.match].match != k ||
             (tag.kind == FoundTag::Kind::condition) == (tag.match < k))) {
          std::abort();
        }
        continue;
      }
      const TagAttribute* html = tag.find("html");
      if (html == nullptr || html->value.empty()) std::abort();
    }
    for (std::size_t i = 1; i < scan.notices.size(); ++i) {
      if (scan.notices[i].at < scan.notices[i - 1].at) std::abort();
    }
  }
  return 0;
}

}  // namespace pavimero
