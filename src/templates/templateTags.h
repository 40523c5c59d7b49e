// templateTags: where the template tags of a text are, by each edition's
// rules, side by side.
//
// Edition 1 reads tags by lines. A line holding both "<pavimero-template"
// and "</pavimero-template>" is a tag line, replaced whole, line ending
// included; its attributes are read between "<pavimero-template" and the
// first ">", split at spaces and tabs, a value being what follows the first
// "=", without double quotes, or the text between single quotes. A later
// attribute of a name counts over an earlier one; names other than html and
// data are ignored. Text beside the tag, and a line that looks like a tag
// but is not one, are warned about.
//
// Edition 2 reads tags as HTML reads elements, anywhere in the text: a tag
// opens with "<pavimero-template" (any letter case) followed by white space,
// "/" or ">", has HTML attributes (names in any case; values double- or
// single-quoted or bare, character references decoded), ends at the ">"
// outside quotes, and is closed, after optional white space that goes with
// it, by "</pavimero-template>", unless it ends with "/>". A tag inside an
// HTML comment is text. A tag that never ends or is never closed, an
// attribute given twice, without a value or unknown, and a closing tag
// without its opening one stop the build at the place to blame.
//
// A condition, in edition 2, is read as a tag is: "<pavimero-if" with the
// attributes key, not and equals, closed by the nearest "</pavimero-if>"
// not closing a condition inside it; what stands between the two (text,
// tags, conditions) is kept or dropped whole. A condition with neither key
// nor not, with both, written "/>", or never closed, and a closing one
// without its opening one, stop at their places. Edition 1 copies a
// condition as text and warns at it.
//
// A scan never fails: it gives the tags it found and, in the order of the
// text, the notices (warnings, and the faults that stop a build) for the
// caller to give with the file's name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

struct TagAttribute {
  std::string name;  // edition 2: in lower case
  std::string value;
  std::size_t nameAt = 0;  // offsets into the scanned text
  std::size_t valueAt = 0;
  bool hasValue = false;
};

struct FoundTag {
  enum class Kind : char {
    include,    // <pavimero-template>
    condition,  // <pavimero-if>
    ending,     // </pavimero-if>
  };
  Kind kind = Kind::include;
  // A condition's: the index in its scan's tags of its ending, or npos when
  // it has none (a fault told at it); an ending's: of its condition.
  std::size_t match = static_cast<std::size_t>(-1);
  std::size_t at = 0;     // the '<' of the opening tag
  std::size_t begin = 0;  // the first byte the tag's expansion replaces
  std::size_t end = 0;    // one past the last
  std::size_t line = 1;   // the line of `at`, counted from 1
  std::vector<TagAttribute> attributes;

  // The attribute called `name`, or nullptr.
  const TagAttribute* find(std::string_view name) const;
};

struct TagNotice {
  std::size_t at = 0;  // where in the text it is shown
  std::string text;    // what is wrong, without the place
  bool stops = false;  // a fault that stops the build, not a warning
};

// What a scan found. Tags are in text order and never overlap; notices are
// in text order, a notice at a tag's place before the tag.
struct TagScan {
  std::vector<FoundTag> tags;
  std::vector<TagNotice> notices;
};

// The tags of a page by edition 1's rules: tag lines with an html and a data
// value, and the attributes named in `ruleNames` as they are written. A tag
// line without html or data stops, as does a value holding a NUL byte.
TagScan scanTagLines(std::string_view text, std::span<const std::string_view> ruleNames = {});

// The tag lines of a text that edition 1 copies as it is (a template, the
// template of repeated pages): a warning at each, and no tags.
TagScan scanTagLinesCopied(std::string_view text);

// The tags of a text by edition 2's rules; `known` are the attribute names a
// tag takes. Every include found has an html value, every condition a key
// or a not.
TagScan scanTags(std::string_view text, std::span<const std::string_view> known);

// What edition 1 reads from one tag line (without its line ending).
struct TemplateParameters {
  std::string templatePath;       // the html attribute's value
  std::string data;               // the data attribute's value
  bool htmlWithoutValue = false;  // the last html attribute had no "="
  bool dataWithoutValue = false;
  bool textBeside = false;  // the line holds more than white space outside the tag
  // The list's rules (sort, limit, offset, where), the last of each name,
  // with where in the line each is written.
  std::vector<TagAttribute> rules;
};
TemplateParameters getTemplateParameters(std::string_view line,
                                         std::span<const std::string_view> ruleNames = {});

// What is wrong with a line that holds "<pavimero" in any letter case, or
// "</pavimero-template>", but is no edition 1 tag line; empty for a line
// that is fine. `at` is set to the offset of the '<' the problem is at.
std::string tagLikeProblem(std::string_view line, std::size_t& at);

// `value` with the character references HTML decodes in attribute values
// that pavimero knows: &quot; &amp; &#39; &apos; &lt; &gt; and numeric ones.
std::string decodeReferences(std::string_view value);

}  // namespace pavimero
