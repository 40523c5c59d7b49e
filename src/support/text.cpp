/*
 * Works through text byte by byte for HTML escapes, UTF-8, percent-escapes and site addresses,
 * keeping nothing between calls. The two percent decoders share hexValue but part ways on a bad
 * escape: percentDecoded copies it, strictlyPercentDecoded gives up. firstInvalidUtf8 only checks,
 * and appendUtf8 only writes; neither calls the other.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace pavimero {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting this bit turns "A" to "F" into "a" to "f", so one range test serves both cases.
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string lowered(std::string_view text) {
  std::string low(text);
  // std::tolower is undefined for most negative values, which a plain char can hold, hence the
  // unsigned char.
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low;
}

}  // namespace

std::string_view htmlEscapeOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

// The lead byte carries the length and the top bits, each later byte six bits more: U+00E9 is
// written 0xC0 | 3, 0x80 | 0x29, that is C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string escapedHtml(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    std::string_view escaped = htmlEscapeOf(c);
    if (escaped.empty()) {
      out += c;
    } else {
      out.append(escaped);
    }
  }
  return out;
}

std::size_t firstInvalidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Most data files are plain ASCII: pass over eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      // Copied, not read through a cast pointer, because bytes + i need not be aligned for a
      // 64-bit read.
      std::memcpy(&word, bytes + i, 8);
      // No top bit set means eight ASCII bytes. Otherwise the code below takes one character and
      // the loop tries a whole word again from there.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;   // no overlong forms
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return i;
    }
    // The length is tested first, so a sequence cut off by the end of the text is reported at its
    // lead byte and nothing past the end is read.
    if (i + length > n || bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a final "%4" is copied as it is. "%41" gives 4 * 16
    // + 1 = 65, "A". The result is not decoded again: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Appends to `out` without clearing it, and on false leaves there what was decoded before the
// fault, so a caller must not use `out` then.
bool strictlyPercentDecoded(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
        return false;
      }
      c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    // Tested after decoding, so "%00" and a bare NUL are caught alike.
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

bool isSiteAddress(std::string_view address) {
  std::string low = lowered(address);
  // rfind with position 0 can match only at the start. `host` is the offset just after the scheme,
  // the same in `low` as in `address`.
  std::size_t host = low.rfind("https://", 0) == 0  ? 8
                     : low.rfind("http://", 0) == 0 ? 7
                                                    : std::string::npos;
  if (host == std::string::npos || host >= low.size() || low[host] == '/') return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    // As a signed char, a byte of 0x80 or more would be negative and count as a control byte.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace pavimero
