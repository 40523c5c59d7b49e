// unicodeText: UTF-8 text read as code points, and its letters' case.
//
// Letters and their case are those of the C library's built-in C.UTF-8
// locale, asked for by name, so no setting of the machine or the user
// changes a result. Case is mapped character by character (the simple
// mapping: "ß" stays "ß" in upper case). Bytes that begin no well-formed
// sequence pass through as they are, one code point each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pavimero {

// The code point of the UTF-8 sequence at `at` of `text`, moving past it;
// -1 for a byte that begins no sequence, moving past that byte.
long decodeUtf8(std::string_view text, std::size_t& at);

// Whether code point `c` is a letter or a digit.
bool isLetterOrDigit(long c);

// `text` in upper case; in lower case.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

}  // namespace pavimero
