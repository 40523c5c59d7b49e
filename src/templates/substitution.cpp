/*
 * Fills the placeholders of templates from entries and site values, and warns of those that
 * nothing fills. prepareTemplate finds where placeholders may begin, makePlan settles through
 * codeOf what fills them for one list of keys, and appendFilled measures and then writes the copy
 * by that plan. The caller keeps the plan, which is made anew when the template, the keys, the
 * site values or the treatment of lacking keys change. Marks are filled along with the braces or
 * in a second pass over the filled copy. The two warning functions read the text themselves and
 * share keyAndFilters and readFilterChain with the filling.
 */
#include "substitution.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <set>

#include "entryLists.h"
#include "filters.h"
#include "markdown.h"
#include "nearNames.h"
#include "pageValues.h"
#include "places.h"
#include "text.h"

namespace pavimero {

namespace {

// The marks, in the order of PreparedTemplate::Mark after braces.
constexpr std::string_view markTexts[] = {"[[i]]", "[[n]]", "[[count]]"};

// A plan's codes for what is no entry's field.
constexpr int none = -1;
constexpr int byMark = -2;   // -2, -3, -4: index, number, count
constexpr int missing = -6;  // a key the entry lacks, filled with the empty text
constexpr int bySite = -10;  // -10 - k: site value k

// Stored for each opening in FillPlan::filter. html, markdown and toc standing alone on a key that
// exists have values of their own and need no FilterChain; chained covers other filters, longer
// chains, and filters on a key that is lacking.
enum Filter : char {
  asWritten = 0,
  htmlFilter = 1,
  markdownFilter = 2,
  tocFilter = 3,
  chained = 4,
};

// The filters, by the suffix a placeholder's key ends with.
constexpr std::pair<std::string_view, Filter> filters[] = {
    {"|html", htmlFilter}, {"|markdown", markdownFilter}, {"|toc", tocFilter}};

std::string_view suffixOf(Filter filter) {
  for (const auto& [suffix, f] : filters) {
    if (f == filter) return suffix;
  }
  return {};
}

// Braces around a name with other characters, such as "{{#if x}}", are left as written unless a
// key of exactly that spelling exists.
bool isPlaceholderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A placeholder's text split into its name and its filters ("title|html"
// gives "title" and "html"; "title" gives no filter).
struct Named {
  std::string_view name;
  std::string_view filter;
  // Tells "title|" from "title": the filter is empty in both, but the first has a bar, reads as no
  // filters of ours, and stays in the text as written.
  bool hasFilter = false;
};

// One such key, in the entry or among the site values, sends the whole plan through longestMatch,
// because the key may run past the first "}}" that prepareTemplate noted for an opening.
bool hasClosingBrace(DataEntry entry) {
  for (const DataField& f : entry) {
    if (f.key.find('}') != std::string_view::npos) return true;
  }
  return false;
}

// The field whose placeholder "{{" + key + suffix + "}}" starts at `at`, the
// longest one if several do. Only keys holding '}' can end anywhere but at
// the first "}}" after "{{".
const DataField* longestMatch(std::string_view t, std::size_t at, DataEntry entry,
                              std::string_view suffix) {
  // With the keys "a" and "a}}b", the text "{{a}}b}}" matches both. The longer one wins, so no
  // "b}}" is left behind in the copy.
  const DataField* best = nullptr;
  std::string_view rest = t.substr(at + 2);
  for (const DataField& f : entry) {
    std::size_t length = f.key.size() + suffix.size();
    if (rest.size() < length + 2) continue;
    if (best != nullptr && f.key.size() <= best->key.size()) continue;
    if (rest.compare(0, f.key.size(), f.key) == 0 &&
        rest.compare(f.key.size(), suffix.size(), suffix) == 0 &&
        rest.compare(length, 2, "}}") == 0) {
      best = &f;
    }
  }
  return best;
}

// Must agree byte for byte with putEscaped, which writes into the room measured here: "a&b" counts
// 3 + 4 = 7, for "a&amp;b".
std::size_t escapedSize(std::string_view value) {
  std::size_t size = value.size();
  for (char c : value) size += htmlEscapeOf(c).empty() ? 0 : htmlEscapeOf(c).size() - 1;
  return size;
}

// Copies `bytes` to `p` with the HTML characters escaped, and moves past them.
void putEscaped(char*& p, std::string_view bytes) {
  for (char c : bytes) {
    std::string_view escaped = htmlEscapeOf(c);
    if (escaped.empty()) {
      *p++ = c;
    } else {
      std::memcpy(p, escaped.data(), escaped.size());
      p += escaped.size();
    }
  }
}

// Copies `bytes` to `p` and moves past them; an empty value may have no data.
void putBytes(char*& p, std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(p, bytes.data(), bytes.size());
  p += bytes.size();
}

// Order counts as well as content, because a plan holds positions in the entry and not names. The
// same keys in another order would put one key's value in another's place.
bool sameKeys(const std::vector<std::string>& keys, DataEntry entry) {
  if (keys.size() != entry.size()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != entry[i].key) return false;
  }
  return true;
}

// A placeholder's key and filters, once its exact text is no key: the
// longest part before a "|" that `isKey` takes, or else the part before
// the first "|".
Named keyAndFilters(std::string_view inner, const std::function<bool(std::string_view)>& isKey) {
  // A key may itself hold a "|", so the bars are tried from the last: "a|b|html" asks for "a|b",
  // then for "a", and if neither is a key splits into "a" and "b|html". The stop at bar 0 is
  // needed, since bar - 1 would wrap to npos and rfind would begin at the end again, without end.
  for (std::size_t bar = inner.rfind('|'); bar != std::string_view::npos;
       bar = bar == 0 ? std::string_view::npos : inner.rfind('|', bar - 1)) {
    if (isKey(inner.substr(0, bar))) return {inner.substr(0, bar), inner.substr(bar + 1), true};
  }
  std::size_t bar = inner.find('|');
  if (bar == std::string_view::npos) return {inner, {}, false};
  return {inner.substr(0, bar), inner.substr(bar + 1), true};
}

// The code of what fills the braces opening at `opening` when no exact key
// nor single html or markdown filter does: a key through a chain of filters
// (into `chain`), or a key the entry lacks, filled with the empty text where
// `missingEmpty` says so or a filter gives a value to none.
int chainedCodeOf(std::string_view t, const PreparedTemplate::Opening& opening, DataEntry entry,
                  DataEntry site, bool missingEmpty, Filter& filter, FilterChain& chain) {
  // codeOf may have left the kind of the last suffix it tried here, and makePlan would store that
  // for an opening it does not fill.
  filter = asWritten;
  if (opening.keyEnd == std::string_view::npos) return none;
  std::string_view inner = t.substr(opening.at + 2, opening.keyEnd - opening.at - 2);
  const DataField* field = nullptr;
  const DataField* siteField = nullptr;
  // The look-up leaves its result in field and siteField. A refused part leaves both null, so
  // afterwards they hold the accepted key or nothing. A text without a bar is not looked up here,
  // as codeOf has already tried it whole.
  Named named = keyAndFilters(inner, [&](std::string_view key) {
    field = findField(entry, key);
    siteField = field == nullptr ? findField(site, key) : nullptr;
    return field != nullptr || siteField != nullptr;
  });
  bool found = field != nullptr || siteField != nullptr;
  if (!found && !isPlaceholderName(named.name)) return none;
  // Without a filter the key is known to be lacking by now. A "site." name stays as written even
  // where lacking keys are filled with the empty text, so a misspelt site value remains visible in
  // the output.
  if (!named.hasFilter) {
    bool site = named.name.rfind("site.", 0) == 0;
    return !found && missingEmpty && !site ? missing : none;
  }
  ChainReading reading = readFilterChain(named.filter);
  // A chain that cannot be read leaves the braces in the output; checkFilters works out the
  // message for it.
  if (reading.outcome != ChainReading::Outcome::chain) return none;
  if (!found) {
    bool site = named.name.rfind("site.", 0) == 0;
    // A chain that gives a value to none fills a lacking key in either mode, a "site." name too.
    // Other chains need missingEmpty, and leave a lacking "site." name as written.
    if (!reading.chain.fillsMissing() && (site || !missingEmpty)) return none;
  }
  chain = std::move(reading.chain);
  filter = chained;
  // One int says both where the value comes from and which it is: 3 is field 3 of the entry, -13
  // is site value 3, as -10 - 3.
  if (field != nullptr) return static_cast<int>(field - entry.data());
  if (siteField != nullptr) return bySite - static_cast<int>(siteField - site.data());
  return missing;
}

// The code of what fills the braces opening at `opening`, and its filter.
// An entry's exact key wins, then a site value's, then a filter over either.
int codeOf(std::string_view t, const PreparedTemplate::Opening& opening, DataEntry entry,
           DataEntry site, bool slow, bool missingEmpty, Filter& filter, FilterChain& chain) {
  filter = asWritten;
  auto fieldCode = [&](const DataField* field) { return static_cast<int>(field - entry.data()); };
  auto siteCode = [&](const DataField* field) {
    return bySite - static_cast<int>(field - site.data());
  };
  // longestMatch compares keys with the text after "{{" and does not look at keyEnd, so keys that
  // hold "}}" are found. The order of preference is that of the quick way below: exact keys first,
  // the entry before the site values, then the same for each filter.
  if (slow) {
    if (const DataField* f = longestMatch(t, opening.at, entry, {})) return fieldCode(f);
    if (const DataField* f = longestMatch(t, opening.at, site, {})) return siteCode(f);
    for (const auto& [suffix, kind] : filters) {
      filter = kind;
      if (const DataField* f = longestMatch(t, opening.at, entry, suffix)) return fieldCode(f);
      if (const DataField* f = longestMatch(t, opening.at, site, suffix)) return siteCode(f);
    }
    return chainedCodeOf(t, opening, entry, site, missingEmpty, filter, chain);
  }
  if (opening.keyEnd == std::string_view::npos) return none;
  std::string_view key = t.substr(opening.at + 2, opening.keyEnd - opening.at - 2);
  if (const DataField* f = findField(entry, key)) return fieldCode(f);
  if (const DataField* f = findField(site, key)) return siteCode(f);
  // A single html, markdown or toc is settled here, so "{{title|html}}" can be escaped during the
  // copy without a string of its own. In "{{a|upper|html}}" the base "a|upper" is usually no key,
  // and chainedCodeOf then reads the whole chain from the start.
  for (const auto& [suffix, kind] : filters) {
    if (key.size() < suffix.size() || key.substr(key.size() - suffix.size()) != suffix) continue;
    std::string_view base = key.substr(0, key.size() - suffix.size());
    filter = kind;
    if (const DataField* f = findField(entry, base)) return fieldCode(f);
    if (const DataField* f = findField(site, base)) return siteCode(f);
  }
  return chainedCodeOf(t, opening, entry, site, missingEmpty, filter, chain);
}

// Sets the plan afresh, so nothing of an earlier template or key list remains. The keys are copied
// as strings, since later entries are compared with them when this entry may be gone. The caller
// sets siteStamp afterwards.
void makePlan(const PreparedTemplate& prepared, FillPlan& plan, DataEntry entry, DataEntry site,
              bool missingEmpty) {
  std::string_view t = prepared.text;
  plan.madeFor = &prepared;
  plan.site = site.data();
  plan.missingEmpty = missingEmpty;
  plan.keys.clear();
  for (const DataField& f : entry) plan.keys.emplace_back(f.key);
  plan.fieldOf.assign(prepared.openings.size(), none);
  plan.filter.assign(prepared.openings.size(), asWritten);
  plan.chains.clear();
  plan.chainOf.clear();
  plan.computed = false;
  bool slow = hasClosingBrace(entry) || hasClosingBrace(site);
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    const PreparedTemplate::Opening& opening = prepared.openings[i];
    if (opening.mark != PreparedTemplate::Mark::braces) {
      // Marks count from 1 in Mark, so they become -2, -3 and -4, which pieceOf turns back into 0,
      // 1 and 2 for the texts and digits of the marks.
      plan.fieldOf[i] = byMark - (static_cast<int>(opening.mark) - 1);
      continue;
    }
    Filter filter = asWritten;
    FilterChain chain;
    plan.fieldOf[i] = codeOf(t, opening, entry, site, slow, missingEmpty, filter, chain);
    plan.filter[i] = filter;
    plan.computed =
        plan.computed || filter == markdownFilter || filter == tocFilter || filter == chained;
    if (filter == chained) {
      // Sized at the first chain; later calls find the size right and change nothing. An element
      // of chainOf has a meaning just where the opening's filter is chained.
      plan.chainOf.resize(prepared.openings.size());
      plan.chainOf[i] = static_cast<std::uint32_t>(plan.chains.size());
      plan.chains.push_back(std::move(chain));
    }
  }
}

// The digits of `n`, in `digits`.
std::string_view decimal(std::size_t n, char (&digits)[24]) {
  // The 20 digits of the largest 64-bit number fit in 24 bytes. The view points into digits, which
  // must outlive it.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  return {digits, static_cast<std::size_t>(end - digits)};
}

// What one opening of a plan puts in the copy, and how many bytes of the
// template it takes the place of.
struct Piece {
  // Points into the entry, a site value, the digits of a mark or a computed string, and is not yet
  // escaped; escaped asks for that during the copy.
  std::string_view value;
  bool escaped = false;
  std::size_t replaces = 0;
};

}  // namespace

PreparedTemplate prepareTemplate(std::string_view templateContent, bool marks) {
  PreparedTemplate prepared{templateContent, {}};
  std::string_view t = templateContent;
  std::size_t close = std::string_view::npos;
  // Walk backwards so that each "{{" learns the first "}}" after its key start.
  for (std::size_t i = t.size(); i-- > 0;) {
    // Going down through the text, close holds the nearest "}}" to the right, or npos. "{{{a}}"
    // gives two openings, at 0 with the key "{a" and at 1 with "a"; appendFilled takes the first
    // that fills and skips an opening that it covers.
    if (i + 1 < t.size() && t[i] == '}' && t[i + 1] == '}') close = i;
    if (i + 1 < t.size() && t[i] == '{' && t[i + 1] == '{') {
      // `close` cannot start at i or i + 1, which hold '{'.
      prepared.openings.push_back({i, close});
    }
  }
  std::reverse(prepared.openings.begin(), prepared.openings.end());
  if (!marks || t.find("[[") == std::string_view::npos) return prepared;
  std::vector<PreparedTemplate::Opening> merged;
  merged.reserve(prepared.openings.size());
  auto brace = prepared.openings.begin();
  // Merges the marks into the openings by position, an order appendFilled relies on when it
  // compares them with its cursor. A "[[" that begins no mark moves the search on by one byte, so
  // the mark in "[[[i]]" is found at 1.
  for (std::size_t at = t.find("[["); at != std::string_view::npos; at = t.find("[[", at + 1)) {
    for (std::size_t m = 0; m < std::size(markTexts); ++m) {
      if (t.compare(at, markTexts[m].size(), markTexts[m]) != 0) continue;
      for (; brace != prepared.openings.end() && brace->at < at; ++brace) merged.push_back(*brace);
      merged.push_back({at, std::string_view::npos, static_cast<PreparedTemplate::Mark>(m + 1)});
      at += markTexts[m].size() - 1;
      break;
    }
  }
  merged.insert(merged.end(), brace, prepared.openings.end());
  prepared.openings = std::move(merged);
  return prepared;
}

void appendFilled(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                  DataEntry entry, const FillExtras& extras, std::vector<FillPiece>* pieces) {
  // With a stamp, site values at different addresses share a plan when their stamps agree; without
  // one, the address stands for the list. Values are read from extras.site at each fill, not from
  // the plan, so a kept plan still gives the present ones.
  bool otherSite = extras.siteStamp != 0 ? plan.siteStamp != extras.siteStamp
                                         : plan.site != extras.site.data() || plan.siteStamp != 0;
  // The template is known by its address, so prepared must stay unchanged as long as a plan made
  // for it is in use.
  if (plan.madeFor != &prepared || otherSite || plan.missingEmpty != extras.missingEmpty ||
      plan.fieldOf.size() != prepared.openings.size() || !sameKeys(plan.keys, entry)) {
    makePlan(prepared, plan, entry, extras.site, extras.missingEmpty);
    plan.siteStamp = extras.siteStamp;
  }
  const std::vector<int>& fieldOf = plan.fieldOf;
  std::string_view t = prepared.text;
  char digits[3][24];
  std::string_view marks[3] = {decimal(extras.index, digits[0]),
                               decimal(extras.index + 1, digits[1]),
                               decimal(extras.count, digits[2])};
  std::vector<std::string> computed;  // Markdown rendered, values filtered, by opening
  // Sized before the strings are written, because pieces point into them and a vector that grew
  // would move them.
  if (plan.computed) computed.resize(prepared.openings.size());
  // False leaves the opening's bytes in the copy as they are. The marks, codes -2 to -4, are
  // filled where positioned is set, and keepIndex holds back [[i]] while [[n]] and [[count]] are
  // still filled.
  auto fills = [&](std::size_t i) {
    int code = fieldOf[i];
    if (code == none) return false;
    bool mark = code <= byMark && code > byMark - 3;
    return !mark || (extras.positioned && !(extras.keepIndex && code == byMark));
  };
  // Takes the codes of fields and site values, not those of marks or missing, which would give a
  // wrong position. For -13 it reads site value -10 + 13 = 3.
  auto fieldAt = [&](int code) -> const DataField& {
    return code >= 0 ? entry[static_cast<std::size_t>(code)]
                     : extras.site[static_cast<std::size_t>(bySite - code)];
  };
  auto pieceOf = [&](std::size_t i) {
    int code = fieldOf[i];
    auto filter = static_cast<Filter>(plan.filter[i]);
    const PreparedTemplate::Opening& opening = prepared.openings[i];
    // Tested before missing, since a chain may fill a lacking key: the code is then missing, but
    // the text to write is in computed.
    if (filter == chained) return Piece{computed[i], false, opening.keyEnd + 2 - opening.at};
    if (code == missing) return Piece{{}, false, opening.keyEnd + 2 - opening.at};
    if (code <= byMark && code > byMark - 3) {
      auto m = static_cast<std::size_t>(byMark - code);
      return Piece{marks[m], false, markTexts[m].size()};
    }
    const DataField& field = fieldAt(code);
    // Counted from the key and not from keyEnd, as a key with '}' may end further on.
    // "{{title|html}}" takes 5 + 4 + 5 = 14 bytes.
    std::size_t replaces = field.key.size() + 4 + suffixOf(filter).size();
    if (filter == markdownFilter || filter == tocFilter) return Piece{computed[i], false, replaces};
    return Piece{field.value, filter == htmlFilter, replaces};
  };
  // First the size of the filled copy, so that it is made in one piece.
  std::size_t size = t.size();
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    // Passes over an opening inside bytes already replaced. The second loop makes the same test
    // with the same cursor and must go on doing so: if the two chose different openings, the
    // writing would not match the room measured here.
    if (at < cursor || !fills(i)) continue;
    if (plan.filter[i] == markdownFilter || plan.filter[i] == tocFilter) {
      const DataField& field = fieldAt(fieldOf[i]);
      computed[i] = plan.filter[i] == tocFilter ? renderMarkdown(field.value).toc
                                                : renderedMarkdown(field.value);
    } else if (plan.filter[i] == chained) {
      int code = fieldOf[i];
      const DataField* field = code == missing ? nullptr : &fieldAt(code);
      bool notADate = false;
      computed[i] = filtered(plan.chains[plan.chainOf[i]],
                             field != nullptr ? field->value : std::string_view(), notADate);
      // Told in this first pass alone, so once for each fill. A site value or a lacking key is
      // told without a field.
      if (notADate && extras.notDates != nullptr)
        extras.notDates->push_back({at, code >= 0 ? field : nullptr});
    }
    Piece piece = pieceOf(i);
    cursor = at + piece.replaces;
    // Replaced spans do not overlap, so the subtraction cannot go below zero. "Hi {{n}}!" with
    // "Al" for n gives 9 - 5 + 2 = 6 bytes, for "Hi Al!".
    size = size - piece.replaces + (piece.escaped ? escapedSize(piece.value) : piece.value.size());
  }
  std::size_t start = out.size();
  // From here on the copy is written through p into bytes that exist already. Resizing may move
  // the text of out, so neither the template nor the values may point into out.
  out.resize(start + size);
  char* p = out.data() + start;
  cursor = 0;
  for (std::size_t i = 0; i < prepared.openings.size(); ++i) {
    std::size_t at = prepared.openings[i].at;
    if (at < cursor || !fills(i)) continue;
    // Only pieces that hold bytes are told: a template of many fills that
    // come to nothing would tell more pieces than its copies hold bytes.
    if (pieces != nullptr && at > cursor)
      pieces->push_back({static_cast<std::size_t>(p - out.data()), cursor});
    putBytes(p, t.substr(cursor, at - cursor));
    Piece piece = pieceOf(i);
    if (pieces != nullptr && !piece.value.empty()) {
      // The piece names the field its bytes come from where that is one of the entry's own; site
      // values, marks and lacking keys are told without one.
      int code = fieldOf[i];
      const DataField* field = code >= 0 ? &entry[static_cast<std::size_t>(code)] : nullptr;
      pieces->push_back({static_cast<std::size_t>(p - out.data()), at, field});
    }
    if (piece.escaped) {
      putEscaped(p, piece.value);
    } else {
      putBytes(p, piece.value);
    }
    cursor = at + piece.replaces;
  }
  if (pieces != nullptr && cursor < t.size())
    pieces->push_back({static_cast<std::size_t>(p - out.data()), cursor});
  putBytes(p, t.substr(cursor));
}

// The marks are looked for in the filled copy, so a "[[n]]" that came in with a value is replaced
// too. scratch is lent by the caller and cleared here, and must not be the same string as out.
void appendFilledThenIndexed(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                             DataEntry entry, const FillExtras& extras, std::string& scratch,
                             std::vector<FillPiece>* pieces) {
  scratch.clear();
  // Pieces before this one belong to earlier copies and are already in their final places. The new
  // ones are counted from the start of scratch until movePieces sets them right.
  std::size_t first = pieces != nullptr ? pieces->size() : 0;
  appendFilled(scratch, prepared, plan, entry, extras, pieces);
  std::size_t base = out.size();
  // Each piece moves by what the marks before it changed in length.
  std::size_t next = first;
  std::ptrdiff_t shift = 0;
  // Called with the position of a mark before that mark changes shift, so a piece that begins at
  // the mark moves by the earlier marks alone. With a base of 100, a piece at 20 behind one
  // "[[count]]" written as "12" lands at 100 + 20 - 7 = 113.
  auto movePieces = [&](std::size_t upTo) {
    for (; pieces != nullptr && next < pieces->size() && (*pieces)[next].outAt <= upTo; ++next) {
      (*pieces)[next].outAt = static_cast<std::size_t>(
          static_cast<std::ptrdiff_t>(base + (*pieces)[next].outAt) + shift);
    }
  };
  char digits[3][24];
  std::string_view marks[3] = {decimal(extras.index, digits[0]),
                               decimal(extras.index + 1, digits[1]),
                               decimal(extras.count, digits[2])};
  std::size_t from = 0;
  for (std::size_t at = scratch.find("[["); at != std::string::npos; at = scratch.find("[[", at)) {
    std::size_t m = 0;
    while (m < std::size(markTexts) &&
           scratch.compare(at, markTexts[m].size(), markTexts[m]) != 0) {
      ++m;
    }
    if (m == std::size(markTexts)) {
      ++at;
      continue;
    }
    movePieces(at);
    out.append(scratch, from, at - from);
    out.append(marks[m]);
    from = at + markTexts[m].size();
    shift += static_cast<std::ptrdiff_t>(marks[m].size()) -
             static_cast<std::ptrdiff_t>(markTexts[m].size());
    at = from;
  }
  // Pieces behind the last mark take the final shift; without any mark, they move by base alone.
  movePieces(scratch.size());
  out.append(scratch, from);
}

// The marks are found before the text is filled, so a "[[i]]" inside a value stays as it is.
// Whether the marks of the text itself are filled depends on extras.positioned.
std::string filledInOnePass(std::string_view text, DataEntry entry, const FillExtras& extras) {
  std::string out;
  out.reserve(text.size());
  PreparedTemplate prepared = prepareTemplate(text, true);
  FillPlan plan;
  appendFilled(out, prepared, plan, entry, extras);
  return out;
}

std::string generateFromTemplateAndData(std::string_view templateContent,
                                        const DataEntries& entries) {
  TextOut out;
  appendGenerated(out, templateContent, entries);
  return std::move(out.text);
}

void appendGenerated(TextOut& textOut, std::string_view templateContent,
                     const DataEntries& entries) {
  PreparedTemplate prepared = prepareTemplate(templateContent);
  // One plan and one scratch string serve the whole loop. appendFilled makes the plan anew at an
  // entry whose keys differ from those of the entry before.
  FillPlan plan;
  std::string copy;
  FillExtras extras;
  extras.count = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    extras.index = i;
    appendFilledThenIndexed(textOut.text, prepared, plan, entries[i], extras, copy);
    textOut.drainIfLarge();
    // A failed output ends the loop, and the entries after this one are not filled.
    if (textOut.failed()) return;
  }
}

namespace {

bool anyEntryHas(const DataEntries& entries, std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (findField(entries[i], key) != nullptr) return true;
  }
  return false;
}

// Every key of any entry, in ascending byte order.
std::vector<std::string> allKeys(const DataEntries& entries) {
  std::set<std::string_view> keys;
  DataEntry previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DataEntry entry = entries[i];
    // An entry with the same keys as the one before adds nothing to the set, so its insertions are
    // skipped. The set holds views into the entries, and the strings are made on return.
    bool same = entry.size() == previous.size();
    for (std::size_t k = 0; same && k < entry.size(); ++k) same = entry[k].key == previous[k].key;
    if (!same) {
      for (const DataField& f : entry) keys.insert(f.key);
    }
    previous = entry;
  }
  return {keys.begin(), keys.end()};
}

// What the filters of the placeholder `inner`, read as `named`, say.
struct FilterCheck {
  bool ours = true;           // no filters, or filters as pavimero writes them
  bool fillsMissing = false;  // a filter gives a value to an entry without the key
  std::string message;        // what is wrong with them, or empty
  std::size_t at = 0;         // where, from the placeholder's "{{"
  Kind kind = Kind::malformed;
};

FilterCheck checkFilters(std::string_view inner, const Named& named) {
  FilterCheck check;
  if (!named.hasFilter) return check;
  ChainReading reading = readFilterChain(named.filter);
  // named.filter must be a view into inner for this difference to hold. In
  // "{{title|truncate:ten}}" it is 6, and with the 9 that the reading gives, check.at becomes 2 +
  // 6 + 9 = 17, the "t" of "ten".
  auto filterAt = static_cast<std::size_t>(named.filter.data() - inner.data());
  switch (reading.outcome) {
    case ChainReading::Outcome::notFilters:
      // Not an error: the braces may belong to another program, and both callers then give no
      // warning about the filters.
      check.ours = false;
      return check;
    case ChainReading::Outcome::chain:
      check.fillsMissing = reading.chain.fillsMissing();
      return check;
    case ChainReading::Outcome::problem:
      break;
  }
  std::string whole = "{{" + std::string(inner) + "}}";
  if (!reading.unknownName) {
    check.message = whole + ": " + reading.what;
    check.at = 2 + filterAt + reading.at;
    return check;
  }
  check.kind = Kind::unknownName;
  std::string_view name = named.filter.substr(reading.at, reading.nameEnd - reading.at);
  check.message = whole + " has an unknown filter " + quoted(name);
  if (!reading.nearest.empty()) {
    // Replaces the unknown name alone and keeps what stands around it: "title|text|htlm|upper" is
    // offered as "{{title|text|html|upper}}". check.at stays 0 here, so the warning points at the
    // "{{".
    check.message += "; did you mean {{" + std::string(inner.substr(0, filterAt + reading.at)) +
                     std::string(reading.nearest) +
                     std::string(inner.substr(filterAt + reading.nameEnd)) + "}}?";
  }
  return check;
}

// What a placeholder of `name` says when some entries (not the drafts left
// out) lack the key: how many, the first, and the nearest of its keys; empty
// when none lacks it.
std::string missingInSome(std::string_view inner, std::string_view name, std::string_view dataPath,
                          const DataEntries& entries, bool draftsLeftOut) {
  std::size_t lacking = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (draftsLeftOut && isDraft(entries[i])) continue;
    // An entry that has the whole text as a key, such as "a|html", is filled by that key and does
    // not lack the placeholder.
    if (findField(entries[i], name) != nullptr || findField(entries[i], inner) != nullptr) continue;
    if (lacking++ == 0) first = i;
  }
  if (lacking == 0) return {};
  std::string message = "{{" + std::string(inner) + "}}: " + std::to_string(lacking) +
                        (lacking == 1 ? " entry has" : " entries have") + " no " + quoted(name) +
                        ", the first ";
  message += entries.fromMarkdown
                 ? entries.files[first]
                 : "entry " + std::to_string(first) + " of " + std::string(dataPath);
  // The hint looks through the keys of the first lacking entry alone, where a misspelt form of the
  // name would stand.
  std::vector<std::string> keys;
  for (const DataField& f : entries[first]) keys.emplace_back(f.key);
  std::size_t near = nearestName(name, keys);
  if (near != std::string_view::npos) message += "; did you mean " + quoted(keys[near]) + "?";
  return message;
}

}  // namespace

Error warnUnmatchedPlaceholders(std::string_view templatePath, std::string_view templateText,
                                std::string_view dataPath, const DataEntries& entries,
                                Diagnostics& diagnostics, DataEntry site, bool missingFilledEmpty,
                                bool draftsLeftOut) {
  bool anyKeys = false;
  for (std::size_t i = 0; i < entries.size() && !anyKeys; ++i) anyKeys = !entries[i].empty();
  // With no key in the data there is nothing to hold the placeholders against, and each plain name
  // would be told as unknown.
  if (!anyKeys) return {};
  std::set<std::string_view> seen;
  std::vector<Error> warnings;
  std::vector<Error> siteWarnings;  // whatever the data file, once per template
  auto placed = [&](Kind kind, std::size_t at, const std::string& message) {
    return errorAt(kind, templatePath, templateText, at, message);
  };
  std::vector<std::string> keys;  // worked out at the first warning that needs them
  std::vector<std::string> siteKeys;
  for (const DataField& f : site) siteKeys.emplace_back(f.key);
  auto known = [&](std::string_view key) {
    return anyEntryHas(entries, key) || findField(site, key) != nullptr;
  };
  for (std::size_t at = templateText.find("{{"); at != std::string_view::npos;
       at = templateText.find("{{", at + 2)) {
    std::size_t close = templateText.find("}}", at + 2);
    // No "}}" follows this "{{", so none follows a later one either.
    if (close == std::string_view::npos) break;
    std::string_view inner = templateText.substr(at + 2, close - at - 2);
    // A text used again is told once, at its first place. The filters are part of the text, so
    // "{{a}}" and "{{a|html}}" are looked at separately.
    if (!seen.insert(inner).second) continue;
    Named named = keyAndFilters(inner, known);
    std::string_view name = named.name;
    std::string message;
    Kind kind = Kind::unknownName;
    FilterCheck check = checkFilters(inner, named);
    if (isPlaceholderName(name) && check.ours) {
      // Page values differ from page to page and cannot be judged here, but a wrong filter on one
      // of them is still told.
      if (isPageValueName(name) && check.message.empty()) continue;
      if (known(inner)) {
        // An entry's own key "a|html" fills as it is; others may lack it.
        if (!missingFilledEmpty || findField(site, inner) != nullptr) continue;
        message = missingInSome(inner, inner, dataPath, entries, draftsLeftOut);
        if (message.empty()) continue;
        warnings.push_back(placed(Kind::missingValue, at, message));
        continue;
      }
      if (!check.message.empty()) {
        // A malformed argument is the template's mistake, whatever fills it.
        Error warning = placed(check.kind, at + check.at, check.message);
        (check.kind == Kind::unknownName ? warnings : siteWarnings).push_back(std::move(warning));
        continue;
      }
      // The chain gives a value where the key is lacking, so neither an unknown name nor a lacking
      // entry is worth a warning.
      if (check.fillsMissing) continue;
      std::string suffix = named.hasFilter ? "|" + std::string(named.filter) : "";
      if (known(name)) {
        // A key that some entries have is looked into further just where lacking ones are filled
        // with the empty text. A site value of the same name stands in for it, so no entry goes
        // without.
        if (!missingFilledEmpty || findField(site, name) != nullptr) continue;
        message = missingInSome(inner, name, dataPath, entries, draftsLeftOut);
        if (message.empty()) continue;
        kind = Kind::missingValue;
      } else if (name.rfind("site.", 0) == 0) {
        message = "{{" + std::string(inner) + "}} names no site value";
        std::size_t near = nearestName(name, siteKeys);
        if (near != std::string_view::npos) {
          message += "; did you mean {{" + siteKeys[near] + suffix + "}}?";
        }
        siteWarnings.push_back(placed(Kind::unknownName, at, message));
        continue;
      } else {
        message = "{{" + std::string(inner) + "}} matches no key of " + std::string(dataPath);
        if (keys.empty()) keys = allKeys(entries);
        std::size_t near = nearestName(name, keys);
        if (near != std::string_view::npos)
          message += "; did you mean {{" + keys[near] + suffix + "}}?";
      }
    } else {
      std::size_t first = inner.find_first_not_of(" \t");
      std::size_t last = inner.find_last_not_of(" \t");
      // Here the name or the filters are not ours. Texts with blanks at an end go on, if a known
      // key stands between the blanks: "{{ title }}" is told as "{{title}}", while "{{ item.x }}"
      // without such a key is left to another program.
      if (first == std::string_view::npos || (first == 0 && last + 1 == inner.size())) continue;
      std::string_view trimmed = inner.substr(first, last + 1 - first);
      Named inside = keyAndFilters(trimmed, known);
      if (!isPlaceholderName(inside.name) || !known(inside.name)) continue;
      message = "placeholders are written without spaces: {{" + std::string(trimmed) + "}}";
      kind = Kind::malformed;
    }
    warnings.push_back(placed(kind, at, message));
  }
  // All of one pair's warnings go as one, given by the first page that uses it.
  std::string key = "placeholders ";
  // The zero bytes keep the parts of the key apart, so two paths cannot run together into the key
  // of another pair. The site warnings leave out the data path, as they do not depend on the data.
  key.append(templatePath);
  Error e = diagnostics.warnOnce(key + '\0' + "site", siteWarnings);
  if (!e.empty()) return e;
  key += '\0';
  key.append(dataPath);
  return diagnostics.warnOnce(key, warnings);
}

// A page has no entry to fill from, so site values and page values are what its placeholders can
// name. Warnings are given one by one as they are found, and the first error that comes back from
// diagnostics ends the search.
Error warnPagePlaceholders(std::string_view pagePath, std::string_view pageText,
                           Diagnostics& diagnostics, DataEntry site) {
  std::vector<std::string> siteKeys;
  for (const DataField& f : site) siteKeys.emplace_back(f.key);
  std::set<std::string_view> seen;
  for (std::size_t at = pageText.find("{{"); at != std::string_view::npos;
       at = pageText.find("{{", at + 2)) {
    std::size_t close = pageText.find("}}", at + 2);
    if (close == std::string_view::npos) break;
    std::string_view inner = pageText.substr(at + 2, close - at - 2);
    if (findField(site, inner) != nullptr || !seen.insert(inner).second) continue;
    Named named =
        keyAndFilters(inner, [&](std::string_view key) { return findField(site, key) != nullptr; });
    FilterCheck check = checkFilters(inner, named);
    if (!isPlaceholderName(named.name) || !check.ours) continue;
    if (!check.message.empty()) {
      Error e =
          diagnostics.warn(errorAt(check.kind, pagePath, pageText, at + check.at, check.message));
      if (!e.empty()) return e;
      continue;
    }
    // Passed over when something fills it: a site value under its filters, a chain that gives a
    // value to none, or what the build knows of the page, such as "{{url}}".
    if (findField(site, named.name) != nullptr || check.fillsMissing || isPageValueName(named.name))
      continue;
    bool siteName = named.name.rfind("site.", 0) == 0;
    std::string message = "{{" + std::string(inner) + "}}" +
                          (siteName ? " names no site value" : ": a page has no entry");
    // A key that is a site value's name is most likely meant as that value.
    std::string asSite = "site." + std::string(named.name);
    // Will point into asSite or siteKeys, which both outlive it and are not changed afterwards.
    std::string_view meant;
    // "{{title}}" on a page is offered as "{{site.title}}" if that value exists. Otherwise the
    // nearest site value is looked for, with "site." put before a name that lacks it, so both
    // sides are compared in the same form.
    if (!siteName && findField(site, asSite) != nullptr) {
      meant = asSite;
    } else if (std::size_t near =
                   nearestName(siteName ? std::string(named.name) : asSite, siteKeys);
               near != std::string_view::npos) {
      meant = siteKeys[near];
    }
    if (!meant.empty()) {
      message += "; did you mean {{" + std::string(meant) +
                 (named.hasFilter ? "|" + std::string(named.filter) : "") + "}}?";
    }
    Error e = diagnostics.warn(errorAt(siteName ? Kind::unknownName : Kind::missingValue, pagePath,
                                       pageText, at, message));
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
