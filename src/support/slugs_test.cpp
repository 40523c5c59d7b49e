/*
 * Checks slugOf against a table of texts, and HeadingIds by a run of calls on one object, where
 * each answer depends on those before it.
 */
#include "slugs.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// The text with \xFF is written in two pieces because a "b" right after it would be read as part
// of the hex escape.
TEST(Slugs, FollowGitHubsRuleForHeadingIds) {
  struct Case {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Hello, World!", "hello-world"},
      {"Café au lait", "café-au-lait"},
      {"Big Ideas", "big-ideas"},
      {"C++", "c"},
      {"snake_case and kebab-case", "snake_case-and-kebab-case"},
      {"  two  spaces ", "--two--spaces-"},
      {"Ünïcödé ÀÉÎ", "ünïcödé-àéî"},
      {"Ελληνικά Κείμενα", "ελληνικά-κείμενα"},
      {"日本語の見出し", "日本語の見出し"},
      {"Version 2.0 (beta)", "version-20-beta"},
      {"a\xFF"
       "b",
       "ab"},
      {"!!!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slugOf(c.text), c.slug) << c.text;
}

TEST(Slugs, HeadingIdsAreUniqueInADocument) {
  HeadingIds ids;
  EXPECT_EQ(ids.next("Intro"), "intro");
  EXPECT_EQ(ids.next("Intro"), "intro-1");
  // "intro-1" is already taken by the second "Intro", so this heading gets a number of its own.
  EXPECT_EQ(ids.next("Intro-1"), "intro-1-1");
  EXPECT_EQ(ids.next("Intro"), "intro-2");
  EXPECT_EQ(ids.next("?!"), "section");
  EXPECT_EQ(ids.next(""), "section-1");
}

}  // namespace

}  // namespace pavimero
