/*
 * Pins the exact bytes of a status line for each colour and without colour, and which values of
 * NO_COLOR turn colour off.
 */
#include "color.h"

#include <gtest/gtest.h>

#include <string>

namespace pavimero {

namespace {

TEST(AppendStatusLine, WritesStartTextLineFeedThenReset) {
  const std::pair<Color, std::string> cases[] = {
      {Color::Red, "\x1b[31;1mtemplating\n\x1b[0m"},
      {Color::Green, "\x1b[32;1mtemplating\n\x1b[0m"},
      {Color::Yellow, "\x1b[33;1mtemplating\n\x1b[0m"},
      {Color::Cyan, "\x1b[36;1mtemplating\n\x1b[0m"},
  };
  for (const auto& [color, bytes] : cases) {
    // Text already in the string shows that the line is appended and does not replace it.
    std::string out = "before ";
    appendStatusLine(out, color, "templating", true);
    EXPECT_EQ(out, "before " + bytes);
  }
}

TEST(AppendStatusLine, WithoutColourIsTheTextAndALineFeed) {
  std::string out;
  appendStatusLine(out, Color::Green, "templating", false);
  EXPECT_EQ(out, "templating\n");
}

TEST(ColorWanted, OnlyANonEmptyNoColorTurnsColourOff) {
  EXPECT_TRUE(colorWanted(nullptr));
  EXPECT_TRUE(colorWanted(""));
  EXPECT_FALSE(colorWanted("1"));
  // "0" is not read as a number: being non-empty is enough.
  EXPECT_FALSE(colorWanted("0"));
}

}  // namespace

}  // namespace pavimero
