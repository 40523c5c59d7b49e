/*
 * Compares the report's lines as whole strings, so a change of wording, spacing or punctuation
 * must be made here too.
 */
#include "buildReport.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

TEST(BuildReport, CountsInWordsWithThousandsAndOneOrMany) {
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(999), "999");
  EXPECT_EQ(withThousands(1000), "1,000");
  EXPECT_EQ(withThousands(1234567), "1,234,567");
  EXPECT_EQ(pagesLine(12, 3, 1), "pages: 12 built, 3 kept, 1 copied");
  // A zero count of kept files drops its part, while the zero built in the next case stays.
  EXPECT_EQ(pagesLine(1, 0, 1), "pages: 1 built, 1 copied");
  EXPECT_EQ(pagesLine(0, 2, 0), "pages: 0 built, 2 kept");
  EXPECT_EQ(repeatedLine(30, "posts.json"), "repeated pages: 30 from posts.json");
  EXPECT_EQ(rawCopiesLine(1), "raw copies: 1 file");
  EXPECT_EQ(rawCopiesLine(84), "raw copies: 84 files");
  EXPECT_EQ(summaryLine("./webOutput", 0.214, 45, 84, 2),
            "built ./webOutput in 0.21 s: 45 written, 84 kept, 2 warnings");
  // The seconds are padded to two decimals, and a single warning takes the singular.
  EXPECT_EQ(summaryLine("./webOutput", 3, 1, 0, 1),
            "built ./webOutput in 3.00 s: 1 written, 0 kept, 1 warning");
}

TEST(BuildReport, DrawsTheCountAsABarOfTwentyPlaces) {
  EXPECT_EQ(countLine(0, 100000, 0), "[                    ] 0 / 100,000 pages");
  // 48,000 * 20 / 100,000 rounds down to 9: eight '=' and the '>' in the ninth place.
  EXPECT_EQ(countLine(48000, 100000, 0), "[========>           ] 48,000 / 100,000 pages");
  EXPECT_EQ(countLine(100000, 100000, 5000),
            "[====================] 100,000 / 100,000 pages, 5,000 files copied");
  // No pages at all draws a full bar.
  EXPECT_EQ(countLine(0, 0, 1), "[====================] 0 / 0 pages, 1 file copied");
}

}  // namespace

}  // namespace pavimero
