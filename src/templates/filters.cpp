/*
 * Reads the text after a placeholder's key into a FilterChain and runs values through it.
 * readFilterChain goes over the text twice: first to decide whether it has the shape of a chain at
 * all, then to look up names and read arguments, stopping at the first problem. filtered hands
 * each step's result to the next, so the order of the steps matters. A new filter needs its place
 * in FilterKind and in names, its argument in takes, and its case in filtered.
 */
#include "filters.h"

#include <algorithm>
#include <charconv>

#include "dates.h"
#include "htmlText.h"
#include "markdown.h"
#include "nearNames.h"
#include "slugs.h"
#include "text.h"
#include "unicodeText.h"

namespace pavimero {

namespace {

// By FilterKind.
constexpr std::string_view names[] = {"html",  "markdown", "toc",     "text",  "truncate",
                                      "words", "slug",     "default", "upper", "lower",
                                      "date",  "rfc3339",  "rfc822"};

// What argument each filter takes.
enum class Takes { nothing, wholeNumber, textOrNumber, text };

Takes takes(FilterKind kind) {
  switch (kind) {
    case FilterKind::truncate:
      return Takes::wholeNumber;
    case FilterKind::byDefault:
      return Takes::textOrNumber;
    case FilterKind::date:
      return Takes::text;
    default:
      // A kind not listed above falls here, and readArgument then refuses any argument for it.
      return Takes::nothing;
  }
}

std::string takesText(std::string_view name, Takes what) {
  std::string n(name);
  switch (what) {
    case Takes::wholeNumber:
      return n + " takes a whole number";
    case Takes::textOrNumber:
      return n + " takes a text in double quotes or a number";
    case Takes::text:
      return n + " takes a pattern in double quotes, " + n + ":\"%Y-%m-%d\"";
    case Takes::nothing:
      break;
  }
  return n + " takes no argument";
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the filter name that begins at `from` ends: a letter, then letters
// and digits; `from` itself where none begins.
std::size_t nameEndAt(std::string_view text, std::size_t from, std::size_t end) {
  // The end is tested first, so an empty segment reads no character.
  if (from == end || !isLetter(text[from])) return from;
  std::size_t at = from + 1;
  while (at < end && (isLetter(text[at]) || isDigit(text[at]))) ++at;
  return at;
}

// Digits are needed on both sides of a dot: "-1.5" is a number, while "-", ".5", "5." and "1.2.3"
// are not.
bool isNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t dot = text.find('.');
  auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), isDigit);
  };
  if (dot == std::string_view::npos) return digits(text);
  return digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

// Where the segment that begins at `from` ends: at the next "|" outside
// double quotes, or at the end.
std::size_t segmentEnd(std::string_view text, std::size_t from) {
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    // Skips the escaped character, so that \" does not close the quotes. In default:"a|b"|html the
    // first "|" is therefore part of the argument.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '|' && !quoted) {
      return i;
    }
  }
  return text.size();
}

// Reads the argument `raw` (at `at` of the chain's text) of the filter
// `step`; false with `reading`'s problem set when it is not one it takes.
bool readArgument(std::string_view name, std::string_view raw, std::size_t at, FilterStep& step,
                  ChainReading& reading) {
  Takes what = takes(step.kind);
  // Returns false so that a caller can record the problem and leave in one statement.
  auto problem = [&](std::size_t where, std::string text) {
    reading.outcome = ChainReading::Outcome::problem;
    reading.at = where;
    reading.what = std::move(text);
    return false;
  };
  // Reached whenever a ":" follows the name, so "html:" is a problem even with nothing after it.
  if (what == Takes::nothing) return problem(at, takesText(name, what));
  if (!raw.empty() && raw[0] == '"') {
    std::string text;
    std::size_t i = 1;
    for (; i < raw.size() && raw[i] != '"'; ++i) {
      if (raw[i] == '\\') {
        if (i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
          text += raw[++i];
          continue;
        }
        return problem(at + i, "only \\\" and \\\\ are escaped in a quoted argument");
      }
      text += raw[i];
    }
    // `i` is at the closing quote, or at raw.size() if there is none. Only a quote that is the
    // last character passes: for "ab" in its quotes, i is 3 and the size 4. An unclosed text and
    // one with more after the quote both fail.
    if (i + 1 != raw.size() || what == Takes::wholeNumber)
      return problem(at, takesText(name, what));
    step.argument = std::move(text);
    return true;
  }
  // An empty argument, as in "default:", is no number and ends here too.
  if (!isNumber(raw) || what == Takes::text) return problem(at, takesText(name, what));
  if (what == Takes::wholeNumber) {
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), step.count);
    // isNumber lets "-3" and "1.5" through. An unsigned from_chars refuses the sign, stops at the
    // dot short of the end, and reports a number too large for count.
    if (ec != std::errc() || end != raw.data() + raw.size())
      return problem(at, takesText(name, what));
  }
  step.argument = raw;
  return true;
}

}  // namespace

bool FilterChain::fillsMissing() const {
  // Any default step counts, wherever it stands and even if its argument is empty.
  return std::any_of(steps.begin(), steps.end(),
                     [](const FilterStep& s) { return s.kind == FilterKind::byDefault; });
}

std::span<const std::string_view> filterNames() { return names; }

ChainReading readFilterChain(std::string_view text) {
  ChainReading reading;
  // First whether it is a chain at all: each segment a name of letters,
  // alone or before ":".
  for (std::size_t from = 0;; from = segmentEnd(text, from) + 1) {
    std::size_t end = segmentEnd(text, from);
    std::size_t name = nameEndAt(text, from, end);
    // Returns with the outcome still notFilters. The whole text is looked at before any name is,
    // so "nosuch|a b" is no chain, not an unknown filter. An empty text and a trailing "|" end
    // here as well, since no name begins there.
    if (name == from || (name < end && text[name] != ':')) return reading;
    if (end == text.size()) break;
  }
  for (std::size_t from = 0;; from = segmentEnd(text, from) + 1) {
    std::size_t end = segmentEnd(text, from);
    std::size_t nameEnd = nameEndAt(text, from, end);
    std::string_view name = text.substr(from, nameEnd - from);
    const std::string_view* known = std::find(std::begin(names), std::end(names), name);
    if (known == std::end(names)) {
      reading.outcome = ChainReading::Outcome::problem;
      reading.at = from;
      reading.nameEnd = nameEnd;
      reading.unknownName = true;
      std::size_t near = nearestName(name, names);
      // A view into the constant table of names, so it stays valid after `text` is gone.
      if (near != std::string_view::npos) reading.nearest = names[near];
      reading.what = "unknown filter " + std::string(name);
      return reading;
    }
    FilterStep step;
    // The place in names is the value of the kind, so the table and FilterKind must keep the same
    // order.
    step.kind = static_cast<FilterKind>(known - std::begin(names));
    if (nameEnd < end) {
      if (!readArgument(name, text.substr(nameEnd + 1, end - nameEnd - 1), nameEnd + 1, step,
                        reading)) {
        return reading;
      }
    } else if (takes(step.kind) != Takes::nothing) {
      reading.outcome = ChainReading::Outcome::problem;
      reading.at = from;
      reading.what = takesText(name, takes(step.kind));
      return reading;
    }
    // A later problem leaves the steps read so far in the chain, so a caller must look at the
    // outcome before using it.
    reading.chain.steps.push_back(std::move(step));
    if (end == text.size()) break;
  }
  reading.outcome = ChainReading::Outcome::chain;
  return reading;
}

// Lengths are counted in code points but cuts are byte offsets. For "hello world" and 8, room is
// 7, within "world"; the search back finds the space at 5, and the result is "hello…".
std::string truncated(std::string_view text, std::size_t count) {
  // The offset after `count - 1` code points: what is left room for "…".
  std::size_t points = 0;
  std::size_t room = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Taken before decoding, so room always falls between two code points and never inside a
    // sequence.
    if (points + 1 == count) room = at;
    decodeUtf8(text, at);
    ++points;
    // One code point over the limit proves that the text is too long; the rest need not be
    // decoded.
    if (points > count) break;
  }
  if (points <= count) return std::string(text);
  // Even "…" alone would be over a limit of 0, and room was never set.
  if (count == 0) return {};
  // Cut at the last white space up to `room`, or at `room` within a word
  // that has none before it.
  std::size_t cut = room;
  // There is a character at room, since the text goes on past the limit. If it is white space, a
  // word ends just there and is kept whole.
  if (!isHtmlSpace(text[room])) {
    std::size_t space = room;
    while (space > 0 && !isHtmlSpace(text[space - 1])) --space;
    if (space > 0) cut = space - 1;
  }
  while (cut > 0 && isHtmlSpace(text[cut - 1])) --cut;
  // Only white space came before the word, or room is 0. " abcdefgh" cut to 5 gives " abc…", and a
  // limit of 1 gives "…" alone.
  if (cut == 0) cut = room;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

std::size_t wordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    bool space = isHtmlSpace(c);
    // Counts a word at its first byte. Only HTML's white space parts words, so two words joined by
    // a no-break space count as one.
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// notADate is only ever set to true here, so the caller must clear it before the call.
std::string filtered(const FilterChain& chain, std::string_view value, bool& notADate) {
  std::string v(value);
  for (const FilterStep& step : chain.steps) {
    switch (step.kind) {
      case FilterKind::html:
        // Steps after this one see the references as plain text: "html|upper" turns "&" into
        // "&AMP;".
        v = escapedHtml(v);
        break;
      case FilterKind::markdown:
        v = renderedMarkdown(v);
        break;
      case FilterKind::toc:
        // Takes the value as Markdown source, so after a markdown step it would be given HTML.
        v = renderMarkdown(v).toc;
        break;
      case FilterKind::text:
        v = plainText(v);
        break;
      case FilterKind::truncate:
        v = truncated(v, step.count);
        break;
      case FilterKind::words:
        v = std::to_string(wordCount(v));
        break;
      case FilterKind::slug:
        v = slugOf(v);
        break;
      case FilterKind::byDefault:
        // Looks at the value as it stands at this step. After a date filter it can fill in for an
        // empty date; before one, its argument is itself read as a date.
        if (v.empty()) v = step.argument;
        break;
      case FilterKind::upper:
        v = upperCase(v);
        break;
      case FilterKind::lower:
        v = lowerCase(v);
        break;
      case FilterKind::date:
      case FilterKind::rfc3339:
      case FilterKind::rfc822: {
        std::optional<Date> date = parseDate(v);
        if (!date) {
          // An empty value is no mistake, only an absent date, so it passes without setting the
          // flag. Either way the value goes on unchanged to the next step.
          if (!v.empty()) notADate = true;
          break;
        }
        v = step.kind == FilterKind::date      ? formatDate(*date, step.argument)
            : step.kind == FilterKind::rfc3339 ? rfc3339(*date)
                                               : rfc822(*date);
        break;
      }
    }
  }
  return v;
}

}  // namespace pavimero
