/*
 * Finds the tags in a text and reports what is wrong with those that cannot be used. Edition 1
 * works line by line: a line holding both the opening and the closing tag becomes one tag that
 * covers the whole line. Edition 2 jumps from one '<' to the next, passes over comments, and lets
 * a reader parse each tag's attributes, while a stack of open conditions pairs each ending with
 * its start. The scanners return offsets into the text along with notices, and a faulty tag leaves
 * a notice but no entry among the tags.
 */
#include "templateTags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "errors.h"
#include "nearNames.h"
#include "text.h"

namespace pavimero {

// The comparison is exact, which suits edition 2 because its reader stores names in lower case.
// The pointer leads into `attributes`, so it must not be kept past a change to that list.
const TagAttribute* FoundTag::find(std::string_view name) const {
  for (const TagAttribute& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

namespace {

constexpr std::string_view openTag = "<pavimero-template";
constexpr std::string_view closeTag = "</pavimero-template>";
constexpr std::string_view tagName = "pavimero-template";
constexpr std::string_view conditionTag = "<pavimero-if";
constexpr std::string_view conditionEnd = "</pavimero-if";
constexpr std::string_view conditionNames[] = {"key", "not", "equals"};
constexpr std::string_view conditionInEditionOne =
    "<pavimero-if> is expanded in edition 2; set \"edition\": 2 to use it";

// Changes only the ASCII letters A to Z ('A' is 65, plus 32 gives 97, 'a'), so the bytes of a
// UTF-8 character pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Whether `text` starts with "<pavimero" in any letter case: a tag of ours,
// or one meant to be.
bool startsWithOurName(std::string_view text) {
  return text.size() >= 9 && text[0] == '<' && equalIgnoringCase(text.substr(1, 8), "pavimero");
}

// The next '<' at or after `from` that may begin a tag of ours, in any
// letter case, or a closing tag; npos when there is none.
std::size_t findTagStart(std::string_view text, std::size_t from) {
  // Goes from '<' to '<' with memchr, so ordinary text between them is not compared at all. A '<'
  // that begins something else moves the search on by one byte.
  const char* data = text.data();
  while (from < text.size()) {
    const void* found = std::memchr(data + from, '<', text.size() - from);
    if (found == nullptr) return std::string_view::npos;
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::string_view rest = text.substr(i);
    if (startsWithOurName(rest) || rest.substr(0, closeTag.size()) == closeTag) return i;
    from = i + 1;
  }
  return std::string_view::npos;
}

// ---- Edition 1: tag lines ----

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// True for empty text as well, so a tag alone on its line counts as having nothing beside it.
bool isTagBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isTagSpace); }

std::string withoutQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '"') out += c;
  }
  return out;
}

// Where the attribute that starts at `pos` of `attrs` ends: at white space,
// except inside a value written in single quotes, which HTML reads whole.
std::size_t attributeEnd(std::string_view attrs, std::size_t pos) {
  // For data='my list.json' the '=' is at 4 and the closing quote at 18, so the result is 19 and
  // the space stays in the value. When no closing quote follows, the white space rule below
  // decides instead.
  std::size_t eq = pos;
  while (eq < attrs.size() && !isTagSpace(attrs[eq]) && attrs[eq] != '=') ++eq;
  if (eq + 1 < attrs.size() && attrs[eq] == '=' && attrs[eq + 1] == '\'') {
    std::size_t close = attrs.find('\'', eq + 2);
    if (close != std::string_view::npos) return close + 1;
  }
  std::size_t end = pos;
  while (end < attrs.size() && !isTagSpace(attrs[end])) ++end;
  return end;
}

// The value of an attribute written after its "=".
std::string attributeValue(std::string_view written) {
  // The length is tested so that a lone quote is not taken as both the opening and the closing
  // one. Outside single quotes, double quotes are dropped wherever they stand in the value.
  if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'') {
    return std::string(written.substr(1, written.size() - 2));
  }
  return withoutQuotes(written);
}

// What is wrong with a tag line's html or data value, or empty.
std::string tagValueProblem(std::string_view name, const std::string& value, bool withoutValue) {
  std::string n(name);
  // This has to be asked before the test for an empty value: an attribute written without '=' also
  // leaves its value empty, and would get the less exact message.
  if (withoutValue)
    return "template tag attribute " + n + " has no value (write " + n + "=\"...\")";
  if (value.empty()) return "template tag has no " + n + " attribute";
  if (value.find('\0') != std::string::npos) {
    return "template tag attribute " + n + " " + quoted(value) +
           " holds a NUL byte, which no file name can";
  }
  return {};
}

// Calls `line(lineStart, next, lineNo, line)` for each line that holds a
// '<' that may begin a tag of ours; `next` is where the following line
// starts, `line` is without its line ending.
template <typename OnLine>
void eachTagLikeLine(std::string_view text, OnLine onLine) {
  // Line feeds are counted only from the last reported line to this one, so the whole text is
  // counted at most once. With two lines before the first tag, two line feeds are found and
  // `lineNo` goes from 1 to 3.
  std::size_t counted = 0;  // line feeds before this are counted in `lineNo`
  std::size_t lineNo = 1;
  std::size_t search = 0;
  while ((search = findTagStart(text, search)) != std::string_view::npos) {
    std::size_t lineStart = text.rfind('\n', search);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find('\n', search);
    std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    std::string_view line = text.substr(
        lineStart, (lineEnd == std::string_view::npos ? text.size() : lineEnd) - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The search goes on at the following line, so a line with several tags is still reported
    // once.
    search = next;
    lineNo += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                   text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n'));
    counted = lineStart;
    onLine(lineStart, next, lineNo, line);
  }
}

// ---- Edition 2: tags as HTML reads them ----

// A character reference's code point as HTML writes it.
void appendReferenced(std::string& out, std::uint32_t c) {
  // Zero, surrogates and values beyond Unicode's last code point have no character of their own,
  // so the replacement character stands in for them. A written reference can therefore never put a
  // NUL byte into a value.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;  // as HTML does
  appendUtf8(out, c);
}

// The numeric reference at `i` (just after "&#"), appended to `out`;
// returns the offset after it, or npos when no digit follows.
std::size_t numericReference(std::string_view v, std::size_t i, std::string& out) {
  bool hex = i < v.size() && (v[i] == 'x' || v[i] == 'X');
  std::size_t p = hex ? i + 1 : i;
  std::uint32_t code = 0;
  std::size_t digits = 0;
  for (; p < v.size(); ++p) {
    char c = v[p];
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
      d = lower(c) - 'a' + 10;
    }
    if (d < 0) break;
    ++digits;
    // Once the code is past 0x10FFFF it stays as it is, so a long row of digits cannot wrap round
    // to a valid character. The largest product, 0x10FFFF * 16 + 15, still fits in 32 bits. For
    // "&#x41;" the code goes 4, then 4 * 16 + 1 = 65, which is 'A'.
    code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (digits == 0) return std::string_view::npos;
  // The semicolon is optional: "&#65 " gives 'A' and leaves the space to be read as text.
  if (p < v.size() && v[p] == ';') ++p;
  appendReferenced(out, code);
  return p;
}

// What a reader reads: an include or a condition.
struct Element {
  std::string_view open;   // "<pavimero-template"
  std::string_view shown;  // "<pavimero-template>", as messages name it
  std::span<const std::string_view> known;
  FoundTag::Kind kind;
};

// A tag being read, with the faults that stop the build.
class TagReader {
 public:
  TagReader(std::string_view text, TagScan& scan) : t_(text), scan_(scan) {}

  // Reads the tag of `element` whose '<' is at `at`; returns where scanning
  // goes on.
  std::size_t read(std::size_t at, const Element& element) {
    // Set before anything else, because `never` and `checkAttributes` take the name and the known
    // attributes from it. The element must outlive the call.
    element_ = &element;
    FoundTag tag;
    tag.kind = element.kind;
    tag.at = at;
    tag.begin = at;
    std::size_t p = at + element.open.size();
    bool selfClosing = false;
    for (;;) {
      while (p < t_.size() && isHtmlSpace(t_[p])) ++p;
      // The text ended inside the tag. `never` returns the end of the text, so scanning stops here
      // and what follows the '<' is not searched for more tags.
      if (p >= t_.size()) return never(at);
      if (t_[p] == '>') {
        ++p;
        break;
      }
      if (t_[p] == '/') {
        ++p;
        if (p < t_.size() && t_[p] == '>') {
          ++p;
          selfClosing = true;
          break;
        }
        continue;  // a stray '/' is white space to HTML
      }
      TagAttribute attribute;
      attribute.nameAt = p;
      std::size_t nameEnd = p + 1;  // a '=' that starts a name belongs to it
      while (nameEnd < t_.size() && !isHtmlSpace(t_[nameEnd]) && t_[nameEnd] != '/' &&
             t_[nameEnd] != '>' && t_[nameEnd] != '=') {
        ++nameEnd;
      }
      // Names are kept in lower case, so HTML and html are the same attribute both when looked up
      // and when checked for duplicates.
      for (std::size_t k = p; k < nameEnd; ++k) attribute.name += lower(t_[k]);
      p = nameEnd;
      std::size_t afterName = p;
      while (p < t_.size() && isHtmlSpace(t_[p])) ++p;
      if (p < t_.size() && t_[p] == '=') {
        ++p;
        while (p < t_.size() && isHtmlSpace(t_[p])) ++p;
        if (p >= t_.size()) return never(at);
        attribute.hasValue = true;
        attribute.valueAt = p;
        char quote = t_[p];
        if (quote == '"' || quote == '\'') {
          // Only the same quote ends the value, so a '>' or the other kind of quote inside it is
          // plain text: html="a>b" does not end the tag at the '>'.
          std::size_t close = t_.find(quote, p + 1);
          if (close == std::string_view::npos) return never(at);
          attribute.value = decodeReferences(t_.substr(p + 1, close - p - 1));
          attribute.valueAt = p + 1;
          p = close + 1;
        } else {
          // A '/' belongs to an unquoted value: html=card.html/> reads "card.html/" and then a
          // plain '>', so that tag is not self-closing and still needs its closing tag.
          std::size_t end = p;
          while (end < t_.size() && !isHtmlSpace(t_[end]) && t_[end] != '>') ++end;
          attribute.value = decodeReferences(t_.substr(p, end - p));
          p = end;
        }
      } else {
        p = afterName;
      }
      tag.attributes.push_back(std::move(attribute));
    }
    if (element.kind == FoundTag::Kind::condition) {
      if (selfClosing) {
        return stop(
            at, "<pavimero-if> holds what it keeps: close it with </pavimero-if>, not with />", p);
      }
    } else if (!selfClosing) {
      // Only white space may stand between an include and its closing tag. `tag.end` then lies
      // after the closing tag, so the two are replaced as one piece.
      std::size_t q = p;
      while (q < t_.size() && isHtmlSpace(t_[q])) ++q;
      std::size_t closed = closingTagEnd(q);
      if (closed == std::string_view::npos) {
        return stop(at,
                    "<pavimero-template> has no closing tag: write </pavimero-template> "
                    "after it, or end it with />",
                    p);
      }
      p = closed;
    }
    tag.end = p;
    // A tag with a fault is left out of the list, and the scan goes on after it so that later
    // faults are reported in the same pass. `scanTags` sees the rejection by the list not having
    // grown.
    if (!checkAttributes(tag)) return p;
    scan_.tags.push_back(std::move(tag));
    return p;
  }

  // Where a closing tag that starts at `q` ends, or npos when none starts there.
  std::size_t closingTagEnd(std::size_t q) const {
    constexpr std::string_view closeName = "</pavimero-template";
    if (!startsWithIgnoringCase(t_.substr(q), closeName)) return std::string_view::npos;
    std::size_t r = q + closeName.size();
    while (r < t_.size() && isHtmlSpace(t_[r])) ++r;
    return r < t_.size() && t_[r] == '>' ? r + 1 : std::string_view::npos;
  }

  // Records a fault and hands back `goOn` unchanged, which lets `read` report and leave in one
  // statement. Callers that have no use for an offset pass 0.
  std::size_t stop(std::size_t at, std::string text, std::size_t goOn) {
    scan_.notices.push_back({at, std::move(text), true});
    return goOn;
  }

 private:
  std::size_t never(std::size_t at) {
    return stop(at, std::string(element_->open) + " never ends: its '>' is missing", t_.size());
  }

  // Stops at the first fault, so a tag gives at most one notice from here. The order matters for
  // the message: an unknown name is reported as such before its value is looked at.
  bool checkAttributes(const FoundTag& tag) {
    std::span<const std::string_view> known = element_->known;
    bool condition = element_->kind == FoundTag::Kind::condition;
    for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
      const TagAttribute& a = tag.attributes[i];
      bool isKnown = std::find(known.begin(), known.end(), a.name) != known.end();
      if (!isKnown) {
        std::string text =
            "unknown attribute " + quoted(a.name) + " of " + std::string(element_->shown);
        std::size_t near = nearestName(a.name, known);
        if (near != std::string_view::npos)
          text += "; did you mean " + std::string(known[near]) + "?";
        stop(a.nameAt, std::move(text), 0);
        return false;
      }
      // Compares with earlier attributes only, so the notice points at the second of two equal
      // names.
      for (std::size_t k = 0; k < i; ++k) {
        if (tag.attributes[k].name == a.name) {
          stop(a.nameAt, "attribute " + a.name + " is given twice", 0);
          return false;
        }
      }
      if (!a.hasValue) {
        stop(a.nameAt, "attribute " + a.name + " has no value (write " + a.name + "=\"...\")", 0);
        return false;
      }
      // A condition may ask for a value that is the empty text.
      if (a.value.empty() && !(condition && a.name == "equals")) {
        stop(a.nameAt, "attribute " + a.name + " is empty", 0);
        return false;
      }
      // References cannot produce a NUL, since zero is replaced while decoding, so one found here
      // was in the file itself.
      if (a.value.find('\0') != std::string::npos) {
        stop(a.nameAt,
             "attribute " + a.name + " " + quoted(a.value) +
                 " holds a NUL byte, which no file "
                 "name can",
             0);
        return false;
      }
    }
    if (condition) {
      bool key = tag.find("key") != nullptr;
      bool no = tag.find("not") != nullptr;
      // Equal means both given or neither given, and both are faults; the value of `key` then
      // tells which message fits.
      if (key == no) {
        stop(tag.at,
             key ? "<pavimero-if> takes key or not, not both"
                 : "<pavimero-if> needs the key it asks about: key=\"KEY\" or not=\"KEY\"",
             0);
        return false;
      }
      return true;
    }
    if (tag.find("html") == nullptr) {
      stop(tag.at, "template tag has no html attribute", 0);
      return false;
    }
    return true;
  }

  std::string_view t_;
  TagScan& scan_;
  const Element* element_ = nullptr;
};

// Whether `rest` starts with the opening `open` of an element, in any
// letter case, as HTML ends a tag's name.
bool opensElement(std::string_view rest, std::string_view open) {
  // The byte after the name must end it, so "<pavimero-iffy>" is not a condition. The end of the
  // text counts too: a name cut off there is still read, and is reported as a tag that never ends.
  return startsWithIgnoringCase(rest, open) &&
         (rest.size() == open.size() || isHtmlSpace(rest[open.size()]) ||
          rest[open.size()] == '/' || rest[open.size()] == '>');
}

// Where the closing `close` ("</pavimero-if") that starts at `q` ends, or
// npos when none starts there.
std::size_t closingEnd(std::string_view t, std::size_t q, std::string_view close) {
  // After the name only white space and '>' may follow: "</pavimero-if >" closes a condition,
  // while "</pavimero-iffy>" gives npos.
  if (!startsWithIgnoringCase(t.substr(q), close)) return std::string_view::npos;
  std::size_t r = q + close.size();
  while (r < t.size() && isHtmlSpace(t[r])) ++r;
  return r < t.size() && t[r] == '>' ? r + 1 : std::string_view::npos;
}

// Where the comment whose "<!--" is at `at` ends, as HTML ends it.
std::size_t commentEnd(std::string_view text, std::size_t at) {
  // The caller must have seen "<!--" at `at`, since `substr` throws for a start beyond the end of
  // the text. A comment that is never closed takes in all the rest, so no tag is found after it.
  std::size_t p = at + 4;
  if (text.substr(p, 1) == ">") return p + 1;   // "<!-->"
  if (text.substr(p, 2) == "->") return p + 2;  // "<!--->"
  std::size_t close = text.find("-->", p);
  return close == std::string_view::npos ? text.size() : close + 3;
}

}  // namespace

TemplateParameters getTemplateParameters(std::string_view line,
                                         std::span<const std::string_view> ruleNames) {
  TemplateParameters params;
  // Edition 1 matches the tag in exact letter case. A line without it gives back the parameters at
  // their defaults.
  std::size_t open = line.find(openTag);
  if (open == std::string_view::npos) return params;
  std::size_t attrsStart = open + openTag.size();
  // The first '>' ends the tag, even within quotes. Without one, the rest of the line is read as
  // attributes.
  std::size_t gt = line.find('>', attrsStart);
  std::size_t attrsEnd = gt == std::string_view::npos ? line.size() : gt;

  std::string_view attrs = line.substr(attrsStart, attrsEnd - attrsStart);
  std::size_t pos = 0;
  while (pos < attrs.size()) {
    if (isTagSpace(attrs[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = attributeEnd(attrs, pos);
    std::string_view attribute = attrs.substr(pos, end - pos);
    pos = end;
    std::size_t eq = attribute.find('=');
    std::string_view name = attribute.substr(0, eq);
    bool bare = eq == std::string_view::npos;
    std::string value = bare ? std::string() : attributeValue(attribute.substr(eq + 1));
    // When html or data is written twice the last one counts. The value and its flag are set
    // together, so the flag always describes the value that was kept.
    if (name == "html") {
      params.templatePath = std::move(value);
      params.htmlWithoutValue = bare;
    } else if (name == "data") {
      params.data = std::move(value);
      params.dataWithoutValue = bare;
    } else if (std::find(ruleNames.begin(), ruleNames.end(), name) != ruleNames.end()) {
      // `attribute` is a view into `line`, so the distance between the pointers gives its place
      // there. The offset counts from the start of the line, and `scanTagLines` later adds where
      // the line begins.
      std::size_t at = attrsStart + (attribute.data() - attrs.data());
      auto same = std::find_if(params.rules.begin(), params.rules.end(),
                               [&](const TagAttribute& a) { return a.name == name; });
      // A rule given again replaces the earlier one and takes the later place in the order, so the
      // list holds each name at most once.
      if (same != params.rules.end()) params.rules.erase(same);
      params.rules.push_back({std::string(name), std::move(value), at, at, !bare});
    }
  }

  // Joins what stands before the tag and after its '>', then takes out one closing tag. Anything
  // left but white space is text beside the tag, and that includes text between the opening and
  // the closing tag.
  std::string outside(line.substr(0, open));
  if (gt != std::string_view::npos) outside.append(line.substr(gt + 1));
  std::size_t close = outside.find(closeTag);
  if (close != std::string::npos) outside.erase(close, closeTag.size());
  params.textBeside = !isTagBlank(outside);
  return params;
}

// Gives the message for the first thing on the line that looks like a tag of ours, and sets `at`
// to its '<' within the line. When there is none, the message is empty and `at` is npos, so test
// the message before using `at`.
std::string tagLikeProblem(std::string_view line, std::size_t& at) {
  at = std::string_view::npos;
  for (std::size_t i = line.find('<'); i != std::string_view::npos; i = line.find('<', i + 1)) {
    if (line.substr(i, closeTag.size()) == closeTag) {
      at = i;
      return "the template tag must open and close on one line";
    }
    if (!startsWithOurName(line.substr(i))) continue;
    std::string_view rest = line.substr(i + 1);
    at = i;
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && !isTagSpace(rest[nameEnd]) && rest[nameEnd] != '>' &&
           rest[nameEnd] != '/') {
      ++nameEnd;
    }
    // Asked before the general test of the name, which would otherwise offer <pavimero-template>
    // to someone who wrote a condition.
    if (equalIgnoringCase(rest.substr(0, nameEnd), "pavimero-if"))
      return std::string(conditionInEditionOne);
    // Exact letter case is wanted here, so "<Pavimero-Template" also ends up with this hint.
    if (rest.substr(0, nameEnd) != tagName) return "did you mean <pavimero-template>?";
    std::size_t gt = rest.find('>');
    if (gt != std::string_view::npos && gt > 0 && rest[gt - 1] == '/') {
      return "a template tag is not self-closing; close it with </pavimero-template>";
    }
    return "the template tag must open and close on one line";
  }
  return {};
}

TagScan scanTagLines(std::string_view text, std::span<const std::string_view> ruleNames) {
  TagScan scan;
  eachTagLikeLine(text, [&](std::size_t lineStart, std::size_t next, std::size_t lineNo,
                            std::string_view line) {
    std::size_t open = line.find(openTag);
    // Both tags must be on the line for it to be expanded. A line with only one of them, or with a
    // name merely close to ours, gets a notice and stays in the page as text.
    if (open == std::string_view::npos || line.find(closeTag) == std::string_view::npos) {
      std::size_t at = 0;
      std::string problem = tagLikeProblem(line, at);
      if (!problem.empty()) scan.notices.push_back({lineStart + at, std::move(problem), false});
      return;
    }
    std::size_t tagAt = lineStart + open;
    TemplateParameters params = getTemplateParameters(line, ruleNames);
    std::string problem = tagValueProblem("html", params.templatePath, params.htmlWithoutValue);
    if (problem.empty()) problem = tagValueProblem("data", params.data, params.dataWithoutValue);
    if (!problem.empty()) {
      scan.notices.push_back({tagAt, std::move(problem), true});
      return;
    }
    if (params.textBeside) {
      scan.notices.push_back({tagAt, "text beside the template tag is not copied to the page"});
    }
    FoundTag tag;
    tag.at = tagAt;
    // The tag covers its whole line, from the indentation to the line feed, so nothing of the line
    // remains in the runs around it.
    tag.begin = lineStart;
    tag.end = next;
    tag.line = lineNo;
    // html and data come first, ahead of the rules. Their own places were not kept, so both carry
    // the offset of the tag.
    tag.attributes.push_back({"html", std::move(params.templatePath), tagAt, tagAt, true});
    tag.attributes.push_back({"data", std::move(params.data), tagAt, tagAt, true});
    for (TagAttribute& rule : params.rules) {
      // Turns an offset in the line into one in the text: a rule at 45 in a line that starts at
      // 100 is at 145.
      rule.nameAt += lineStart;
      rule.valueAt += lineStart;
      tag.attributes.push_back(std::move(rule));
    }
    scan.tags.push_back(std::move(tag));
  });
  return scan;
}

TagScan scanTagLinesCopied(std::string_view text) {
  TagScan scan;
  eachTagLikeLine(
      text, [&](std::size_t lineStart, std::size_t, std::size_t, std::string_view line) {
        std::size_t open = line.find(openTag);
        if (open == std::string_view::npos || line.find(closeTag) == std::string_view::npos) {
          std::size_t at = 0;
          // Of the problems found, only a condition is reported; other lines that are not a
          // complete tag are copied without a word.
          if (tagLikeProblem(line, at) == conditionInEditionOne)
            scan.notices.push_back({lineStart + at, std::string(conditionInEditionOne)});
          return;
        }
        scan.notices.push_back({lineStart + open,
                                "this tag is copied as text: edition 1 expands tags only in pages; "
                                "set \"edition\": 2 to expand it"});
      });
  return scan;
}

TagScan scanTags(std::string_view text, std::span<const std::string_view> known) {
  TagScan scan;
  TagReader reader(text, scan);
  const Element include{openTag, "<pavimero-template>", known, FoundTag::Kind::include};
  const Element condition{conditionTag, "<pavimero-if>", conditionNames, FoundTag::Kind::condition};
  // Holds indexes into `scan.tags` and not pointers, because the list may move in memory as it
  // grows.
  std::vector<std::size_t> open;  // the conditions not yet closed, innermost last
  const char* data = text.data();
  std::size_t lineNo = 1;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < text.size();) {
    const void* found = std::memchr(data + i, '<', text.size() - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    // Most '<' of a page begin other elements: two bytes tell.
    char next = i + 1 < text.size() ? lower(text[i + 1]) : '\0';
    // A zero byte stands for reading past the end, and it matches none of the cases below. "<p>"
    // fails here on its third character, while "</p>" passes as a possible closing tag and is
    // ruled out by the full comparisons further down.
    char after = i + 2 < text.size() ? lower(text[i + 2]) : '\0';
    bool ours = next == 'p' && after == 'a';
    bool closing = next == '/' && after == 'p';
    if (next == '!') {
      if (text.compare(i, 4, "<!--") == 0) {
        i = commentEnd(text, i);
      } else {
        // Something like a doctype: only the '<' is passed, and the search goes on inside it.
        ++i;
      }
      continue;
    }
    if (!ours && !closing) {
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    // Adds the line feeds between the last counted place and `i`. It must run before `i` moves
    // past the tag, or those inside the tag would be added to its own line number.
    auto countLines = [&] {
      lineNo +=
          static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                              text.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
      counted = i;
    };
    const Element* element = opensElement(rest, openTag)        ? &include
                             : opensElement(rest, conditionTag) ? &condition
                                                                : nullptr;
    if (element != nullptr) {
      countLines();
      // The size before reading serves twice: growth shows that the tag was accepted, and the old
      // size is then the index of the new tag.
      std::size_t tags = scan.tags.size();
      std::size_t next = reader.read(i, *element);
      if (scan.tags.size() > tags) {
        scan.tags.back().line = lineNo;
        if (element == &condition) open.push_back(tags);
      }
      // The maximum keeps the loop moving forward whatever offset the reader returns.
      i = std::max(next, i + 1);
      continue;
    }
    if (std::size_t end = closingEnd(text, i, conditionEnd); end != std::string_view::npos) {
      if (open.empty()) {
        reader.stop(i, "</pavimero-if> closes no <pavimero-if>", 0);
      } else {
        countLines();
        FoundTag ending;
        ending.kind = FoundTag::Kind::ending;
        ending.at = i;
        ending.begin = i;
        ending.end = end;
        ending.line = lineNo;
        // The two halves of a condition point at each other by index. If the condition is tag 2
        // and one include follows as tag 3, the ending becomes tag 4: tag 2 gets match 4 and the
        // ending gets match 2. The size is read before the push, when it still equals the ending's
        // index.
        ending.match = open.back();
        scan.tags[open.back()].match = scan.tags.size();
        open.pop_back();
        scan.tags.push_back(std::move(ending));
      }
      i = end;
      continue;
    }
    // The closing tag of an include that was read properly was passed along with it, so one met
    // here stands alone.
    if (reader.closingTagEnd(i) != std::string_view::npos) {
      reader.stop(i, "</pavimero-template> closes no tag", 0);
      i += closeTag.size();
      continue;
    }
    // What reaches this line starts with our name but is no element we know, such as
    // "<pavimero-templat>". It stays in the text, and the notice does not stop the build.
    if (startsWithOurName(rest)) scan.notices.push_back({i, "did you mean <pavimero-template>?"});
    ++i;
  }
  if (!open.empty()) {
    for (std::size_t k : open) {
      scan.notices.push_back({scan.tags[k].at,
                              "<pavimero-if> is never closed: write </pavimero-if> after what it "
                              "keeps",
                              true});
    }
    // Conditions left open are known only at the end but belong to places further up. The other
    // notices were added in the order of the text, so sorting is needed only in this case.
    std::stable_sort(scan.notices.begin(), scan.notices.end(),
                     [](const TagNotice& a, const TagNotice& b) { return a.at < b.at; });
  }
  return scan;
}

// Decodes in a single pass and never reads its own output again: "&amp;lt;" becomes "&lt;" and not
// "<".
std::string decodeReferences(std::string_view value) {
  if (value.find('&') == std::string_view::npos) return std::string(value);
  // The names include their semicolon, so "&amp" without one is kept as written.
  static constexpr std::pair<std::string_view, char> named[] = {
      {"quot;", '"'}, {"amp;", '&'}, {"#39;", '\''}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    std::string_view rest = value.substr(i + 1);
    bool done = false;
    for (const auto& [name, c] : named) {
      if (rest.substr(0, name.size()) == name) {
        out += c;
        i += 1 + name.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (!rest.empty() && rest[0] == '#') {
      // The offset given is just past "&#". On npos nothing was added to `out`, so the '&' can
      // still be copied as plain text below.
      std::size_t after = numericReference(value, i + 2, out);
      if (after != std::string_view::npos) {
        i = after;
        continue;
      }
    }
    // An '&' that begins no reference is an ordinary character, as in "a&b", and only that one
    // byte is taken.
    out += value[i++];
  }
  return out;
}

}  // namespace pavimero
