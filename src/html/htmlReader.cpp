#include "htmlReader.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "text.h"

namespace pavimero {

namespace {

// The classes of the bytes that end the parts of a tag, looked up once a
// byte: white space, and what ends a tag's name, an attribute's name and a
// bare value.
// And the bytes an attribute's value reads as written: printable ASCII but
// "&", and white space but CR.
enum ByteClass : unsigned char {
  spaceByte = 1,
  endsName = 2,
  endsAttributeName = 4,
  endsBare = 8,
  asWritten = 16
};

struct ByteClasses {
  unsigned char of[256] = {};
};

constexpr ByteClasses makeByteClasses() {
  ByteClasses b;
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) {
    b.of[c] = spaceByte | endsName | endsAttributeName | endsBare;
  }
  b.of[static_cast<unsigned char>('/')] = endsName | endsAttributeName;
  b.of[static_cast<unsigned char>('>')] = endsName | endsAttributeName | endsBare;
  b.of[static_cast<unsigned char>('=')] = endsAttributeName;
  for (unsigned c = 0x20; c < 0x7F; ++c) b.of[c] |= asWritten;
  for (unsigned char c : {'\t', '\n', '\f'}) b.of[c] |= asWritten;
  b.of[static_cast<unsigned char>('&')] &= static_cast<unsigned char>(~asWritten);
  return b;
}

constexpr ByteClasses byteClasses = makeByteClasses();

bool is(char c, ByteClass k) { return (byteClasses.of[static_cast<unsigned char>(c)] & k) != 0; }
bool isSpace(char c) { return is(c, spaceByte); }
bool isAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `text` is `name` (in lower case) in any letter case.
bool isName(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower(text[i]) != name[i]) return false;
  }
  return true;
}

// What the tree builder makes of a start tag of a name, as flags: each list
// of names the rules below test a tag against is one flag, looked up once
// per tag.
enum TagFlag : unsigned {
  headTag = 1,           // a <head> keeps it
  tablePart = 2,         // a part of a table
  endsFramesetOk = 4,    // after it the page is no frameset
  breaksOut = 8,         // HTML reads it as its own inside svg and math
  headNoscriptTag = 16,  // a <noscript> of the head keeps it
  rawTextTag = 32,       // its text is not markup, to its end tag
  svgHtmlPoint = 64,     // in svg, its content is HTML
  mathTextPoint = 128,   // in math, its start tags are HTML
};

// The names the rules below tell apart one by one.
enum class TagId : unsigned char {
  other,
  annotationXml,
  body,
  br,
  caption,
  col,
  colgroup,
  font,
  form,
  frame,
  frameset,
  head,
  html,
  image,
  input,
  keygen,
  malignmark,
  math,
  mglyph,
  noframes,
  noscript,
  optgroup,
  option,
  plaintext,
  script,
  select,
  svg,
  table,
  tbody,
  td,
  templateTag,
  textarea,
  tfoot,
  th,
  thead,
  title,
  tr,
};

struct KnownTag {
  std::string_view name;
  unsigned flags;
  TagId id;
};

constexpr KnownTag knownTags[] = {
    {"annotation-xml", 0, TagId::annotationXml},
    {"applet", endsFramesetOk, TagId::other},
    {"area", endsFramesetOk, TagId::other},
    {"b", breaksOut, TagId::other},
    {"base", headTag, TagId::other},
    {"basefont", headTag | headNoscriptTag, TagId::other},
    {"bgsound", headTag | headNoscriptTag, TagId::other},
    {"big", breaksOut, TagId::other},
    {"blockquote", breaksOut, TagId::other},
    {"body", breaksOut, TagId::body},
    {"br", endsFramesetOk | breaksOut, TagId::br},
    {"button", endsFramesetOk, TagId::other},
    {"caption", tablePart, TagId::caption},
    {"center", breaksOut, TagId::other},
    {"code", breaksOut, TagId::other},
    {"col", tablePart, TagId::col},
    {"colgroup", tablePart, TagId::colgroup},
    {"dd", endsFramesetOk | breaksOut, TagId::other},
    {"desc", svgHtmlPoint, TagId::other},
    {"div", breaksOut, TagId::other},
    {"dl", breaksOut, TagId::other},
    {"dt", endsFramesetOk | breaksOut, TagId::other},
    {"em", breaksOut, TagId::other},
    {"embed", endsFramesetOk | breaksOut, TagId::other},
    {"font", 0, TagId::font},
    {"foreignobject", svgHtmlPoint, TagId::other},
    {"form", 0, TagId::form},
    {"frame", 0, TagId::frame},
    {"frameset", 0, TagId::frameset},
    {"h1", breaksOut, TagId::other},
    {"h2", breaksOut, TagId::other},
    {"h3", breaksOut, TagId::other},
    {"h4", breaksOut, TagId::other},
    {"h5", breaksOut, TagId::other},
    {"h6", breaksOut, TagId::other},
    {"head", breaksOut, TagId::head},
    {"hr", endsFramesetOk | breaksOut, TagId::other},
    {"html", 0, TagId::html},
    {"i", breaksOut, TagId::other},
    {"iframe", endsFramesetOk | rawTextTag, TagId::other},
    {"image", 0, TagId::image},
    {"img", endsFramesetOk | breaksOut, TagId::other},
    {"input", 0, TagId::input},
    {"keygen", endsFramesetOk, TagId::keygen},
    {"li", endsFramesetOk | breaksOut, TagId::other},
    {"link", headTag | headNoscriptTag, TagId::other},
    {"listing", endsFramesetOk | breaksOut, TagId::other},
    {"malignmark", 0, TagId::malignmark},
    {"marquee", endsFramesetOk, TagId::other},
    {"math", 0, TagId::math},
    {"menu", breaksOut, TagId::other},
    {"meta", headTag | headNoscriptTag | breaksOut, TagId::other},
    {"mglyph", 0, TagId::mglyph},
    {"mi", mathTextPoint, TagId::other},
    {"mn", mathTextPoint, TagId::other},
    {"mo", mathTextPoint, TagId::other},
    {"ms", mathTextPoint, TagId::other},
    {"mtext", mathTextPoint, TagId::other},
    {"nobr", breaksOut, TagId::other},
    {"noembed", rawTextTag, TagId::other},
    {"noframes", headTag | headNoscriptTag | rawTextTag, TagId::noframes},
    {"noscript", 0, TagId::noscript},
    {"object", endsFramesetOk, TagId::other},
    {"ol", breaksOut, TagId::other},
    {"optgroup", 0, TagId::optgroup},
    {"option", 0, TagId::option},
    {"p", breaksOut, TagId::other},
    {"plaintext", 0, TagId::plaintext},
    {"pre", endsFramesetOk | breaksOut, TagId::other},
    {"ruby", breaksOut, TagId::other},
    {"s", breaksOut, TagId::other},
    {"script", headTag, TagId::script},
    {"select", endsFramesetOk, TagId::select},
    {"small", breaksOut, TagId::other},
    {"span", breaksOut, TagId::other},
    {"strike", breaksOut, TagId::other},
    {"strong", breaksOut, TagId::other},
    {"style", headTag | headNoscriptTag | rawTextTag, TagId::other},
    {"sub", breaksOut, TagId::other},
    {"sup", breaksOut, TagId::other},
    {"svg", 0, TagId::svg},
    {"table", endsFramesetOk | breaksOut, TagId::table},
    {"tbody", tablePart, TagId::tbody},
    {"td", tablePart, TagId::td},
    {"template", headTag, TagId::templateTag},
    {"textarea", endsFramesetOk, TagId::textarea},
    {"tfoot", tablePart, TagId::tfoot},
    {"th", tablePart, TagId::th},
    {"thead", tablePart, TagId::thead},
    {"title", headTag | svgHtmlPoint, TagId::title},
    {"tr", tablePart, TagId::tr},
    {"tt", breaksOut, TagId::other},
    {"u", breaksOut, TagId::other},
    {"ul", breaksOut, TagId::other},
    {"var", breaksOut, TagId::other},
    {"wbr", endsFramesetOk, TagId::other},
    {"xmp", endsFramesetOk | rawTextTag, TagId::other},
};

// The known names by a hash of their bytes, in a table of open addressing
// made when the program is compiled.
constexpr std::size_t tagTableSize = 512;

constexpr std::size_t tagHash(std::string_view name) {
  auto byte = [&](std::size_t k) { return static_cast<std::size_t>(name[k]); };
  std::size_t h =
      name.size() * 7 + byte(0) * 31 + byte(name.size() - 1) * 3 + byte(name.size() / 2);
  return h & (tagTableSize - 1);
}

struct TagTable {
  unsigned char slot[tagTableSize] = {};  // 1 + the index in knownTags; 0 for none
};

constexpr TagTable makeTagTable() {
  TagTable t;
  for (std::size_t k = 0; k < std::size(knownTags); ++k) {
    std::size_t h = tagHash(knownTags[k].name);
    while (t.slot[h] != 0) h = (h + 1) & (tagTableSize - 1);
    t.slot[h] = static_cast<unsigned char>(k + 1);
  }
  return t;
}

constexpr TagTable tagTable = makeTagTable();

// What the rules know of a tag named `name` (in lower case); nullptr for a
// name they do not look at.
const KnownTag* knownTag(std::string_view name) {
  if (name.empty() || name.size() > 14) return nullptr;
  for (std::size_t h = tagHash(name);; h = (h + 1) & (tagTableSize - 1)) {
    unsigned char k = tagTable.slot[h];
    if (k == 0) return nullptr;
    if (knownTags[k - 1].name == name) return &knownTags[k - 1];
  }
}

struct Reference {
  std::string_view name;
  std::string_view value;
};

constexpr Reference references[] = {
#include "htmlReferences.inc"
};

// The longest reference name that `text` (after an "&") begins with.
const Reference* longestReference(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && run < 32 && isAlnum(text[run])) ++run;
  std::size_t most = run + (run < text.size() && text[run] == ';' ? 1 : 0);
  for (std::size_t size = most; size > 0; --size) {
    std::string_view name = text.substr(0, size);
    const Reference* found =
        std::lower_bound(std::begin(references), std::end(references), name,
                         [](const Reference& r, std::string_view n) { return r.name < n; });
    if (found != std::end(references) && found->name == name) return found;
  }
  return nullptr;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// What a numeric reference to `code` reads as: the characters of
// windows-1252 for its C1 controls, U+FFFD for none at all.
unsigned numericReference(unsigned code) {
  static constexpr unsigned c1[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) return c1[code - 0x80];
  return code;
}

// The character reference at `value[i]` ("&"), added to `out`; where it
// ends. In an attribute, a name read without ";" before "=" or a letter or
// digit is text.
std::size_t takeReference(std::string_view value, std::size_t i, bool inAttribute,
                          std::string& out) {
  std::size_t j = i + 1;
  if (j < value.size() && value[j] == '#') {
    ++j;
    bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
    if (hex) ++j;
    std::size_t digits = j;
    unsigned code = 0;
    for (; j < value.size(); ++j) {
      char c = value[j];
      int digit = c >= '0' && c <= '9'                            ? c - '0'
                  : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                  : -1;
      if (digit < 0) break;
      code = std::min<unsigned>(code * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
    }
    if (j == digits) {
      out.append(value.substr(i, j - i));
      return j;
    }
    if (j < value.size() && value[j] == ';') ++j;
    appendUtf8(out, numericReference(code));
    return j;
  }
  const Reference* reference = longestReference(value.substr(j));
  if (reference == nullptr) {
    out += '&';
    return j;
  }
  std::size_t end = j + reference->name.size();
  if (inAttribute && reference->name.back() != ';' && end < value.size() &&
      (value[end] == '=' || isAlnum(value[end]))) {
    out.append(value.substr(i, end - i));
    return end;
  }
  out.append(reference->value);
  return end;
}

// The length of the UTF-8 character at `text[i]`, a byte at or past 0x80,
// or 0 for bytes that are none (whose first is taken as one replacement).
std::size_t characterAt(std::string_view text, std::size_t i, std::size_t& invalid,
                        unsigned& code) {
  auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  unsigned b = byte(i);
  std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (b < 0xC2 || b > 0xF4) {
    invalid = 1;
    return 0;
  }
  if (b == 0xE0) low = 0xA0;
  if (b == 0xED) high = 0x9F;
  if (b == 0xF0) low = 0x90;
  if (b == 0xF4) high = 0x8F;
  code = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
      // The bytes before this one are one replacement; it is read anew.
      invalid = k;
      return 0;
    }
    code = (code << 6) | (c & 0x3F);
  }
  return length;
}

// Whether the character `code` is one the parser reads as U+FFFD: a control
// byte other than white space, or a noncharacter.
bool isForbidden(unsigned code) {
  return (code >= 0x1 && code <= 0x8) || code == 0xB || (code >= 0xE && code <= 0x1F) ||
         (code >= 0x7F && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
         (code & 0xFFFE) == 0xFFFE;
}

// Whether `text`, of the page, reads as white space alone; and whether it
// holds no more than white space and NULs.
void readsAsSpace(std::string_view text, bool& space, bool& spaceOrNul) {
  space = true;
  spaceOrNul = true;
  std::string scratch;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '\0') {
      space = false;
      ++i;
    } else if (c == '&') {
      scratch.clear();
      i = takeReference(text, i, false, scratch);
      if (!std::all_of(scratch.begin(), scratch.end(), isSpace)) {
        space = spaceOrNul = false;
        return;
      }
    } else {
      space = spaceOrNul = false;
      return;
    }
  }
}

// Where the comment whose "<!--" is at `lt` ends: after "-->" or "--!>",
// at once after "<!-->" and "<!--->", else at the end.
std::size_t htmlCommentEnd(std::string_view s, std::size_t lt) {
  std::size_t from = lt + 4;
  std::size_t n = s.size();
  if (from < n && s[from] == '>') return from + 1;
  if (s.compare(from, 2, "->") == 0) return from + 2;
  for (std::size_t k = s.find("--", from); k != std::string_view::npos; k = s.find("--", k + 1)) {
    if (k + 2 < n && s[k + 2] == '>') return k + 3;
    if (k + 3 < n && s[k + 2] == '!' && s[k + 3] == '>') return k + 4;
  }
  return n;
}

// Whether the end tag of `name` (in lower case) begins at `lt`, as ends a
// raw text.
bool isEndTagAt(std::string_view s, std::size_t lt, std::string_view name) {
  std::size_t after = lt + 2 + name.size();
  return after < s.size() && s[lt + 1] == '/' && isName(s.substr(lt + 2, name.size()), name) &&
         (isSpace(s[after]) || s[after] == '/' || s[after] == '>');
}

// Where the raw text from `from` of an element named `name` ends: at its
// end tag, or the end.
std::size_t rawTextEnd(std::string_view s, std::size_t from, std::string_view name) {
  for (std::size_t lt = s.find("</", from); lt != std::string_view::npos;
       lt = s.find("</", lt + 1)) {
    if (isEndTagAt(s, lt, name)) return lt;
  }
  return s.size();
}

// Where the text of a <script> from `from` ends, as the tokenizer reads
// it: "<!--" escapes it, in which a "<script" escapes it twice, so that
// only a "-->" or the "</script" of the escape ends that.
std::size_t scriptTextEnd(std::string_view s, std::size_t from) {
  enum class S { data, escaped, dash, dashDash, twice, twiceDash, twiceDashDash };
  std::size_t n = s.size();
  S state = S::data;
  std::size_t i = from;
  // The letters from `k` up to the byte that ends them.
  auto letters = [&](std::size_t k) {
    while (k < n && isAlpha(s[k])) ++k;
    return k;
  };
  while (i < n) {
    char c = s[i];
    switch (state) {
      case S::data: {
        std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) return n;
        if (isEndTagAt(s, lt, "script")) return lt;
        if (s.compare(lt, 4, "<!--") == 0) {
          state = S::dashDash;
          i = lt + 4;
        } else {
          i = lt + 1;
        }
        break;
      }
      case S::escaped:
      case S::dash:
      case S::dashDash:
        if (c == '-') {
          state = state == S::escaped ? S::dash : S::dashDash;
          ++i;
        } else if (c == '>' && state == S::dashDash) {
          state = S::data;
          ++i;
        } else if (c == '<') {
          if (isEndTagAt(s, i, "script")) return i;
          state = S::escaped;
          if (i + 1 < n && isAlpha(s[i + 1])) {
            std::size_t end = letters(i + 1);
            bool ends = end < n && (isSpace(s[end]) || s[end] == '/' || s[end] == '>');
            if (ends && isName(s.substr(i + 1, end - i - 1), "script")) state = S::twice;
            i = ends ? end + 1 : end;
          } else {
            ++i;
          }
        } else {
          state = S::escaped;
          ++i;
        }
        break;
      case S::twice:
      case S::twiceDash:
      case S::twiceDashDash:
        if (c == '-') {
          state = state == S::twice ? S::twiceDash : S::twiceDashDash;
          ++i;
        } else if (c == '>' && state == S::twiceDashDash) {
          state = S::data;
          ++i;
        } else if (c == '<') {
          state = S::twice;
          if (i + 2 < n && s[i + 1] == '/') {
            std::size_t end = letters(i + 2);
            bool ends = end < n && (isSpace(s[end]) || s[end] == '/' || s[end] == '>');
            if (ends && isName(s.substr(i + 2, end - i - 2), "script")) state = S::escaped;
            i = ends ? end + 1 : end;
          } else {
            ++i;
          }
        } else {
          state = S::twice;
          ++i;
        }
        break;
    }
  }
  return n;
}

// An element open in svg or math.
struct Foreign {
  std::string name;
  bool svg = false;        // else math
  bool htmlPoint = false;  // whose content is HTML: foreignObject, desc, title; HTML annotation-xml
  bool textPoint = false;  // mi, mo, mn, ms, mtext, whose start tags are HTML
};

// What the tree builder keeps track of in the page, or in the content of a
// template.
// A table open, and which of its parts are: each part's tag name, or
// "virtual" where a template's content is read as that part without one.
struct Table {
  bool real = true;          // a <table>; else a template's content of table parts
  std::string_view section;  // tbody, thead, tfoot
  std::string_view row;      // tr
  std::string_view cell;     // td, th, caption
};

constexpr std::string_view virtualPart = " ";  // no tag name has a space

struct Frame {
  bool inSelect = false;
  bool selectInTable = false;  // a table's parts end it
  std::vector<Table> tables;
  bool firstTag = false;     // a template's first start tag (not one of a head) seen
  bool columnsOnly = false;  // it was a <col>
  std::vector<Foreign> foreign;

  bool inTable() const { return !tables.empty(); }
};

class Reader {
 public:
  Reader(std::string_view html, HtmlVisitor& visitor, HtmlReading how)
      : s_(html),
        visitor_(visitor),
        wantsText_(visitor.wantsText()),
        scripting_(how.scripting),
        xml_(how.xml) {
    frames_.emplace_back();
  }

  void run() {
    std::size_t i = 0;
    std::size_t textFrom = 0;
    while (i < s_.size()) {
      const void* found = std::memchr(s_.data() + i, '<', s_.size() - i);
      if (found == nullptr) break;
      auto lt = static_cast<std::size_t>(static_cast<const char*>(found) - s_.data());
      std::size_t end = markupAt(lt, textFrom);
      if (end == 0) {
        i = lt + 1;
        continue;
      }
      if (end == std::string_view::npos) return;  // a tag cut off by the end is none
      i = end;
      if (mode_ != Mode::data) i = rawText(i);
      textFrom = i;
    }
    dataText(textFrom, s_.size());
  }

 private:
  enum class Mode { data, rcdata, rawtext, script, plaintext };
  enum class Head { before, in, inNoscript, after };

  Frame& frame() { return frames_.back(); }
  bool inTemplate() const { return frames_.size() > 1; }

  void dataText(std::size_t from, std::size_t to) {
    if (from >= to) return;
    if (wantsText_) visitor_.text(from, to - from, HtmlVisitor::Text::data);
    if (xml_) return;
    // Text other than white space ends the head, and the page's being a
    // frameset (text in a <select> does not); looked at until both are told.
    bool head = head_ != Head::after && !inTemplate();
    bool frameset = framesetOk_ && !frameset_ && !frame().inSelect;
    if (!head && !frameset) return;
    bool space = true;
    bool spaceOrNul = true;
    readsAsSpace(s_.substr(from, to - from), space, spaceOrNul);
    if (head && !space) head_ = Head::after;
    if (frameset && !spaceOrNul) framesetOk_ = false;
  }

  void textRun(std::size_t from, std::size_t to, HtmlVisitor::Text kind) {
    if (wantsText_ && from < to) visitor_.text(from, to - from, kind);
  }

  // Reads the markup that the "<" at `lt` begins, after giving the text
  // from `textFrom` before it; returns where it ends, 0 when the "<" is
  // text, npos when a tag runs to the end of the page.
  std::size_t markupAt(std::size_t lt, std::size_t textFrom) {
    std::size_t n = s_.size();
    if (lt + 1 >= n) return 0;
    char c = s_[lt + 1];
    std::size_t end = 0;
    bool comment = false;
    if (c == '!') {
      if (s_.compare(lt + 2, 2, "--") == 0) {
        end = xml_ ? after(s_.find("-->", lt + 4), 3) : htmlCommentEnd(s_, lt);
        comment = true;
      } else if (isName(s_.substr(lt + 2, 7), "doctype")) {
        end = std::min(s_.find('>', lt + 2), n - 1) + 1;
      } else if (s_.compare(lt + 2, 7, "[CDATA[") == 0 && (xml_ || !frame().foreign.empty())) {
        end = after(s_.find("]]>", lt + 9), 3);
        dataText(textFrom, lt);
        textRun(lt, end, HtmlVisitor::Text::cdata);
        return end;
      } else {
        end = std::min(s_.find('>', lt + 2), n - 1) + 1;
        comment = true;
      }
    } else if (c == '?') {
      // XML's processing instruction ends at "?>"; HTML reads a bogus comment.
      end = xml_ ? after(s_.find("?>", lt + 2), 2) : std::min(s_.find('>', lt + 1), n - 1) + 1;
      comment = true;
    } else if (c == '/') {
      if (lt + 2 >= n) return 0;
      char d = s_[lt + 2];
      if (d == '>') {
        end = lt + 3;
      } else if (!isAlpha(d)) {
        end = std::min(s_.find('>', lt + 2), n - 1) + 1;
        comment = true;
      } else {
        dataText(textFrom, lt);
        return tag(lt + 2, true);
      }
    } else if (isAlpha(c)) {
      dataText(textFrom, lt);
      return tag(lt + 1, false);
    } else {
      return 0;
    }
    dataText(textFrom, lt);
    if (comment) textRun(lt, end, HtmlVisitor::Text::comment);
    return end;
  }

  // Where what a delimiter found at `at` ends ends: past it, or at the end
  // of the page when it was not found.
  std::size_t after(std::size_t at, std::size_t delimiter) const {
    return at == std::string_view::npos ? s_.size() : at + delimiter;
  }

  bool endTagAt(std::size_t lt, std::string_view name) const { return isEndTagAt(s_, lt, name); }

  // Reads the text of the element just opened, from `from`; returns where
  // its end tag begins, or the end of the page.
  std::size_t rawText(std::size_t from) {
    Mode mode = mode_;
    mode_ = Mode::data;
    std::size_t end = mode == Mode::script      ? scriptTextEnd(s_, from)
                      : mode == Mode::plaintext ? s_.size()
                                                : rawTextEnd(s_, from, rawName_);
    textRun(from, end, mode == Mode::script ? HtmlVisitor::Text::script : HtmlVisitor::Text::data);
    return end;
  }

  struct Written {
    std::size_t nameAt, nameEnd;
    std::size_t valueAt, valueEnd;
    bool quoted, hasValue;
  };

  // Whether the name written at [at, end) is that of an attribute already
  // read in this tag.
  bool seen(std::size_t at, std::size_t end) {
    std::string_view name = s_.substr(at, end - at);
    if (written_.size() < 16) {
      for (const Written& w : written_) {
        std::string_view other = s_.substr(w.nameAt, w.nameEnd - w.nameAt);
        if (other.size() == name.size() &&
            std::equal(other.begin(), other.end(), name.begin(),
                       [](char a, char b) { return lower(a) == lower(b); })) {
          return true;
        }
      }
      return false;
    }
    // A tag of many attributes is not compared pair by pair.
    if (names_.empty()) {
      for (const Written& w : written_) names_.insert(lowered(w.nameAt, w.nameEnd));
    }
    return !names_.insert(lowered(at, end)).second;
  }

  // What the rules know of the tag being read, named `name`.
  void know(std::string_view name) {
    const KnownTag* known = knownTag(name);
    flags_ = known != nullptr ? known->flags : 0;
    id_ = known != nullptr ? known->id : TagId::other;
  }

  // The name written at [at, end) in lower case: a view of the page when
  // it is so written, else of `buffer`.
  std::string_view nameIn(std::size_t at, std::size_t end, std::string& buffer) const {
    std::string_view written = s_.substr(at, end - at);
    if (std::none_of(written.begin(), written.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || c == '\0'; })) {
      return written;
    }
    buffer = lowered(at, end);
    return buffer;
  }

  std::string lowered(std::size_t at, std::size_t end) const {
    std::string name;
    for (std::size_t i = at; i < end; ++i) {
      if (s_[i] == '\0') {
        name += replacement;
      } else {
        name += lower(s_[i]);
      }
    }
    return name;
  }

  // Reads the tag whose name begins at `at`; returns where it ends, or npos
  // when the page ends first.
  std::size_t tag(std::size_t at, bool end) {
    std::size_t n = s_.size();
    std::size_t i = at;
    while (i < n && !is(s_[i], endsName)) ++i;
    tagName_ = nameIn(at, i, nameBuffer_);
    know(tagName_);
    tagAt_ = at - (end ? 2 : 1);
    written_.clear();
    if (!names_.empty()) names_.clear();
    bool selfClosing = false;
    while (true) {
      while (i < n && isSpace(s_[i])) ++i;
      if (i >= n) return std::string_view::npos;
      if (s_[i] == '>') {
        ++i;
        break;
      }
      if (s_[i] == '/') {
        if (i + 1 < n && s_[i + 1] == '>') {
          selfClosing = true;
          i += 2;
          break;
        }
        ++i;
        continue;
      }
      // A name, its first byte whatever it is ("=" too); but a NUL there
      // is none, as gumbo reads it.
      bool afterNul = s_[i] == '\0';
      if (afterNul) ++i;
      std::size_t nameAt = i;
      if (!afterNul) ++i;
      while (i < n && !is(s_[i], endsAttributeName)) ++i;
      Written w{nameAt, i, nameAt, nameAt, false, false};
      while (i < n && isSpace(s_[i])) ++i;
      if (i < n && s_[i] == '=') {
        ++i;
        while (i < n && isSpace(s_[i])) ++i;
        if (i >= n) return std::string_view::npos;
        if (s_[i] == '"' || s_[i] == '\'') {
          std::size_t close = s_.find(s_[i], i + 1);
          if (close == std::string_view::npos) return std::string_view::npos;
          w = {nameAt, w.nameEnd, i + 1, close, true, true};
          i = close + 1;
        } else if (s_[i] != '>') {
          std::size_t from = i;
          while (i < n && !is(s_[i], endsBare)) ++i;
          if (i >= n) return std::string_view::npos;
          w = {nameAt, w.nameEnd, from, i, false, true};
        }
      }
      if (!end && !seen(w.nameAt, w.nameEnd)) written_.push_back(w);
    }
    if (end) {
      endTag();
    } else {
      startTag(selfClosing);
    }
    return i;
  }

  // The attributes of the tag just read, for the visitor: names in lower
  // case, and of a foreign element's, xlink:href as href.
  std::span<const HtmlAttribute> attributes(bool foreign) {
    attributes_.clear();
    lowered_.clear();
    std::size_t size = 0;
    for (const Written& w : written_) size += 3 * (w.nameEnd - w.nameAt);
    lowered_.reserve(size);
    for (const Written& w : written_) {
      std::string_view name = s_.substr(w.nameAt, w.nameEnd - w.nameAt);
      bool plain = std::none_of(name.begin(), name.end(),
                                [](char c) { return (c >= 'A' && c <= 'Z') || c == '\0'; });
      if (!plain) {
        std::size_t from = lowered_.size();
        lowered_ += lowered(w.nameAt, w.nameEnd);
        name = std::string_view(lowered_).substr(from);
      }
      if (foreign && name == "xlink:href") name = "href";
      attributes_.push_back({name, s_.substr(w.valueAt, w.valueEnd - w.valueAt),
                             w.hasValue ? w.valueAt : w.nameAt, w.quoted, w.hasValue});
    }
    return attributes_;
  }

  void keep(bool foreign = false) { visitor_.startTag(tagAt_, tagName_, attributes(foreign)); }

  // A second <html> or <body> adds to the first the attributes it lacks.
  void merge(std::unordered_set<std::string>& had) {
    std::span<const HtmlAttribute> all = attributes(false);
    std::vector<HtmlAttribute> added;
    for (const HtmlAttribute& a : all) {
      if (had.insert(std::string(a.name)).second) added.push_back(a);
    }
    visitor_.startTag(tagAt_, tagName_, added);
  }

  std::string_view valueOf(std::string_view name) {
    for (const Written& w : written_) {
      if (isName(s_.substr(w.nameAt, w.nameEnd - w.nameAt), name)) {
        return htmlValue(s_.substr(w.valueAt, w.valueEnd - w.valueAt), scratch_);
      }
    }
    return {};
  }

  bool has(std::string_view name) {
    return std::any_of(written_.begin(), written_.end(), [&](const Written& w) {
      return isName(s_.substr(w.nameAt, w.nameEnd - w.nameAt), name);
    });
  }

  Foreign foreignElement(bool svg) {
    Foreign f{std::string(tagName_), svg, false, false};
    if (svg) {
      f.htmlPoint = (flags_ & svgHtmlPoint) != 0;
    } else {
      f.textPoint = (flags_ & mathTextPoint) != 0;
      std::string_view encoding = valueOf("encoding");
      f.htmlPoint = id_ == TagId::annotationXml &&
                    (isName(encoding, "text/html") || isName(encoding, "application/xhtml+xml"));
    }
    return f;
  }

  void startTag(bool selfClosing) {
    if (xml_) {
      // Every element is kept; one written "<x/>" holds nothing.
      keep();
      if (id_ == TagId::templateTag && !selfClosing) frames_.emplace_back();
      return;
    }
    std::vector<Foreign>& foreign = frame().foreign;
    if (!foreign.empty()) {
      const Foreign& top = foreign.back();
      bool html = top.htmlPoint ||
                  (top.textPoint && id_ != TagId::mglyph && id_ != TagId::malignmark) ||
                  (!top.svg && top.name == "annotation-xml" && id_ == TagId::svg);
      if (!html) {
        if ((flags_ & breaksOut) == 0 &&
            !(id_ == TagId::font && (has("color") || has("face") || has("size")))) {
          keep(true);
          if (!selfClosing) foreign.push_back(foreignElement(top.svg));
          return;
        }
        while (!foreign.empty() && !foreign.back().htmlPoint && !foreign.back().textPoint) {
          foreign.pop_back();
        }
      }
    }
    htmlStartTag(selfClosing);
  }

  void htmlStartTag(bool selfClosing) {
    std::string_view name = tagName_;
    Frame& f = frame();
    if (frameset_) {
      // A frameset took the page: its frames alone are kept.
      if (id_ == TagId::frameset || id_ == TagId::frame) keep();
      if (id_ == TagId::noframes) {
        keep();
        openRawText(Mode::rawtext);
      }
      if (id_ == TagId::html) merge(htmlNames_);
      return;
    }
    if (f.inSelect) {
      if (id_ == TagId::option || id_ == TagId::optgroup) {
        keep();
        return;
      }
      if (id_ == TagId::select) {  // read as its end
        f.inSelect = false;
        return;
      }
      if (id_ == TagId::script) {
        keep();
        openRawText(Mode::script);
        return;
      }
      if (id_ == TagId::templateTag) {
        keep();
        frames_.emplace_back();
        return;
      }
      if (id_ == TagId::html) {
        if (!inTemplate()) merge(htmlNames_);
        return;
      }
      bool leaves = id_ == TagId::input || id_ == TagId::keygen || id_ == TagId::textarea ||
                    (f.selectInTable &&
                     (id_ == TagId::table ||
                      ((flags_ & tablePart) != 0 && id_ != TagId::col && id_ != TagId::colgroup)));
      if (!leaves) return;
      f.inSelect = false;
    }
    if (inTemplate() && !f.firstTag && (flags_ & headTag) == 0) {
      // A template's content begun with a part of a table is read as that
      // part's, though no table holds it; any other tag, <html> too, makes
      // it body.
      f.firstTag = true;
      f.columnsOnly = id_ == TagId::col;
      if ((flags_ & tablePart) != 0) {
        Table content{false, {}, {}, {}};
        if (id_ == TagId::tr) content.section = virtualPart;
        if (id_ == TagId::td || id_ == TagId::th) content.section = content.row = virtualPart;
        f.tables.push_back(content);
      }
    }
    // A template's content begun with a <col> keeps only columns.
    if (f.columnsOnly && id_ != TagId::col && id_ != TagId::templateTag) return;
    if (id_ == TagId::html) {
      if (!inTemplate()) merge(htmlNames_);
      return;
    }
    if (id_ == TagId::head) {
      if (head_ == Head::before && !inTemplate()) {
        keep();
        head_ = Head::in;
      }
      return;
    }
    if (!inTemplate()) {
      if (head_ == Head::before) head_ = Head::in;
      if (head_ == Head::inNoscript) {
        if (id_ == TagId::noscript) return;
        if ((flags_ & headNoscriptTag) == 0) {
          head_ = Head::in;
        }
      }
      if (head_ == Head::in) {
        if (id_ == TagId::noscript) {
          keep();
          // With scripts it holds text, and the head goes on after it.
          if (scripting_) {
            openRawText(Mode::rawtext);
          } else {
            head_ = Head::inNoscript;
          }
          return;
        }
        if ((flags_ & headTag) == 0) head_ = Head::after;
      }
    }
    if (id_ == TagId::body) {
      if (!inTemplate()) {
        merge(bodyNames_);
        framesetOk_ = false;
      }
      return;
    }
    if (id_ == TagId::frameset) {
      if (!inTemplate() && framesetOk_) {
        keep();
        frameset_ = true;
      }
      return;
    }
    if (id_ == TagId::form) {
      if (formOpen_ && !inTemplate()) return;
      if (!inTemplate()) formOpen_ = true;
    }
    if (id_ == TagId::frame || ((flags_ & tablePart) != 0 && !f.inTable())) return;
    if (id_ == TagId::table && !tableStarts(f)) return;
    if (id_ == TagId::image) {
      tagName_ = "img";
      know(tagName_);
    }
    name = tagName_;
    if (framesetOk_ && ((flags_ & endsFramesetOk) != 0 ||
                        (id_ == TagId::input && !isName(valueOf("type"), "hidden")))) {
      framesetOk_ = false;
    }
    bool root = id_ == TagId::svg || id_ == TagId::math;
    keep(root);
    if (root && !selfClosing)
      f.foreign.push_back({std::string(tagName_), id_ == TagId::svg, false, false});
    if (f.inTable() && (flags_ & tablePart) != 0) startTablePart(f.tables.back(), name);
    if (id_ == TagId::select) {
      f.inSelect = true;
      f.selectInTable = f.inTable();
    }
    if (id_ == TagId::templateTag) frames_.emplace_back();
    if (id_ == TagId::script) openRawText(Mode::script);
    if ((flags_ & rawTextTag) != 0 || (scripting_ && id_ == TagId::noscript)) {
      openRawText(Mode::rawtext);
    }
    if (id_ == TagId::textarea || id_ == TagId::title) openRawText(Mode::rcdata);
    if (id_ == TagId::plaintext) openRawText(Mode::plaintext);
  }

  // Whether a <table> starts one: in a cell or caption it is in it,
  // elsewhere in a table it takes the table's place, and in a template's
  // content of table parts it is none.
  static bool tableStarts(Frame& f) {
    if (f.inTable() && f.tables.back().cell.empty()) {
      if (!f.tables.back().real) return false;
      f.tables.pop_back();
    }
    f.tables.push_back({});
    return true;
  }

  // A part of the table `t` starts: each ends the cell or caption open,
  // and those below it, and opens those above it that it needs.
  static void startTablePart(Table& t, std::string_view name) {
    t.cell = {};
    if (name == "caption" || name == "colgroup" || name == "col") {
      t.section = t.row = {};
      if (name == "caption") t.cell = "caption";
    } else if (name == "tbody" || name == "thead" || name == "tfoot") {
      t.section = name == "tbody" ? "tbody" : name == "thead" ? "thead" : "tfoot";
      t.row = {};
    } else {
      if (t.section.empty()) t.section = "tbody";
      if (name == "tr" || t.row.empty()) t.row = t.row == virtualPart ? virtualPart : "tr";
      if (name != "tr") t.cell = name == "td" ? "td" : "th";
    }
  }

  // Whether an end tag of a table or one of its parts ends one that is
  // open, and so ends it.
  static bool endTableTag(Frame& f, std::string_view name) {
    if (!f.inTable()) return false;
    Table& t = f.tables.back();
    if (name == "table") {
      if (!t.real) return false;
      f.tables.pop_back();
      return true;
    }
    if (!t.cell.empty() && t.cell == name) {
      t.cell = {};
    } else if (!t.row.empty() && t.row == name) {
      t.row = t.cell = {};
    } else if (!t.section.empty() && t.section == name) {
      t.section = t.row = t.cell = {};
    } else {
      return false;
    }
    return true;
  }

  void openRawText(Mode mode) {
    mode_ = mode;
    rawName_ = tagName_;
  }

  void endTag() {
    std::string_view name = tagName_;
    visitor_.endTag(tagAt_, name, inTemplate());
    if (xml_) {
      if (id_ == TagId::templateTag && inTemplate()) frames_.pop_back();
      return;
    }
    std::vector<Foreign>& foreign = frame().foreign;
    if (!foreign.empty()) {
      // A foreign element of the name ends with those opened in it; one of
      // no open element ends them all, as it ends an element of HTML that
      // holds them, but inside an integration point it is its HTML's.
      std::size_t k = foreign.size();
      while (k > 0 && foreign[k - 1].name != name) --k;
      if (k > 0) {
        foreign.resize(k - 1);
        return;
      }
      if (!foreign.back().htmlPoint && !foreign.back().textPoint) foreign.clear();
    }
    if (id_ == TagId::templateTag) {
      if (inTemplate()) {
        frames_.pop_back();
        // A select the template was in is one in a table only where a
        // table holds it.
        Frame& back = frames_.back();
        back.selectInTable = !back.tables.empty() && back.tables.back().real;
      }
      return;
    }
    if (frameset_) return;
    Frame& f = frame();
    if (f.inSelect) {
      // </select> ends it, and so does the end of a part of the table it is in.
      if (id_ == TagId::select || (f.selectInTable && endTableTag(f, name))) f.inSelect = false;
      return;
    }
    if (f.inTable()) (void)endTableTag(f, name);
    if (inTemplate()) return;
    if (id_ == TagId::form) formOpen_ = false;
    if (head_ == Head::inNoscript) {
      if (id_ == TagId::noscript) head_ = Head::in;
      if (id_ == TagId::br) head_ = Head::after;
    } else if (id_ == TagId::head || id_ == TagId::body || id_ == TagId::html || id_ == TagId::br) {
      head_ = Head::after;
    }
  }

  std::string_view s_;
  HtmlVisitor& visitor_;
  bool wantsText_;
  bool scripting_;
  bool xml_;
  Mode mode_ = Mode::data;
  std::string rawName_;
  std::vector<Frame> frames_;
  Head head_ = Head::before;
  bool framesetOk_ = true;
  bool frameset_ = false;
  bool formOpen_ = false;
  std::unordered_set<std::string> htmlNames_;
  std::unordered_set<std::string> bodyNames_;
  // The tag being read.
  std::size_t tagAt_ = 0;
  std::string_view tagName_;  // in the page, or in nameBuffer_
  std::string nameBuffer_;
  unsigned flags_ = 0;  // of its name, as knownTag tells them
  TagId id_ = TagId::other;
  std::vector<Written> written_;
  std::unordered_set<std::string> names_;
  std::vector<HtmlAttribute> attributes_;
  std::string lowered_;
  std::string scratch_;
};

}  // namespace

void readHtml(std::string_view html, HtmlVisitor& visitor, HtmlReading how) {
  Reader(html, visitor, how).run();
}

namespace {

// `value` as the browser reads it, its references decoded as in an
// attribute or as in text.
std::string_view asRead(std::string_view value, std::string& scratch, bool inAttribute) {
  bool plain = std::all_of(value.begin(), value.end(), [](char c) { return is(c, asWritten); });
  if (plain) return value;
  scratch.clear();
  for (std::size_t i = 0; i < value.size();) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c == '&') {
      i = takeReference(value, i, inAttribute, scratch);
    } else if (c == '\r') {
      scratch += '\n';
      i += i + 1 < value.size() && value[i + 1] == '\n' ? 2 : 1;
    } else if (c == 0 || (c < 0x80 && isForbidden(c))) {
      scratch += replacement;
      ++i;
    } else if (c < 0x80) {
      scratch += static_cast<char>(c);
      ++i;
    } else {
      std::size_t invalid = 0;
      unsigned code = 0;
      std::size_t length = characterAt(value, i, invalid, code);
      if (length == 0 || isForbidden(code)) {
        scratch += replacement;
        i += length == 0 ? invalid : length;
      } else {
        scratch.append(value.substr(i, length));
        i += length;
      }
    }
  }
  return scratch;
}

}  // namespace

std::string_view htmlValue(std::string_view value, std::string& scratch) {
  return asRead(value, scratch, true);
}

std::string_view textAsRead(std::string_view text, std::string& scratch) {
  return asRead(text, scratch, false);
}

}  // namespace pavimero
