/*
 * Checks the lines and columns found for offsets, and the two lines showPlace draws. One table of
 * expected values is run through both the scanning lookup and the prepared one, so the two must
 * agree.
 */
#include "places.h"

#include <gtest/gtest.h>

#include <string>

namespace pavimero {

namespace {

TEST(LineColumnAt, CountsLinesAndBytesFromOne) {
  std::string text = "ab\ncd\n\nx";
  const std::pair<std::size_t, std::pair<std::size_t, std::size_t>> cases[] = {
      {0, {1, 1}}, {1, {1, 2}}, {2, {1, 3}}, {3, {2, 1}}, {6, {3, 1}}, {7, {4, 1}}, {99, {4, 2}},
  };
  LineStarts lines = lineStartsOf(text);
  for (const auto& [offset, at] : cases) {
    // Counted, and looked up in the lines found once.
    for (LineColumn lc : {lineColumnAt(text, offset), lineColumnAt(lines, offset)}) {
      EXPECT_EQ(lc.line, at.first) << offset;
      EXPECT_EQ(lc.column, at.second) << offset;
    }
  }
  EXPECT_EQ(placeText("./webInput/d.json", text, 4), "./webInput/d.json:2:2");
  EXPECT_EQ(placeText("./webInput/d.json", lines, 4), "./webInput/d.json:2:2");
  EXPECT_EQ(placeText("e.json", lineStartsOf(""), 0), "e.json:1:1");
  // Two line feeds give starts {1, 2}, so offset 2, the end, is column 1 of an empty third line.
  EXPECT_EQ(placeText("f.json", lineStartsOf("\n\n"), 2), "f.json:3:1");
}

TEST(ShowPlace, PutsTheCaretUnderTheCharacterKeepingTabsAndEscapingControlBytes) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::string source;
    std::string caret;
  };
  // The byte 0x01 prints as four characters, so the caret for offset 2 comes after five spaces,
  // while the two bytes of the accented letter take one.
  const Case cases[] = {
      {"{\"a\" \"b\"}", 5, "1 | {\"a\" \"b\"}", "  |      ^"},
      {"x\n\t\t\"a\": 1,}", 10, "2 | \t\t\"a\": 1,}", "  | \t\t      ^"},
      {"a\x01"
       "b",
       2, "1 | a\\x01b", "  |      ^"},
      {"\"caf\xC3\xA9\" x", 8, "1 | \"caf\xC3\xA9\" x", "  |        ^"},
      {"[1,\r\n", 3, "1 | [1,", "  |    ^"},
      {"", 0, "1 | ", "  | ^"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = showPlace(c.text, c.offset);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.source) << c.text;
    EXPECT_EQ(lines[1], c.caret) << c.text;
  }
}

TEST(ShowPlace, CutsALongLineSixtyCharactersEitherSideOfTheColumn) {
  std::string line = std::string(100, 'a') + "X" + std::string(100, 'b');
  std::vector<std::string> lines = showPlace(line, 100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1 | ..." + std::string(60, 'a') + "X" + std::string(60, 'b') + "...");
  // Three spaces for the leading "..." and sixty for the kept characters make 63.
  EXPECT_EQ(lines[1], "  | " + std::string(63, ' ') + "^");
}

}  // namespace

}  // namespace pavimero
