/*
 * Reads the rules of a list from their written form and applies them to a data file's entries.
 * readListRule fills a ListRules one rule at a time; shownEntries then filters the indices by
 * draft and where, works out the window that offset and limit leave, and sorts only as far as that
 * window's end. Before sorting it looks at every value of the sort key to choose one comparison
 * for the whole list: instants, decimals or bytes. The helpers compare views of the entries'
 * texts, so nothing is rounded or copied.
 */
#include "entryLists.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "dates.h"
#include "errors.h"
#include "listItems.h"

namespace pavimero {

namespace {

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `text` is a decimal number: an optional "-", digits, optionally
// "." and digits.
bool isDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return isDigits(text);
  return isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1));
}

// Compares two decimal numbers exactly, however many digits they have.
int compareDecimals(std::string_view a, std::string_view b) {
  bool negativeA = !a.empty() && a[0] == '-';
  bool negativeB = !b.empty() && b[0] == '-';
  if (negativeA) a.remove_prefix(1);
  if (negativeB) b.remove_prefix(1);
  auto split = [](std::string_view n, std::string_view& whole, std::string_view& part) {
    std::size_t dot = n.find('.');
    whole = n.substr(0, dot);
    part = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
    // "0010" becomes "10" and "000" becomes empty: find_first_not_of gives npos when there are
    // only zeros, and min turns that into the full length. With trailing zeros of the fraction
    // gone too, equal numbers have equal digits.
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    while (!part.empty() && part.back() == '0') part.remove_suffix(1);
  };
  std::string_view wholeA, partA, wholeB, partB;
  split(a, wholeA, partA);
  split(b, wholeB, partB);
  bool zeroA = wholeA.empty() && partA.empty();
  bool zeroB = wholeB.empty() && partB.empty();
  if (zeroA) negativeA = false;  // -0 is 0
  if (zeroB) negativeB = false;
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  int magnitude = 0;
  // Without leading zeros the longer whole part is the larger number, and at equal length byte
  // order is number order: 9 < 10 by length, 10 < 12 by digits.
  if (wholeA.size() != wholeB.size()) {
    magnitude = wholeA.size() < wholeB.size() ? -1 : 1;
  } else if (int c = wholeA.compare(wholeB); c != 0) {
    magnitude = c < 0 ? -1 : 1;
  } else if (int d = partA.compare(partB); d != 0) {
    // Byte order suits fractions of unequal length: .25 < .3 by the first digit, and .5 < .51
    // because a prefix sorts first.
    magnitude = d < 0 ? -1 : 1;
  }
  // Among negatives the larger magnitude is the smaller number, so -2.5 comes before -1.
  return negativeA ? -magnitude : magnitude;
}

// A date as the instant it names, for ordering: its seconds, then the
// digits of its fraction, as written.
struct Instant {
  std::int64_t seconds = 0;
  std::string_view fraction;
};

// Whether `value` is a date, setting `instant` to it.
bool instantOf(std::string_view value, Instant& instant) {
  std::optional<Date> date = parseDate(value);
  if (!date) return false;
  instant.seconds = secondsSinceEpoch(*date);
  // The fraction's digits follow "YYYY-MM-DDTHH:MM:SS.".
  instant.fraction =
      date->fraction.empty() ? std::string_view() : value.substr(20, date->fraction.size());
  return true;
}

int compareInstants(const Instant& a, const Instant& b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  // The shorter fraction is read as if padded with zeros, so .25 equals .250 and no fraction
  // equals .0.
  for (std::size_t i = 0; i < std::max(a.fraction.size(), b.fraction.size()); ++i) {
    char x = i < a.fraction.size() ? a.fraction[i] : '0';
    char y = i < b.fraction.size() ? b.fraction[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Reports presence apart from the text, since a missing key and an empty value both give an empty
// view.
std::string_view valueOf(DataEntry entry, std::string_view key, bool& present) {
  const DataField* field = findField(entry, key);
  present = field != nullptr;
  return field ? field->value : std::string_view();
}

}  // namespace

namespace {

bool spelledAs(std::string_view value, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    // The words must be in lower case: setting bit 0x20 maps an ASCII capital to its small letter,
    // and no character but the two cases of a letter can match it.
    if (value.size() == word.size() && std::equal(value.begin(), value.end(), word.begin(),
                                                  [](char a, char b) { return (a | 0x20) == b; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

DraftValue draftValue(std::string_view value) {
  if (spelledAs(value, {"true", "yes", "on"})) return DraftValue::yes;
  if (value.empty() || spelledAs(value, {"false", "no", "off"})) return DraftValue::no;
  return DraftValue::neither;
}

bool isDraft(DataEntry entry) {
  const DataField* draft = findField(entry, "draft");
  return draft != nullptr && draftValue(draft->value) == DraftValue::yes;
}

std::string readListRule(std::string_view name, std::string_view value, ListRules& rules) {
  if (name == "sort") {
    std::string_view key = value;
    bool descending = !key.empty() && key[0] == '-';
    if (descending) key.remove_prefix(1);
    // Refused before rules is touched, so a bad sort, "-" alone included, leaves an earlier one
    // standing.
    if (key.empty()) return "sort needs a key: write sort=\"KEY\", or sort=\"-KEY\" to descend";
    rules.sort = true;
    rules.descending = descending;
    rules.sortKey = key;
    return {};
  }
  if (name == "limit" || name == "offset") {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // isDigits refuses the empty text and signs, while ec catches digits too large for size_t.
    // Leading zeros pass: "007" is 7.
    if (!isDigits(value) || ec != std::errc() || end != value.data() + value.size()) {
      return std::string(name) + " " + quoted(value) +
             " is not a number of entries: write it as digits, " + std::string(name) + "=\"10\"";
    }
    (name == "limit" ? rules.limit : rules.offset) = n;
    return {};
  }
  if (name == "where") {
    // Works back from the first "=", taking off "~" and then "!". In "tags!~=notes" eq is 6,
    // keyEnd drops to 5 and then 4, and the key is "tags". In "!=en" keyEnd reaches 0, so no key
    // is left and the rule is refused.
    std::size_t eq = value.find('=');
    std::size_t keyEnd = eq;
    bool item = eq != std::string_view::npos && eq > 0 && value[eq - 1] == '~';
    if (item) --keyEnd;
    bool negated = keyEnd != std::string_view::npos && keyEnd > 0 && value[keyEnd - 1] == '!';
    if (negated) --keyEnd;
    if (eq == std::string_view::npos || keyEnd == 0) {
      return "where " + quoted(value) +
             " names no key and value: write where=\"KEY=VALUE\", where=\"KEY!=VALUE\", or "
             "where=\"KEY~=ITEM\" for a list that holds the item";
    }
    rules.where = true;
    rules.whereNot = negated;
    rules.whereItem = item;
    rules.whereKey = value.substr(0, keyEnd);
    rules.whereValue = value.substr(eq + 1);
    return {};
  }
  return "no such rule " + quoted(name);
}

std::vector<std::size_t> shownEntries(const DataEntries& entries, const ListRules& rules,
                                      std::size_t& drafts, std::vector<std::size_t>* notDates) {
  drafts = 0;
  std::vector<std::size_t> shown;
  shown.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DataEntry entry = entries[i];
    // Drafts go before where is tried, so the count includes those that where would have dropped
    // anyway.
    if (rules.leaveDraftsOut && isDraft(entry)) {
      ++drafts;
      continue;
    }
    if (rules.where) {
      bool equal = false;
      if (rules.whereItem) {
        equal = listHolds(entry, rules.whereKey, rules.whereValue);
      } else {
        bool present = false;
        std::string_view value = valueOf(entry, rules.whereKey, present);
        // Without the test of present, where="KEY=" would also keep entries that lack the key.
        equal = present && value == rules.whereValue;
      }
      // An entry without the key has equal false, so a plain rule drops it and a negated one keeps
      // it.
      if (equal == rules.whereNot) continue;
    }
    shown.push_back(i);
  }
  std::size_t from = std::min(rules.offset, shown.size());
  // Compares what remains with the limit instead of adding first, since from plus the default
  // limit, the largest size_t, would wrap. With 5 shown, offset 1 and limit 2, from is 1 and to is
  // 3.
  std::size_t to = shown.size() - from > rules.limit ? from + rules.limit : shown.size();
  if (rules.sort) {
    // Each value looked up once, not at every comparison.
    struct Keyed {
      std::string_view value;
      bool present;
      std::size_t index;
      Instant instant;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(shown.size());
    // One present value of another kind turns a flag off for the whole list, because mixing
    // comparisons would give no consistent order. Entries without the key don't count.
    bool numbers = true;
    bool dates = true;
    for (std::size_t i : shown) {
      Keyed k{{}, false, i, {}};
      k.value = valueOf(entries[i], rules.sortKey, k.present);
      if (k.present && !isDecimal(k.value)) numbers = false;
      if (k.present && !instantOf(k.value, k.instant)) {
        // Runs before the cut, so entries that offset or limit will hide are told too.
        dates = false;
        // A mistyped date would sort out of order without a word.
        if (notDates != nullptr && looksLikeDate(k.value)) notDates->push_back(i);
      }
      keyed.push_back(k);
    }
    // Ties go by position in the file, so the order is stable and only the
    // entries up to the last one shown need sorting.
    auto before = [&](const Keyed& a, const Keyed& b) {
      // Decided before descending is looked at, so reversing the order can't bring entries without
      // the key to the front. The tie on index below is not reversed either.
      if (a.present != b.present) return a.present;  // without the key: last
      int c = !a.present ? 0
              : dates    ? compareInstants(a.instant, b.instant)
              : numbers  ? compareDecimals(a.value, b.value)
                         : a.value.compare(b.value);
      if (c != 0) return rules.descending ? c > 0 : c < 0;
      return a.index < b.index;
    };
    // Sorting starts from the front even with an offset, since the skipped entries must be known
    // to be the first ones.
    auto last = keyed.begin() + static_cast<std::ptrdiff_t>(to);
    if (last == keyed.end()) {
      std::sort(keyed.begin(), keyed.end(), before);
    } else {
      std::partial_sort(keyed.begin(), last, keyed.end(), before);
    }
    // Only the window is written back; keyed has its own copy of each index, so overwriting shown
    // loses nothing.
    for (std::size_t i = from; i < to; ++i) shown[i] = keyed[i].index;
  }
  return {shown.begin() + static_cast<std::ptrdiff_t>(from),
          shown.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace pavimero
