#include "nearNames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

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
  for (const auto& [a, b, near] : cases) {
    const std::string_view candidates[] = {b};
    EXPECT_EQ(nearestName(a, candidates) == 0, near) << a << " " << b;
  }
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

// Names made ready once find what a scan of them finds: over random names
// of a few letters (and a case), so that near, prefix and tied names abound.
TEST(NearNames, FindWhatTheScanFinds) {
  std::mt19937 random(11);
  auto word = [&] {
    static constexpr char letters[] = "abAc.-";
    std::string w;
    for (std::size_t n = random() % 9; n > 0; --n) w += letters[random() % 6];
    return w;
  };
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::string> names;
    for (std::size_t n = random() % 40; n > 0; --n) names.push_back(word());
    NearNames ready(names);
    for (int k = 0; k < 20; ++k) {
      std::string name = word();
      EXPECT_EQ(ready.nearest(name), nearestName(name, names)) << name;
    }
  }
}

}  // namespace

}  // namespace pavimero
