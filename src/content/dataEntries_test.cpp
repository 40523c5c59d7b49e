/*
 * Checks how the text of a data file becomes entries, or one exact error message, and how entries
 * are then searched, given defaults, traced back to their place in the file and remembered between
 * loads. Most cases hand a short JSON text to a helper that decodes it under a fixed file name,
 * then flatten the entries into pairs of owned strings and compare these as a whole, so that the
 * order of the keys counts too. The later cases compare two routes to one result: the start of a
 * file against the whole of it, one thread against eight, a first load against a second.
 */
#include "dataEntries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace pavimero {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies keys and values out of the views into owned strings, in the entry's order. A comparison
// with a literal list therefore fails on a wrong order as well as on a wrong, missing or
// additional field.
Fields fieldsOf(DataEntry entry) {
  Fields out;
  for (const DataField& f : entry) out.emplace_back(f.key, f.value);
  return out;
}

// For texts that should decode. The file name has no YAML ending, so the text is read as JSON,
// with the defaults of one thread and no lists. A failure is noted by EXPECT_TRUE but does not
// stop the test, which is why callers assert the size before they index. The returned record may
// be moved, which its views must survive.
DataEntries parse(std::string text) {
  DataEntries entries;
  Error e = parseDataEntries(std::move(text), "cards.json", entries);
  EXPECT_TRUE(e.empty()) << e.text;
  return entries;
}

// The message alone, without the context lines that go with an error; it is empty when the text
// decodes.
std::string errorOf(std::string text) {
  DataEntries entries;
  return parseDataEntries(std::move(text), "cards.json", entries).text;
}

TEST(ParseDataEntries, KeepsNumbersAndBooleansAsWritten) {
  // Values that a trip through a double would change: 9.90 would lose its zero, -0 may lose its
  // sign, and the 23 digits of "d" are more than a double holds.
  DataEntries entries = parse(
      R"([{"a": 9.90, "b": 1e3, "c": -0, "d": 12345678901234567890123, "e": true, "f": false, "g": 1E-7}])");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(fieldsOf(entries[0]), (Fields{{"a", "9.90"},
                                          {"b", "1e3"},
                                          {"c", "-0"},
                                          {"d", "12345678901234567890123"},
                                          {"e", "true"},
                                          {"f", "false"},
                                          {"g", "1E-7"}}));
}

TEST(ParseDataEntries, NullAndArraysGiveTheEmptyTextAndObjectsTheirMembersByPath) {
  DataEntries entries =
      parse(R"([{"n": null, "o": {"x": "y", "deep": [{"z": 1}]}, "a": [1, "two"], "t": "kept"}])");
  ASSERT_EQ(entries.size(), 1u);
  // The object inside the array leaves no trace: there is "o.deep" with the empty text, but no
  // "o.deep.0.z". The keys of "o" follow it directly because "o" sorts before "o.deep" and "o.x".
  EXPECT_EQ(fieldsOf(entries[0]),
            (Fields{{"a", ""}, {"n", ""}, {"o", ""}, {"o.deep", ""}, {"o.x", "y"}, {"t", "kept"}}));
}

// In the first case null joins as the empty text, so [1, true, null] becomes "1, true, " with the
// separator still at its end. In the second, "links" holds an object and an array and so has the
// empty text itself, while its item "links.1" holds plain texts alone and joins to "x, y".
TEST(ParseDataEntries, ReadWithListsAnArrayIsAListItemsByTheirIndex) {
  struct Case {
    const char* json;
    Fields fields;
  } cases[] = {
      {R"({"tags": ["a", "b"], "n": [1, true, null]})",
       {{"n", "1, true, "},
        {"n.0", "1"},
        {"n.1", "true"},
        {"n.2", ""},
        {"tags", "a, b"},
        {"tags.0", "a"},
        {"tags.1", "b"}}},
      {R"({"links": [{"url": "/a/", "meta": {"rel": "me"}}, ["x", "y"]], "after": 1})",
       {{"after", "1"},
        {"links", ""},
        {"links.0", ""},
        {"links.0.meta", ""},
        {"links.0.meta.rel", "me"},
        {"links.0.url", "/a/"},
        {"links.1", "x, y"},
        {"links.1.0", "x"},
        {"links.1.1", "y"}}},
      {R"({"o": {"l": ["in"]}, "e": []})", {{"e", ""}, {"o", ""}, {"o.l", "in"}, {"o.l.0", "in"}}},
      // A list given again counts whole; a key written whole wins over an item.
      {R"({"t": ["a", "b"], "t": ["c"]})", {{"t", "c"}, {"t.0", "c"}}},
      {R"({"t.1": "own", "t": ["a", "b"]})", {{"t", "a, b"}, {"t.0", "a"}, {"t.1", "own"}}},
  };
  for (const Case& c : cases) {
    DataEntries entries;
    // A second entry with a list follows each case, to show that indexes and paths start afresh:
    // its item is "s.0", whatever lists the entry before it held.
    std::string text = std::string("[") + c.json + R"(, {"s": ["x"]}])";
    ASSERT_TRUE(parseDataEntries(text, "cards.json", entries, 1, true).empty()) << c.json;
    ASSERT_EQ(entries.size(), 2u) << c.json;
    EXPECT_EQ(fieldsOf(entries[0]), c.fields) << c.json;
    EXPECT_EQ(fieldsOf(entries[1]), (Fields{{"s", "x"}, {"s.0", "x"}})) << c.json;
  }
  // Without lists (edition 1), an array is the empty text, as it always was.
  EXPECT_EQ(fieldsOf(parse(R"([{"t": ["a"]}])")[0]), (Fields{{"t", ""}}));
}

// The key "a.b" is given once before and once after the object "a", since the key written whole
// must win in either order. Where "a" is given twice, its earlier "a.y" and "a.y.z" must vanish
// along with "a.x". The last case has escapes in the keys: they are decoded before the path is
// joined, giving "kA.B".
TEST(ParseDataEntries, AKeyWrittenWholeWinsOverAPathAndAnObjectGivenAgainCountsWhole) {
  struct Case {
    const char* json;
    Fields fields;
  } cases[] = {
      {R"({"meta": {"og": {"image": "x.png", "n": 2}}, "m": 1})",
       {{"m", "1"}, {"meta", ""}, {"meta.og", ""}, {"meta.og.image", "x.png"}, {"meta.og.n", "2"}}},
      {R"({"a.b": "own", "a": {"b": "path", "c": "c"}})",
       {{"a", ""}, {"a.b", "own"}, {"a.c", "c"}}},
      {R"({"a": {"b": "path"}, "a.b": "own"})", {{"a", ""}, {"a.b", "own"}}},
      {R"({"a": {"x": 1, "y": {"z": 2}}, "a": {"x": 3}})", {{"a", ""}, {"a.x", "3"}}},
      {R"({"a": {"x": 1, "x": 2}, "b": 0})", {{"a", ""}, {"a.x", "2"}, {"b", "0"}}},
      {R"({"a": {"x": 1}, "a": "text"})", {{"a", "text"}}},
      {R"({"a": {"l": [{"in": 1}], "after": {"k": "v"}}})",
       {{"a", ""}, {"a.after", ""}, {"a.after.k", "v"}, {"a.l", ""}}},
      {R"({"k\u0041": {"\u0042": "esc"}})", {{"kA", ""}, {"kA.B", "esc"}}},
  };
  for (const Case& c : cases) {
    // After an entry of nested objects, a flat one reads as before.
    DataEntries entries = parse(std::string("[") + c.json + R"(, {"t": 1, "s": 2}])");
    ASSERT_EQ(entries.size(), 2u) << c.json;
    EXPECT_EQ(fieldsOf(entries[0]), c.fields) << c.json;
    EXPECT_EQ(fieldsOf(entries[1]), (Fields{{"s", "2"}, {"t", "1"}})) << c.json;
  }
}

TEST(ParseDataEntries, AYamlFileIsAListOfMappingsWithPlacesInIt) {
  std::string text = "- {title: A, z: 1}\n- title: B\n  author: {name: Ann}\n";
  DataEntries entries;
  ASSERT_TRUE(parseDataEntries(text, "posts.yml", entries).empty());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(fieldsOf(entries[0]), (Fields{{"title", "A"}, {"z", "1"}}));
  EXPECT_EQ(fieldsOf(entries[1]), (Fields{{"author", ""}, {"author.name", "Ann"}, {"title", "B"}}));
  // Places are byte offsets into the whole file. The first line takes 19 bytes with its line end,
  // and the mapping begins after the "- " of its item, at 21.
  EXPECT_EQ(entryPlace(entries, 1), text.find("title: B"));
  // Field 1 is "author.name", as "author" sorts before it. For YAML the place is that of the
  // value, at offset 47, not that of the key as in JSON.
  EXPECT_EQ(fieldPlace(entries, entries[1][1]), text.find("Ann"));
  DataEntries bad;
  // The ending is matched whatever its case, so "d.YAML" is read as YAML too. The column counts
  // from 1: the bad byte follows the five bytes "- a: ".
  EXPECT_EQ(parseDataEntries(std::string("- a: \xFF\n"), "d.YAML", bad).text,
            "d.YAML:1:6: invalid UTF-8, found byte 0xFF");
}

TEST(ParseDataEntries, SortsKeysAndKeepsTheLaterOfTwoEqualKeys) {
  DataEntries entries =
      parse(R"([{"title": "first", "Alpha": "A", "title": "second", "": "empty key"}])");
  ASSERT_EQ(entries.size(), 1u);
  // Byte order puts the empty key first and capitals before small letters: "A" is 0x41, "t" is
  // 0x74.
  EXPECT_EQ(fieldsOf(entries[0]), (Fields{{"", "empty key"}, {"Alpha", "A"}, {"title", "second"}}));
}

TEST(ParseDataEntries, DecodesEscapesIncludingNul) {
  DataEntries entries = parse(R"([{"k\"ey": "a\u0000b \u00e9 \ud83d\ude00 \n\t\\ \/"}])");
  ASSERT_EQ(entries.size(), 1u);
  // The length is given because a string built from a bare literal would end at the NUL after "a".
  // The 17 bytes are four up to the first space, two for U+00E9, four for U+1F600 and seven
  // others.
  EXPECT_EQ(fieldsOf(entries[0]),
            (Fields{{"k\"ey", std::string("a\0b \xC3\xA9 \xF0\x9F\x98\x80 \n\t\\ /", 17)}}));
}

TEST(ParseDataEntries, GivesOneEntryPerElementAndWarnsAboutNonObjects) {
  // Elements are counted from 0. The last one, {}, is an object without members, so it gives an
  // empty entry like the five before it but no warning. The object inside element 4 is not an
  // entry of its own.
  DataEntries entries = parse(R"([{"a": "1"}, null, "text", 3, [{"b": "2"}], true, {}])");
  std::string warnings;
  for (const Error& w : entries.warnings) warnings += "warning: " + w.text + "\n";
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(fieldsOf(entries[0]), (Fields{{"a", "1"}}));
  for (std::size_t i = 1; i < 7; ++i) EXPECT_TRUE(entries[i].empty()) << i;
  EXPECT_EQ(warnings,
            "warning: cards.json: element 1 is null, not an object; its entry has no keys\n"
            "warning: cards.json: element 2 is a text, not an object; its entry has no keys\n"
            "warning: cards.json: element 3 is a number, not an object; its entry has no keys\n"
            "warning: cards.json: element 4 is an array, not an object; its entry has no keys\n"
            "warning: cards.json: element 5 is true, not an object; its entry has no keys\n");
}

TEST(ParseDataEntries, EmptyBlankAndMarkedFiles) {
  EXPECT_EQ(parse("").size(), 0u);
  EXPECT_EQ(parse(" \r\n\t").size(), 0u);
  EXPECT_EQ(parse("[]").size(), 0u);
  // The three bytes of a byte-order mark are skipped at the start of the file; further in, outside
  // a text, they are an error (BrokenFilesGiveLineColumnAndReason).
  DataEntries marked = parse("\xEF\xBB\xBF[{\"a\": \"b\"}]");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(fieldsOf(marked[0]), (Fields{{"a", "b"}}));
}

TEST(ParseDataEntries, EntriesStayValidWhenTheListMoves) {
  std::vector<DataEntries> kept;
  kept.push_back(parse(R"([{"k": "v", "e": "\u00e9"}])"));  // a short text: no heap copy to lean on
  // Growing the vector moves the record held in it. "k" is a view into the file's own text and "e"
  // into a decoded copy, so both kinds of view are tried.
  for (int i = 0; i < 10; ++i) kept.push_back(parse("[]"));
  ASSERT_EQ(kept[0].size(), 1u);
  EXPECT_EQ(fieldsOf(kept[0][0]), (Fields{{"e", "\xC3\xA9"}, {"k", "v"}}));
}

TEST(AddDefaults, FillsOnlyTheKeysAnEntryLacksInKeyOrder) {
  DataEntries entries = parse(R"([{"m": "own", "c": ""}, {}, {"z": "1"}, {"b": "x", "n": "y"}])");
  // The defaults are in ascending key order without duplicates, as addDefaults requires. The
  // entries' new fields point into this array, so it has to outlive their use below.
  const DataField defaults[] = {{"a", "A"}, {"c", "C"}, {"m", "M"}, {"y", "Y"}};
  addDefaults(entries, defaults);
  ASSERT_EQ(entries.size(), 4u);
  // "c" keeps its own empty value instead of taking "C": what counts is whether the key is there,
  // not whether it says something. Only "a" and "y" are new here.
  EXPECT_EQ(fieldsOf(entries[0]), (Fields{{"a", "A"}, {"c", ""}, {"m", "own"}, {"y", "Y"}}));
  EXPECT_EQ(fieldsOf(entries[1]), (Fields{{"a", "A"}, {"c", "C"}, {"m", "M"}, {"y", "Y"}}));
  EXPECT_EQ(fieldsOf(entries[2]),
            (Fields{{"a", "A"}, {"c", "C"}, {"m", "M"}, {"y", "Y"}, {"z", "1"}}));
  EXPECT_EQ(fieldsOf(entries[3]),
            (Fields{{"a", "A"}, {"b", "x"}, {"c", "C"}, {"m", "M"}, {"n", "y"}, {"y", "Y"}}));
}

TEST(IsEmptyValue, JsonFalseSaysNothingAndTheTextFalseSaysSomething) {
  DataEntries entries =
      parse(R"([{"f": false, "t": "false", "z": 0, "n": null, "e": "", "a": []}])");
  // The result of findField is used unchecked, so a key asked for here must be in the entry above.
  auto empty = [&](std::string_view key) {
    return isEmptyValue(findField(entries[0], key)->value);
  };
  // "f" and "t" hold the same five letters. The plain false points into writtenNothing, the quoted
  // one does not, and isEmptyValue compares addresses to tell them apart; a value copied into a
  // new string would lose the difference.
  EXPECT_TRUE(empty("f"));
  EXPECT_TRUE(empty("n"));
  EXPECT_TRUE(empty("e"));
  EXPECT_TRUE(empty("a"));
  EXPECT_FALSE(empty("t"));
  EXPECT_FALSE(empty("z"));
}

TEST(FindField, FindsExactKeysOnly) {
  // Keys that differ in the case of one letter, and one that is the beginning of the others, so
  // that neither a match without regard to case nor one by prefix would pass.
  DataEntries entries = parse(R"([{"pageName": "a", "pagename": "b", "page": "c"}])");
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_NE(findField(entries[0], "pageName"), nullptr);
  EXPECT_EQ(findField(entries[0], "pageName")->value, "a");
  EXPECT_EQ(findField(entries[0], "PageName"), nullptr);
}

// Columns count bytes from 1, not characters: after "caf\xC3\xA9" the stray x stands in column 18,
// as the accented letter takes two, and a byte-order mark takes three. The first fault in the file
// is the one told, so the 0xFF behind that x goes unmentioned. A lone surrogate is placed at the
// byte after its escape, a bad UTF-8 sequence at its first byte, and a file that ends early one
// past its last byte. With 1001 brackets the last one is too deep, so 1000 levels are allowed.
TEST(ParseDataEntries, BrokenFilesGiveLineColumnAndReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"[\n  {\"a\": \"b\"},\n  {\"a\" \"b\"}\n]",
       "cards.json:3:8: expected ':' after a key, found '\"'"},
      {"[{\"a\": \"b\"}", "cards.json:1:12: the file ends before the JSON document is complete"},
      {"[] x", "cards.json:1:4: text after the JSON document, found 'x'"},
      {"[{\"a\": \"\xFF\"}]", "cards.json:1:9: invalid UTF-8, found byte 0xFF"},
      {"[{\"\xC3(\": \"ok\"}]", "cards.json:1:4: invalid UTF-8, found byte 0xC3"},
      {"[{\"a\": \"\xED\xA0\x80\"}]", "cards.json:1:9: invalid UTF-8, found byte 0xED"},
      {"[{\"a\": \"\xC0\xAF\"}]", "cards.json:1:9: invalid UTF-8, found byte 0xC0"},
      {"[{\"a\": \"\xF4\x90\x80\x80\"}]", "cards.json:1:9: invalid UTF-8, found byte 0xF4"},
      {"[{\"a\": \"caf\xC3\xA9\"}, x \"\xFF\"]", "cards.json:1:18: expected a value, found 'x'"},
      {"[{\"a\": \"\\ud800x\"}]",
       "cards.json:1:15: a \\u escape holds a lone surrogate, which is no character"},
      {"[{\"a\": \"x\\uD83Dy\"}]",
       "cards.json:1:16: a \\u escape holds a lone surrogate, which is no character"},
      {"[{\"a\": \"\\\\ud800\" x}]",
       "cards.json:1:18: expected ',' or '}' after a member, found 'x'"},
      {"[{\"a\": \"b\"},\n\xEF\xBB\xBF{\"a\": \"c\"}]",
       "cards.json:2:1: expected a value, found U+FEFF (a byte-order mark), which is only allowed "
       "at "
       "the start of the file"},
      {"[{\"a\": \xE2\x80\x9C"
       "b\xE2\x80\x9D}]",
       "cards.json:1:8: expected a value, found U+201C; JSON strings use the straight quote \""},
      {"[{\"a\": \xC3\xA9}]", "cards.json:1:8: expected a value, found U+00E9"},
      {"[{\"a\": \"\xEF\xBB\xBF inside a text is fine\"}, x]",
       "cards.json:1:38: expected a value, found 'x'"},
      {"\xEF\xBB\xBF[1,]", "cards.json:1:6: trailing comma: JSON allows none"},
      {"[{\"a\": 1,}]", "cards.json:1:9: trailing comma: JSON allows none"},
      {"[1 2]", "cards.json:1:4: expected ',' or ']' after an element, found '2'"},
      {"[{a: 1}]", "cards.json:1:3: expected a key in double quotes or '}', found 'a'"},
      {"[{\"a\": 1, b: 2}]", "cards.json:1:11: expected a key in double quotes, found 'b'"},
      {"[{\"a\" 1}]", "cards.json:1:7: expected ':' after a key, found '1'"},
      {"[// a note\n{}]", "cards.json:1:2: JSON has no comments"},
      {"[{} /* a note */]", "cards.json:1:5: JSON has no comments"},
      {std::string(1001, '[') + std::string(1001, ']'),
       "cards.json:1:1001: nesting deeper than 1000 levels"},
      {"{\"a\": 1}", "cards.json:1:1: a data file must hold a JSON array, found an object"},
      {"\"text\"", "cards.json:1:1: a data file must hold a JSON array, found a text"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(errorOf(text), message) << text;
  }
}

}  // namespace

namespace {

TEST(ParseDataEntries, AFileSavedAsUtf16GetsAHint) {
  // The same four characters, [{}], in UTF-16: low byte first with a mark, high byte first with a
  // mark, and low byte first without one. The lengths are given because the literals hold NULs:
  // two bytes for the mark and eight for the characters.
  for (std::string text :
       {std::string("\xFF\xFE[\0{\0}\0]\0", 10), std::string("\xFE\xFF\0[\0{\0}\0]", 10),
        std::string("[\0{\0}\0]\0", 8)}) {
    DataEntries entries;
    Error e = parseDataEntries(text, "cards.json", entries);
    ASSERT_FALSE(e.empty());
    // The hint is expected as the last line of the error's context, after the lines that an
    // ordinary error has.
    EXPECT_EQ(e.context.back(), "hint: the file looks like UTF-16; save it as UTF-8") << e.text;
  }
  DataEntries entries;
  EXPECT_TRUE(parseDataEntries("[\"\"]", "cards.json", entries).empty());
  // An ordinary syntax error has two context lines, so a third would be a hint given wrongly.
  EXPECT_EQ(parseDataEntries("[1 2]", "cards.json", entries).context.size(), 2u) << "no hint";
}

TEST(StartProblem, TellsWhatTheWholeFileWouldOnlyWhereTheStartShowsIt) {
  // An element with its line end takes 16 bytes, so the loop stops after 63 of them, at 1009
  // bytes.
  std::string entries = "[";
  while (entries.size() < 1000) entries += "{\"a\": \"caf\xC3\xA9\"},\n";
  EXPECT_TRUE(startProblem("d.json", entries).empty()) << "a good start";
  EXPECT_TRUE(startProblem("d.json", entries.substr(0, entries.size() - 1)).empty())
      << "a sequence cut at the end";
  std::string nuls = "[" + std::string(1000, '\0');
  DataEntries whole;
  // What the start shows must read exactly as the error from decoding the whole file, so the
  // expected text is taken from parseDataEntries rather than written out.
  EXPECT_EQ(startProblem("d.json", nuls).text, parseDataEntries(nuls, "d.json", whole).text);
  std::string bad = entries + "x" + entries;
  EXPECT_EQ(startProblem("d.json", bad).text, parseDataEntries(bad, "d.json", whole).text);
  // A fault next to the cut may be the cut's: the whole file decides.
  EXPECT_TRUE(startProblem("d.json", entries + "x").empty());
}

TEST(DataFileMemo, ReadsTheFileEachTimeAndDecodesItAgainWhenItChanged) {
  std::string path = testing::TempDir() + "pavimero-memo.json";
  // The stream is a temporary: it is destroyed at the end of the statement, which writes out and
  // closes the file before load reads it.
  std::ofstream(path) << R"([1, {"a": "x"}])";
  DataFileMemo memo;
  std::shared_ptr<const DataEntries> entries;
  std::shared_ptr<const DataEntries> decoded;
  for (int use = 0; use < 2; ++use) {
    // Fresh diagnostics for each pass, so that the second pass shows the warning was given again
    // although nothing was decoded again.
    Diagnostics d(false, Diagnostics::Sink::kept);
    ASSERT_TRUE(memo.load(path, d, entries).empty());
    EXPECT_EQ(d.keptErr(), "warning: " + path +
                               ": element 0 is a number, not an object; its entry has no keys\n");
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(fieldsOf((*entries)[1]), (Fields{{"a", "x"}}));
    if (use == 0) decoded = entries;
    // Compares the pointers, not the contents: the second load must hand out the very record of
    // the first.
    EXPECT_EQ(entries, decoded) << "the same bytes were decoded again";
  }
  std::ofstream(path) << R"([{"a": "y"}])";
  Diagnostics d(false, Diagnostics::Sink::kept);
  std::shared_ptr<const DataEntries> changed;
  ASSERT_TRUE(memo.load(path, d, changed).empty());
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ(fieldsOf((*changed)[0]), (Fields{{"a", "y"}}));
  // The entries held from before stay as they were.
  EXPECT_EQ(fieldsOf((*entries)[1]), (Fields{{"a", "x"}}));
  // Another file with the same bytes is decoded as its own: its warnings
  // name it, not the file read before; and loading many files keeps what a
  // caller holds.
  std::string twin = testing::TempDir() + "pavimero-memo-twin.json";
  // Both files now hold the same bytes. If entries were looked up by content alone, the second
  // load would give a warning with the first file's path.
  std::ofstream(path) << R"([1])";
  std::ofstream(twin) << R"([1])";
  Diagnostics first(false, Diagnostics::Sink::kept);
  Diagnostics second(false, Diagnostics::Sink::kept);
  ASSERT_TRUE(memo.load(path, first, entries).empty());
  ASSERT_TRUE(memo.load(twin, second, entries).empty());
  EXPECT_EQ(second.keptErr(),
            "warning: " + twin + ": element 0 is a number, not an object; its entry has no keys\n");
  // Twenty files are more than the eight the memo remembers, so earlier records are dropped from
  // it. What `changed` points to must outlive that, as the caller shares its ownership.
  for (int i = 0; i < 20; ++i) {
    std::string other = testing::TempDir() + "pavimero-memo-" + std::to_string(i) + ".json";
    std::ofstream(other) << "[{\"n\": \"" << i << "\"}]";
    std::shared_ptr<const DataEntries> more;
    ASSERT_TRUE(memo.load(other, d, more).empty());
    std::remove(other.c_str());
  }
  EXPECT_EQ(fieldsOf((*changed)[0]), (Fields{{"a", "y"}}));
  std::remove(twin.c_str());
  std::ofstream(path) << R"([{"a": "y"},])";
  // A path that loaded well before gives an error once its new bytes are broken; the column is
  // that of the comma, the twelfth byte.
  EXPECT_EQ(memo.load(path, d, entries).text, path + ":1:12: trailing comma: JSON allows none");
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A data file of over 8 MB, decoded in pieces on many threads: `middle` is
// put between two of its elements, near the middle.
std::string largeFile(const std::string& middle, const std::string& end = "]") {
  std::string text = "[\n";
  // An element with a five-digit number takes 156 bytes, and the 60000 together about 9.3 million,
  // above the 8388608 (8 << 20) that the test asks for. The escape at the end of each body makes
  // its value a decoded copy instead of a view into the file.
  for (int i = 0; i < 60000; ++i) {
    text += "  {\"pageName\": \"p" + std::to_string(i) + "\", \"n\": " + std::to_string(i) +
            ", \"body\": \"" + std::string(100, 'a' + i % 26) + "\\u00e9\"},\n";
    // `middle` goes in between two finished lines, so it has to bring its own comma and line end
    // to keep the array well-formed.
    if (i == 30000) text += middle;
  }
  // The last element has no comma, so the default `end` closes the array properly; the other
  // values of `end` break it on purpose.
  return text + "  {\"last\": true}\n" + end;
}

// The result of one thread is the measure here, so the expected messages and entries are not
// written out. The cases are texts in which a place to divide the file is easily mistaken: what
// looks like "}, {" inside a string or a nested array, letters of two bytes, and faults that lie
// far from the start.
TEST(ParseDataEntries, ALargeFileDecodedOnManyThreadsGivesWhatOneThreadGives) {
  std::string letters;
  for (int i = 0; i < 300000; ++i) letters += "\xC3\xA9";  // é, around the middle of the file
  const std::pair<std::string, std::string> cases[] = {
      {"plain elements", largeFile("")},
      {"a text that looks like the end of an element",
       largeFile("  {\"t\": \"}, {\\\"x\\\": 1}, {\"},\n")},
      {"objects in an array in an entry", largeFile("  {\"list\": [{\"a\": 1}, {\"b\": 2}]},\n")},
      {"objects in an entry", largeFile("  {\"a\": {\"b\": {\"c\": 1}, \"b.c\": 2}},\n")},
      {"elements that are not objects", largeFile("  7, \"x\", [1, {\"a\": 2}, {\"b\": 3}],\n")},
      {"a trailing comma", largeFile("", ",]")},
      {"two commas", largeFile("  ,\n")},
      {"a syntax error far in", largeFile("  {\"a\": tru},\n")},
      {"a key without a value", largeFile("  {\"a\"}, {\"b\": 1},\n")},
      {"no closing bracket", largeFile("", "")},
      {"an object at the top", "{\"a\": [" + largeFile("") + "]}"},
      // The file's text is checked for UTF-8 in pieces too.
      {"letters of two bytes where a piece ends", largeFile("  {\"t\": \"" + letters + "\"},\n")},
      {"a letter cut short among them",
       largeFile("  {\"t\": \"" + letters + "\xC3" + letters + "\"},\n")},
      {"a stray continuation byte", largeFile("  {\"t\": \"\x80\"},\n")},
  };
  for (const auto& [what, text] : cases) {
    ASSERT_GE(text.size(), std::size_t{8} << 20) << what;
    DataEntries one;
    DataEntries many;
    for (bool lists : {false, true}) {
      Error oneError = parseDataEntries(text, "big.json", one, 1, lists);
      Error manyError = parseDataEntries(text, "big.json", many, 8, lists);
      EXPECT_EQ(manyError.text, oneError.text) << what;
      // After an error the entries are unspecified, so the messages are all there is to compare.
      if (!oneError.empty()) continue;
      ASSERT_EQ(many.size(), one.size()) << what;
      EXPECT_EQ(many.warnings, one.warnings) << what;
      for (std::size_t i = 0; i < one.size(); ++i) {
        // An assertion that ends the test, as one mistake in dividing the file could otherwise
        // report tens of thousands of entries.
        ASSERT_EQ(fieldsOf(many[i]), fieldsOf(one[i])) << what << ", entry " << i;
      }
    }
  }
}

TEST(EntryPlace, FindsWhereEachElementAndMemberBegins) {
  // The mark, the spaces and the line ends count in the places: the 1 is at offset 6 and the first
  // object at 11. The brackets, the comma and the escaped quote inside the text, and the comma of
  // the nested array, must not be taken for the bounds of elements.
  std::string text =
      "\xEF\xBB\xBF [ 1 ,\n {\"a\": \"[,]\\\"\"} ,\n  {\"b\": {\"c\": [1, 2]}}, \"x\"]";
  DataEntries entries;
  ASSERT_TRUE(parseDataEntries(text, "d.json", entries).empty());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entryPlace(entries, 0), text.find('1'));
  EXPECT_EQ(entryPlace(entries, 1), text.find("{\"a\""));
  EXPECT_EQ(entryPlace(entries, 2), text.find("{\"b\""));
  EXPECT_EQ(entryPlace(entries, 3), text.find("\"x\""));
  // One past the last entry: there is no such element, so the answer is npos.
  EXPECT_EQ(entryPlace(entries, 4), std::string::npos);
  // In JSON the place of a field is the opening quote of its key, here offset 12, just after the
  // brace.
  EXPECT_EQ(fieldPlace(entries, entries[1][0]), text.find("\"a\""));
}

}  // namespace

}  // namespace pavimero
