#include "nearNames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pavimero {

namespace {

TEST(IsNear, FollowsTheDistanceAndPrefixRules) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"fiels", "files", true},
      {"titel", "title", true},
      {"FILES", "files", true},
      {"copyraw", "copyRaw", true},
      {"dat", "data", true},
      {"cat", "data", false},
      {"a", "b", true},
      {"ab", "xy", false},
      {"website", "webs", true},
      {"we", "website", false},
      {"crads.json", "cards.json", true},
      {"index.html", "about.html", false},
      // Two letters swapped are one slip, even in a short name.
      {"bdoy", "body", true},
      {"nmae", "name", true},
      {"dtaa", "data", true},
      {"abcd", "badc", false},
      // At the edges: a name of four bytes allows one edit; a prefix of
      // exactly three bytes is near, in any letter case.
      {"site", "title", false},
      {"Git", "github", true},
      {"Copy", "copyRaw", true},
      // Two edits apart in long names, and three; lengths that differ by
      // more than two are far unless one is a prefix.
      {"indx.htm", "index.html", true},
      {"post-2024-01.html", "post-2024-10.html", true},
      {"abcdefgh", "abcxyzgh", false},
      {"xabout.html", "about.html.bak", false},
      {"posts/hello-world-long-name.html", "posts/hello-world-long-nmae.html", true},
  };
  for (const auto& [a, b, near] : cases) EXPECT_EQ(isNear(a, b), near) << a << " " << b;
}

TEST(NearestName, TakesTheClosestThenTheFirstAndNothingForAnExactName) {
  constexpr std::string_view fields[] = {"title", "author", "files", "copyRaw"};
  EXPECT_EQ(nearestName("fils", fields), 2u);
  EXPECT_EQ(nearestName("titl", fields), 0u);
  EXPECT_EQ(nearestName("files", fields), std::string_view::npos);
  EXPECT_EQ(nearestName("description", fields), std::string_view::npos);
  constexpr std::string_view ties[] = {"card", "cart"};
  EXPECT_EQ(nearestName("car", ties), 0u);
}

}  // namespace

}  // namespace pavimero
