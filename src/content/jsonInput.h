// jsonInput: what the configuration and the data files share as JSON
// documents written by editors: a byte-order mark at the start is skipped,
// nesting up to maxJsonDepth levels is read, and an error is told as
// "path:line:column: reason", counted from 1 over bytes of the whole file.
#pragma once

#include <boost/json/error.hpp>
#include <boost/json/kind.hpp>
#include <boost/json/parse_options.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "errors.h"

namespace pavimero {

inline constexpr std::size_t maxJsonDepth = 1000;

// Strict JSON (no comments, no trailing commas, UTF-8 checked) with our depth.
boost::json::parse_options jsonParseOptions();

// The length of a UTF-8 byte-order mark at the start of `text`: 3 or 0.
std::size_t byteOrderMarkLength(std::string_view text);

// Whether `text` holds nothing but JSON white space.
bool isJsonBlank(std::string_view text);

// The error "path:line:column: reason" for a parse error at `offset` in
// `text`, whose document starts at `documentStart`, showing the place: what
// was expected and what was found there, a trailing comma at the comma,
// comments, lone surrogates and characters pasted from word processors
// named as such, and a hint for a file that looks like UTF-16.
Error jsonError(std::string_view path, std::string_view text, std::size_t documentStart,
                std::size_t offset, boost::json::error_code ec);

// Whether `text` looks like UTF-16: a UTF-16 byte-order mark, or a NUL
// beside every byte at its start.
bool looksLikeUtf16(std::string_view text);

// The hint for a file that looksLikeUtf16.
inline constexpr std::string_view utf16Hint = "the file looks like UTF-16; save it as UTF-8";

// The offset of the first byte after `offset` that is not JSON white space.
std::size_t skipJsonBlanks(std::string_view text, std::size_t offset);

// "an object", "an array", "a text", "a number", "true or false", "null".
std::string_view jsonKindName(boost::json::kind k);

}  // namespace pavimero
