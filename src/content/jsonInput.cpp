/*
 * Turns a JSON parser's error code and offset into a message an editor can act on, with the small
 * text helpers that takes. jsonError picks the reason by the error code; for a plain syntax error
 * expectationAt replays the tokens before the offset to learn what could have come next, and
 * describeByteAt or describeNonAscii tells what stands there. The offset may move back to a
 * trailing comma before errorAt turns it into a place. The UTF-16 hint is added last, whatever the
 * reason.
 */
#include "jsonInput.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "places.h"
#include "text.h"

namespace pavimero {

// All but the depth stays at the library's defaults, which are strict. jsonError prints the same
// maxJsonDepth, so the limit and its message change together.
boost::json::parse_options jsonParseOptions() {
  boost::json::parse_options options;
  options.max_depth = maxJsonDepth;
  return options;
}

std::size_t byteOrderMarkLength(std::string_view text) {
  // A text shorter than three bytes gives a shorter substring, which compares unequal, so no
  // length test is needed.
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string describeByteAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "the end of the file";
  // Unsigned, or a byte of 0x80 or more would be negative where char is signed and would index
  // outside hex below. Only 0x21 to 0x7E are shown as they are; a tab becomes "byte 0x09".
  auto byte = static_cast<unsigned char>(text[offset]);
  if (byte == '\n') return "a line break";
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + static_cast<char>(byte) + "'";
  constexpr char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 15];
}

// The character whose UTF-8 sequence starts at `offset`, or -1 where no
// well-formed sequence starts there.
long codePointAt(std::string_view text, std::size_t offset) {
  // Needs offset < text.size(), as b(0) is read at once, and a byte of 0x80 or more there, as the
  // shortest length chosen is 2.
  std::string_view rest = text.substr(offset, 4);
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  std::size_t length = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : 2;
  if (rest.size() < length || firstInvalidUtf8(rest.substr(0, length)) != std::string_view::npos) {
    return -1;
  }
  // The mask keeps the payload bits of the lead byte, and each later byte adds six. For E2 80 9C
  // the length is 3: 0xE2 & 0x0F is 2, then 0x80, then 0x201C.
  long c = b(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (b(i) & 0x3F);
  return c;
}

// What a syntax error at a byte of 0x80 or more found there: a character
// pasted from a word processor is named, with what to write instead.
std::string describeNonAscii(std::string_view text, std::size_t offset) {
  long c = codePointAt(text, offset);
  if (c < 0) return "invalid UTF-8, found " + describeByteAt(text, offset);
  constexpr char hex[] = "0123456789ABCDEF";
  std::string name = "U+";
  // Four digits up to U+FFFF, six above it, so 0x1F600 is written U+01F600.
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) name += hex[(c >> shift) & 15];
  std::string reason = "syntax error, found " + name;
  if (c == 0x201C || c == 0x201D || c == 0x201E || c == 0x2018 || c == 0x2019) {
    reason += "; JSON strings use the straight quote \"";
  } else if (c == 0xFEFF) {
    reason += " (a byte-order mark), which is only allowed at the start of the file";
  }
  return reason;
}

// Whether the text just before `offset` is the \u escape of a high surrogate
// (\uD800 to \uDBFF), which must be followed by the escape of a low one.
bool followsHighSurrogateEscape(std::string_view text, std::size_t offset) {
  if (offset < 6 || text.substr(offset - 6, 2) != "\\u") return false;
  char first = text[offset - 4];
  char second = text[offset - 3];
  return (first == 'd' || first == 'D') &&
         std::string_view("89abAB").find(second) != std::string_view::npos;
}

}  // namespace

bool isJsonBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isJsonSpace);
}

std::size_t skipJsonBlanks(std::string_view text, std::size_t offset) {
  while (offset < text.size() && isJsonSpace(text[offset])) ++offset;
  return offset;
}

namespace {

// What a syntax error at `offset` missed: worked out from the document
// before it, which the parser found well-formed so far. Empty where the
// parser's own word is better (inside a string, number or literal).
struct Expectation {
  std::string text;                                    // "expected ..."
  std::size_t trailingComma = std::string_view::npos;  // the comma before a closing bracket
};

// A small state machine over tokens, where want is what may come next. All of the text from start
// up to offset must have been accepted by the parser: the loop checks no grammar, and relies on it
// both to advance and to find open not empty at a comma or a closing bracket.
Expectation expectationAt(std::string_view text, std::size_t start, std::size_t offset) {
  enum class Want { value, valueOrClose, key, keyOrClose, colon, commaOrClose, nothing };
  std::vector<char> open;  // '{' or '[' of each open container
  Want want = Want::value;
  std::size_t lastComma = std::string_view::npos;
  std::size_t i = start;
  auto afterValue = [&] { want = open.empty() ? Want::nothing : Want::commaOrClose; };
  for (;;) {
    i = skipJsonBlanks(text, i);
    if (i >= offset) break;
    char c = text[i];
    bool comma = false;
    if (c == '{' || c == '[') {
      open.push_back(c);
      want = c == '{' ? Want::keyOrClose : Want::valueOrClose;
      ++i;
    } else if (c == '}' || c == ']') {
      // The bracket's kind needs no comparing, since a mismatched one would itself be the error at
      // offset.
      open.pop_back();
      afterValue();
      ++i;
    } else if (c == ',') {
      want = open.back() == '{' ? Want::key : Want::value;
      lastComma = i;
      comma = true;
      ++i;
    } else if (c == ':') {
      want = Want::value;
      ++i;
    } else if (c == '"') {
      // A backslash is skipped together with the byte after it, so an escaped quote does not end
      // the string. An unclosed string leaves j at or past the end, which the next test catches
      // too.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      if (j >= offset) return {};  // the error is inside the string
      bool isKey = want == Want::key || want == Want::keyOrClose;
      i = j + 1;
      if (isKey) {
        want = Want::colon;
      } else {
        afterValue();
      }
    } else {
      std::size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                                 text[j] == '-' || text[j] == '+' || text[j] == '.')) {
        ++j;
      }
      if (j >= offset) return {};  // the error is inside a number or literal
      i = j;
      afterValue();
    }
    // Kept only while the comma is the last token read, so after the loop it tells that nothing
    // but blanks stands between the comma and offset.
    if (!comma) lastComma = std::string_view::npos;
  }
  char found = offset < text.size() ? text[offset] : '\0';
  Expectation e;
  // In "[1, 2,]" the error is at offset 6, the bracket, and lastComma is 5. The text stays empty
  // here, so the caller has to look at trailingComma first.
  if ((found == '}' || found == ']') && lastComma != std::string_view::npos) {
    e.trailingComma = lastComma;
    return e;
  }
  switch (want) {
    case Want::value:
      e.text = "expected a value";
      break;
    case Want::valueOrClose:
      e.text = "expected a value or ']'";
      break;
    case Want::key:
      e.text = "expected a key in double quotes";
      break;
    case Want::keyOrClose:
      e.text = "expected a key in double quotes or '}'";
      break;
    case Want::colon:
      e.text = "expected ':' after a key";
      break;
    case Want::commaOrClose:
      // afterValue chooses commaOrClose only with a container open, so back() has an element.
      e.text = open.back() == '{' ? "expected ',' or '}' after a member"
                                  : "expected ',' or ']' after an element";
      break;
    case Want::nothing:
      break;
  }
  return e;
}

}  // namespace

Error jsonError(std::string_view path, std::string_view text, std::size_t documentStart,
                std::size_t offset, boost::json::error_code ec) {
  using boost::json::error;
  // An offset past the end would make the substr calls below throw; the end itself is allowed and
  // reads as the end of the file.
  offset = std::min(offset, text.size());
  std::string reason;
  if (ec == error::incomplete) {
    reason = "the file ends before the JSON document is complete";
  } else if (ec == error::too_deep) {
    reason = "nesting deeper than " + std::to_string(maxJsonDepth) + " levels";
  } else if (ec == error::illegal_leading_surrogate || ec == error::illegal_trailing_surrogate ||
             (ec == error::syntax && followsHighSurrogateEscape(text, offset))) {
    // A high surrogate with no low escape after it can also come as a plain syntax error, so the
    // bytes before the offset are looked at as well.
    reason = "a \\u escape holds a lone surrogate, which is no character";
  } else if (ec == error::exponent_overflow) {
    reason = "a number whose exponent is out of range";
  } else if (ec == error::extra_data) {
    reason = "text after the JSON document, found " + describeByteAt(text, offset);
  } else if (ec == error::syntax &&
             (text.substr(offset, 2) == "//" || text.substr(offset, 2) == "/*")) {
    // Tested ahead of the general syntax branch, which would only say that something else was
    // expected and '/' found.
    reason = "JSON has no comments";
  } else if (ec == error::syntax) {
    Expectation expected = expectationAt(text, documentStart, offset);
    bool nonAscii = offset < text.size() && static_cast<unsigned char>(text[offset]) >= 0x80;
    if (expected.trailingComma != std::string_view::npos) {
      // Moving the offset moves the reported line and column too: the comma may stand lines above
      // the bracket.
      offset = expected.trailingComma;
      reason = "trailing comma: JSON allows none";
    } else if (nonAscii) {
      reason = describeNonAscii(text, offset);
      // Relies on describeNonAscii beginning its reason with "syntax error" when the character is
      // well-formed; only those words are replaced. Its "invalid UTF-8" reason is kept whole.
      if (!expected.text.empty() && reason.rfind("syntax error", 0) == 0) {
        reason.replace(0, std::string_view("syntax error").size(), expected.text);
      }
    } else {
      reason = (expected.text.empty() ? std::string("syntax error") : expected.text) + ", found " +
               describeByteAt(text, offset);
    }
  } else {
    reason = ec.message() + ", found " + describeByteAt(text, offset);
  }
  Error e = errorAt(Kind::malformed, path, text, offset, reason);
  if (looksLikeUtf16(text)) return std::move(e).hint(utf16Hint);
  return e;
}

bool looksLikeUtf16(std::string_view text) {
  if (text.size() >= 2 &&
      ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    return true;
  }
  // Without a mark: ASCII text in UTF-16 has a NUL beside every byte.
  std::size_t pairs = std::min<std::size_t>(text.size() / 2, 32);
  // Fewer than four bytes prove too little. At most the first 64 bytes are looked at, and one pair
  // that does not fit rules its byte order out.
  if (pairs < 2) return false;
  // A NUL in the even places is big-endian, in the odd places little-endian.
  bool evenZero = true;
  bool oddZero = true;
  for (std::size_t i = 0; i < pairs; ++i) {
    evenZero = evenZero && text[2 * i] == '\0' && text[2 * i + 1] != '\0';
    oddZero = oddZero && text[2 * i + 1] == '\0' && text[2 * i] != '\0';
  }
  return evenZero || oddZero;
}

std::string_view jsonKindName(boost::json::kind k) {
  switch (k) {
    case boost::json::kind::object:
      return "an object";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::string:
      return "a text";
    case boost::json::kind::bool_:
      return "true or false";
    case boost::json::kind::null:
      return "null";
    // The signed, unsigned and floating-point kinds all read as one.
    default:
      return "a number";
  }
}

}  // namespace pavimero
