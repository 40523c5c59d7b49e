#include "slugs.h"

#include <locale.h>
#include <wctype.h>

#include "text.h"

namespace pavimero {

namespace {

// The locale whose character classes decide: made once, read only after.
locale_t unicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// Decodes the UTF-8 sequence at `at`, moving past it; -1 for a bad one.
long decode(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(at);
  std::size_t length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return -1;
  }
  long c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      ++at;
      return -1;
    }
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  at += length;
  return c;
}

}  // namespace

std::string slugOf(std::string_view text) {
  locale_t locale = unicodeLocale();
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    long c = decode(text, at);
    if (c == ' ') {
      out += '-';
    } else if (c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else if (c >= 0 && c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
    } else if (c > 0 && locale != locale_t{} && ::iswalnum_l(static_cast<wint_t>(c), locale)) {
      appendUtf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)));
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
    std::string numbered = id + "-" + std::to_string(++it->second);
    if (seen_.try_emplace(numbered, 0).second) return numbered;
  }
}

}  // namespace pavimero
