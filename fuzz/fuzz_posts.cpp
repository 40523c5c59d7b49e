// Reads posts one after another on one YAML parser, as a build thread does:
// the input is cut at each line "====" into posts. Any bytes give entries or
// an error, never a crash, whatever a post before them held.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "markdownFiles.h"

namespace pavimero {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> posts;
  constexpr std::string_view cut = "\n====\n";
  for (std::size_t from = 0;;) {
    std::size_t at = text.find(cut, from);
    posts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + cut.size();
  }
  std::size_t fields = 0;
  Error e = readMarkdownTexts(posts, fields);
  volatile std::size_t sink = fields + e.text.size();
  (void)sink;
  return 0;
}

}  // namespace pavimero
