/*
 * Builds slugs one code point at a time, and keeps a document's ids apart by remembering each one
 * handed out, numbered ones included.
 */
#include "slugs.h"

#include "unicodeText.h"

namespace pavimero {

std::string slugOf(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t from = at;
    long c = decodeUtf8(text, at);
    if (c == ' ') {
      out += '-';
    } else if (c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else if (c >= 0 && c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
    } else if (c > 0 && isLetterOrDigit(c)) {
      // lowerCase takes text, so it gets the bytes that decodeUtf8 just moved past.
      out += lowerCase(text.substr(from, at - from));
    }
  }
  return out;
}

std::string HeadingIds::next(std::string_view headingText) {
  std::string id = slugOf(headingText);
  if (id.empty()) id = "section";
  auto [it, fresh] = seen_.try_emplace(id, 0);
  if (fresh) return id;
  // "a" then "a" then "a-1" written: the next "a" must not be "a-1" again.
  for (;;) {
    // The count stays with the unnumbered id, so a later repeat goes on from the last number
    // tried. `it` outlives the insertions below, since adding to a std::map moves no element.
    std::string numbered = id + "-" + std::to_string(++it->second);
    if (seen_.try_emplace(numbered, 0).second) return numbered;
  }
}

}  // namespace pavimero
