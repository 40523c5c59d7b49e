// filters: what the filters of a placeholder do to its value.
//
// A placeholder's key may be followed by filters, each after a "|", applied
// from the left: "{{body|text|truncate:160|html}}". A filter is a name (a
// letter, then letters and digits), with an argument after ":" where it takes one: a number
// (digits, an optional "-" before, an optional "." and digits after) or a text in double quotes in
// which only \" and \\ are escaped. The filters:
//
//   html       &, <, >, " and ' written as character references
//   markdown   the value rendered from Markdown to HTML
//   toc        the contents of the value's Markdown headings (markdown.h)
//   text       HTML made plain text (htmlText.h)
//   truncate:N at most N characters (code points), "…" included: cut at the
//              last word boundary that leaves room for it, or within a word
//              longer than N, and ended by "…" when it cut
//   words      the number of words (runs of characters other than white space)
//   slug       the value as an id (slugs.h)
//   default:X  X for an empty value (or none: a key the entry lacks)
//   upper, lower  the letters in upper or lower case (unicodeText.h)
//   date:"P"   a date (dates.h) written by the pattern P
//   rfc3339, rfc822  a date as Atom and RSS write it
//
// A date filter given a value that is no date leaves it as written, and
// says so. Reading a chain says what is wrong with it and where, or that the
// text is no chain of filters at all (white space, parentheses: another
// program's template, left alone).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

enum class FilterKind : unsigned char {
  html,
  markdown,
  toc,
  text,
  truncate,
  words,
  slug,
  byDefault,
  upper,
  lower,
  date,
  rfc3339,
  rfc822,
};

struct FilterStep {
  FilterKind kind = FilterKind::html;
  std::string argument;   // a text argument, its escapes resolved; a number as written
  std::size_t count = 0;  // truncate's number
};

struct FilterChain {
  std::vector<FilterStep> steps;

  // Whether a step gives a value to an entry without the key.
  bool fillsMissing() const;
};

// How a chain of filters reads.
struct ChainReading {
  enum class Outcome { chain, problem, notFilters };
  Outcome outcome = Outcome::notFilters;
  FilterChain chain;
  // For a problem: where in the text it is, what is wrong ("truncate takes
  // a whole number"), and for a name that is no filter the name itself with
  // where it ends, and the nearest filter's name, if any.
  std::size_t at = 0;
  std::string what;
  bool unknownName = false;
  std::size_t nameEnd = 0;
  std::string_view nearest;
};

// The filters' names, in the order of FilterKind.
std::span<const std::string_view> filterNames();

// Reads `text`, the filters after a key's first "|" ("text|truncate:160").
ChainReading readFilterChain(std::string_view text);

// `value` through the filters of `chain`; `notADate` is set when a date
// filter met a value that is no date (which it left as it was).
std::string filtered(const FilterChain& chain, std::string_view value, bool& notADate);

// `text` cut to at most `count` code points as truncate cuts it.
std::string truncated(std::string_view text, std::size_t count);

// The number of words of `text`.
std::size_t wordCount(std::string_view text);

}  // namespace pavimero
