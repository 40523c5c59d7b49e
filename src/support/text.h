// text: small rules about text that many parts of the program share, each
// the one place its rule is written: HTML's white space and its escapes,
// UTF-8's well-formed sequences, percent-escapes, and what a site's address
// looks like. Pure functions; none fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pavimero {

// Whether `c` is white space as HTML reads it.
inline bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// What `c` is written as in HTML text or a quoted attribute: a character
// reference for &, <, >, " and ', else nothing (written as it is).
std::string_view htmlEscapeOf(char c);

// `value` as "{{key|html}}" writes it: &, <, >, " and ' escaped, fit for HTML
// text and quoted attributes.
std::string escapedHtml(std::string_view value);

// The offset of the first byte of `text` that does not begin a well-formed
// UTF-8 sequence (no overlong forms, no surrogates, nothing past U+10FFFF),
// or npos when all of it is UTF-8.
std::size_t firstInvalidUtf8(std::string_view text);

// Appends the code point `c` (at most U+10FFFF) to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// `text` with its percent-escapes decoded; a "%" not followed by two hex
// digits stays as it is.
std::string percentDecoded(std::string_view text);

// `text` with its percent-escapes decoded, added to `out`, as a request's
// path is read: false for a "%" not followed by two hex digits, or for a
// NUL, written or escaped.
bool strictlyPercentDecoded(std::string_view text, std::string& out);

// Whether `address` is one a sitemap can name pages below: http:// or
// https:// (in any case), a host, and no white space or control bytes.
bool isSiteAddress(std::string_view address);

}  // namespace pavimero
