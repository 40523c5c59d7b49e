/*
 * Checks the list rules from their written form to the order of entries they produce. The helper
 * shown parses a small data file, feeds each rule through readListRule and joins the "s" values of
 * the entries that shownEntries returns, so one string states both choice and order. The tests
 * cover filtering, sorting and cutting, then items of lists, then dates, and at the end draft
 * values and the messages for bad rules.
 */
#include "entryLists.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// The slugs of the entries a list of `json` shows under `rules`, written as
// a tag would write them.
std::string shown(const std::string& json, std::vector<std::pair<std::string, std::string>> written,
                  bool leaveDraftsOut, std::size_t* drafts = nullptr,
                  std::vector<std::size_t>* notDates = nullptr,
                  std::string_view path = "posts.json") {
  DataEntries entries;
  Error e = parseDataEntries(json, path, entries);
  // Parse and rule problems are reported with EXPECT, so the helper still returns a string and the
  // caller's comparison runs as well.
  EXPECT_TRUE(e.empty()) << e.text;
  ListRules rules;
  rules.leaveDraftsOut = leaveDraftsOut;
  for (const auto& [name, value] : written) {
    std::string problem = readListRule(name, value, rules);
    EXPECT_EQ(problem, "") << name << "=" << value;
  }
  std::size_t left = 0;
  std::string out;
  for (std::size_t i : shownEntries(entries, rules, left, notDates)) {
    const DataField* slug = findField(entries[i], "s");
    out += out.empty() ? "" : " ";
    // An entry without "s" shows as "?" instead of vanishing from the result.
    out += slug ? std::string(slug->value) : "?";
  }
  if (drafts) *drafts = left;
  return out;
}

TEST(ShownEntries, SortsWheresAndCutsInThatOrder) {
  // Made to hit the edges: a and d share a date, c has none, e writes its number as a string with
  // leading zeros, and d is a draft as well as lacking a lang.
  const std::string posts = R"([
    {"s": "a", "date": "2024-03-01", "n": 10, "lang": "en"},
    {"s": "b", "date": "2024-01-05", "n": 9, "lang": "de"},
    {"s": "c", "n": -2.5, "lang": "en"},
    {"s": "d", "date": "2024-03-01", "n": 100, "draft": true},
    {"s": "e", "date": "2023-12-31", "n": "0010", "lang": "en"}
  ])";
  struct Case {
    std::vector<std::pair<std::string, std::string>> rules;
    std::string want;
  } cases[] = {
      {{}, "a b c d e"},
      // As text when a value is no number; stable for equal keys; without the key last.
      {{{"sort", "date"}}, "e b a d c"},
      {{{"sort", "-date"}}, "a d b e c"},
      // As numbers when every value is one: -2.5 < 9 < 0010 < 10 < 100.
      {{{"sort", "n"}}, "c b a e d"},
      {{{"sort", "-n"}}, "d a e b c"},
      // Entries without the key are kept by where-not and left out by where.
      {{{"where", "lang=en"}}, "a c e"},
      {{{"where", "lang!=en"}}, "b d"},
      {{{"where", "lang="}}, ""},
      // where, then sort, then offset, then limit, whatever order they are written in.
      {{{"limit", "2"}, {"offset", "1"}, {"sort", "-date"}, {"where", "lang=en"}}, "e c"},
      {{{"offset", "9"}}, ""},
      {{{"limit", "0"}}, ""},
  };
  // In the case with all four rules, lang=en keeps a, c and e, -date orders them a e c with the
  // undated c last, offset 1 skips a, and limit 2 leaves "e c".
  for (const Case& c : cases) {
    std::string written;
    for (const auto& [name, value] : c.rules) written += name + "=" + value + " ";
    EXPECT_EQ(shown(posts, c.rules, false), c.want) << written;
  }
  // A negative number before zero, whichever way round they are written.
  EXPECT_EQ(shown(R"([{"s": "m", "n": -1}, {"s": "z", "n": 0}])", {{"sort", "n"}}, false), "m z");
  // The same two entries swapped, so that file order can't produce the right answer by chance.
  EXPECT_EQ(shown(R"([{"s": "z", "n": 0}, {"s": "m", "n": -1}])", {{"sort", "n"}}, false), "m z");
  std::size_t drafts = 0;
  // With the draft d gone, the newest two are a and b; had it stayed, d would tie with a and take
  // the second place.
  EXPECT_EQ(shown(posts, {{"sort", "-date"}, {"limit", "2"}}, true, &drafts), "a b");
  EXPECT_EQ(drafts, 1u);
}

TEST(ShownEntries, KeepTheEntriesWhoseListHoldsAnItemOrAllOthers) {
  // The entries differ in how they hold "notes": in a list, as a plain text, inside a joined text,
  // or only under another key. Entry b also has "node", close to the "note" that must match
  // nothing.
  const std::string posts =
      "- {s: a, tags: [notes, c++]}\n"
      "- {s: b, tags: [node, notes]}\n"
      "- {s: c, tags: notes}\n"
      "- {s: d, tags: [c++]}\n"
      "- {s: e}\n"
      "- {s: f, tags: \"notes, c++\"}\n"
      "- {s: g, tags: [], links: [{url: notes}]}\n";
  struct Case {
    const char* where;
    const char* want;
  } cases[] = {
      {"tags~=notes", "a b c"},
      {"tags~=c++", "a d"},
      {"tags!~=notes", "d e f g"},
      {"tags~=note", ""},
      // A whole joined text is one item, and = still compares the text.
      {"tags~=notes, c++", "f"},
      {"tags=notes, c++", "a f"},
      {"tags=notes", "c"},
      {"tags!=notes", "a b d e f g"},
      {"links.0.url~=notes", "g"},
  };
  // where= compares the whole text, and a list's text is its items joined by a comma and a space,
  // which is why "tags=notes, c++" finds both a and f while ~= finds only f.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(posts, {{"where", c.where}}, false, nullptr, nullptr, "posts.yaml"), c.want)
        << c.where;
  }
}

TEST(ShownEntries, SortsDatesAsInstantsWhenEveryValueIsOneAndTellsMistypedOnes) {
  // In UTC, late is 01:00 on the 6th, past half and quarter, though its written day is the 5th.
  // The entries day and same are both midnight of the 6th.
  const std::string dated = R"([
    {"s": "late", "d": "2024-01-05T23:00:00-02:00"},
    {"s": "half", "d": "2024-01-06T00:00:00.5Z"},
    {"s": "day", "d": "2024-01-06"},
    {"s": "quarter", "d": "2024-01-06T00:00:00.250+00:00"},
    {"s": "noon", "d": "2024-01-05 12:00"},
    {"s": "none"},
    {"s": "same", "d": "2024-01-06T02:00:00+02:00"}
  ])";
  std::vector<std::size_t> notDates;
  EXPECT_EQ(shown(dated, {{"sort", "d"}}, false, nullptr, &notDates),
            "noon day same quarter half late none");
  // Descending reverses the instants but not the tie: day still precedes same, as in the file, and
  // none stays last.
  EXPECT_EQ(shown(dated, {{"sort", "-d"}}, false), "late half quarter day same noon none");
  EXPECT_TRUE(notDates.empty());
  // One value that is no date: all as text, as before, and the mistyped ones told.
  const std::string mistyped = R"([
    {"s": "a", "d": "2024-02-01"}, {"s": "b", "d": "2024-1-20"},
    {"s": "c", "d": "2024-13-45"}, {"s": "d", "d": "soon"}, {"s": "e", "d": "2024-01-05"}
  ])";
  // As bytes, "2024-1-20" comes before "2024-13-45" because "-" is below "3", and both follow
  // "2024-02-01" because "1" is above "0".
  EXPECT_EQ(shown(mistyped, {{"sort", "d"}}, false, nullptr, &notDates), "e a b c d");
  // Indices of b and c; "soon" stops the sort by date too but doesn't look like one, so it isn't
  // told.
  EXPECT_EQ(notDates, (std::vector<std::size_t>{1, 2}));
}

TEST(DraftValue, ReadsYamlTruthsInAnyLetterCase) {
  for (std::string_view yes : {"true", "True", "TRUE", "yes", "Yes", "on", "ON"}) {
    EXPECT_EQ(draftValue(yes), DraftValue::yes) << yes;
  }
  for (std::string_view no : {"false", "False", "no", "NO", "off", "Off", ""}) {
    EXPECT_EQ(draftValue(no), DraftValue::no) << no;
  }
  // Only whole words count: one letter too many, a leading space or the short forms "y" and "n"
  // give neither.
  for (std::string_view neither : {"maybe", "y", "n", "1", "0", "truee", " true"}) {
    EXPECT_EQ(draftValue(neither), DraftValue::neither) << neither;
  }
}

// Each sign combination is tried with no key before it, and the long run of digits overflows
// size_t.
TEST(ReadListRule, SaysWhatIsWrongWithAValue) {
  struct Case {
    const char* name;
    const char* value;
    const char* problem;  // a part of the text, or "" for none
  } cases[] = {
      {"sort", "-", "sort needs a key"},
      {"sort", "", "sort needs a key"},
      {"limit", "five", "limit \"five\" is not a number of entries"},
      {"limit", "-1", "is not a number"},
      {"offset", "+3", "is not a number"},
      {"limit", "99999999999999999999999", "is not a number"},
      {"where", "lang", "names no key and value"},
      {"where", "=en", "names no key and value"},
      {"where", "!=en", "names no key and value"},
      {"where", "~=en", "names no key and value"},
      {"where", "!~=en", "names no key and value"},
      {"where", "tags~=", ""},
      {"where", "a=b=c", ""},  // the value is "b=c"
      {"limit", "007", ""},
  };
  for (const Case& c : cases) {
    ListRules rules;
    std::string problem = readListRule(c.name, c.value, rules);
    // The empty text is found in any string, so the search below would pass whatever the message;
    // cases without a problem need an exact check.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.name << "=" << c.value;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << c.name << "=" << c.value << ": " << problem;
    }
  }
  // Only the first "=" splits, so the value may hold more of them.
  ListRules rules;
  ASSERT_EQ(readListRule("where", "a=b=c", rules), "");
  EXPECT_EQ(rules.whereKey, "a");
  EXPECT_EQ(rules.whereValue, "b=c");
}

}  // namespace

}  // namespace pavimero
