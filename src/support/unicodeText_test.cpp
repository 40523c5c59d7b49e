/*
 * Checks both case mappings on one table, and decodeUtf8 by walking a string of mixed sequence
 * lengths to its end.
 */
#include "unicodeText.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// The invalid bytes, a lone FF and a C3 cut off by the end, must come through both mappings
// unchanged.
TEST(UnicodeText, MapsTheCaseOfEveryScriptAndKeepsWhatIsNoLetter) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Hello, World 42!", "HELLO, WORLD 42!", "hello, world 42!"},
      {"Café Ünïcödé", "CAFÉ ÜNÏCÖDÉ", "café ünïcödé"},
      {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", "ελληνικά"},
      {"Кириллица", "КИРИЛЛИЦА", "кириллица"},
      {"日本語", "日本語", "日本語"},
      {"straße", "STRAßE", "straße"},
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(lowerCase(c.text), c.lower) << c.text;
  }
}

TEST(UnicodeText, DecodesEachSequenceAndEachStrayByteAsOneCodePoint) {
  // Sequences of one, two, three and four bytes, then a stray 80 that must give -1 without
  // swallowing the "z".
  std::string text = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\x80z";
  std::vector<long> points;
  for (std::size_t at = 0; at < text.size();) points.push_back(decodeUtf8(text, at));
  EXPECT_EQ(points, (std::vector<long>{'a', 0xE9, 0x2026, 0x1F600, -1, 'z'}));
}

}  // namespace

}  // namespace pavimero
