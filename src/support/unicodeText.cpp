/*
 * Decodes UTF-8 and maps or classifies its code points with the C library's wide character
 * functions. upperCase and lowerCase both run through mapped, which decodes each code point, maps
 * it and encodes it again with appendUtf8. ASCII is settled by plain comparisons and needs no
 * locale, so it still works where the C.UTF-8 locale cannot be made.
 */
#include "unicodeText.h"

#include <locale.h>
#include <wctype.h>

#include "text.h"

namespace pavimero {

namespace {

// The locale whose character classes decide: made once, read only after.
locale_t unicodeLocale() {
  // A static local is initialised once even when several threads arrive together. newlocale
  // returns a null locale on failure, which is kept, so callers test for it before use.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// `text` with each code point mapped by `map`, ASCII by `ascii`; bytes that
// begin no sequence kept.
template <typename Ascii, typename Map>
std::string mapped(std::string_view text, Ascii ascii, Map map) {
  locale_t locale = unicodeLocale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t from = at;
    long c = decodeUtf8(text, at);
    if (c >= 0 && c < 0x80) {
      out += ascii(static_cast<char>(c));
    } else if (c < 0 || locale == locale_t{}) {
      // Without a locale, text beyond ASCII is copied unchanged, as stray bytes are.
      out.append(text.substr(from, at - from));
    } else {
      appendUtf8(out, static_cast<char32_t>(map(static_cast<wint_t>(c), locale)));
    }
  }
  return out;
}

}  // namespace

// `at` must be less than text.size(), as the first byte is read unchecked. Each call moves `at` by
// at least one, so a loop over the text ends.
long decodeUtf8(std::string_view text, std::size_t& at) {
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
  // The mask strips the length bits from the lead byte: for E2, of length 3, 0x7F >> 3 is 0x0F,
  // which leaves 2.
  long c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      // Passes over the lead byte alone, so the byte that broke the sequence is read afresh and
      // may begin one itself.
      ++at;
      return -1;
    }
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  at += length;
  return c;
}

bool isLetterOrDigit(long c) {
  if (c < 0) return false;
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  locale_t locale = unicodeLocale();
  // With no locale, nothing beyond ASCII counts as a letter or digit.
  return locale != locale_t{} && ::iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

std::string upperCase(std::string_view text) {
  return mapped(
      text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; },
      [](wint_t c, locale_t l) { return ::towupper_l(c, l); });
}

std::string lowerCase(std::string_view text) {
  return mapped(
      text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; },
      [](wint_t c, locale_t l) { return ::towlower_l(c, l); });
}

}  // namespace pavimero
