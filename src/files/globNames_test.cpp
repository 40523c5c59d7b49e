/*
 * Checks matching on two levels: one name against one pattern part as plain strings, then whole
 * patterns against a real folder tree. The tree tests share a fixture that builds a fresh
 * temporary tree before a test and deletes it afterwards. Expected lists are compared in order, so
 * they check the sorting as well as the matches.
 */
#include "globNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

TEST(MatchesPart, StarsAndQuestionMarksWithinOnePartAndNoLeadingDot) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"*.html", "index.html", true},
      {"*.html", "index.htm", false},
      {"*", ".hidden", false},
      {".*", ".hidden", true},
      {"?.md", "a.md", true},
      {"?.md", "ab.md", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*", "", true},
      {"post-??.json", "post-07.json", true},
      {"index.html", "index.html", true},
  };
  // In "a*b*c" against "aXbYbZc", the second star first takes nothing, then grows over "YbZ" until
  // 'c' fits.
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(matchesPart(pattern, name), matches) << pattern << " against " << name;
  }
}

class GlobMatchesUnder : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pavimero-glob-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so root_ can be set only after it returns.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = name;
    for (const char* file : {"index.html", "about.html", ".draft.html", "b/x.html", "b/c/y.html",
                             "b/c/d/z.txt", ".git/h.html", "img/a.png", "img/b.png"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << "x";
    }
    fs::create_directory_symlink(root_ / "b", root_ / "link");
  }
  void TearDown() override { fs::remove_all(root_); }
  Paths match(const std::string& pattern, GlobMatches what = GlobMatches::files) {
    return globMatches(root_.string(), pattern, what);
  }
  fs::path root_;
};

TEST_F(GlobMatchesUnder, MatchesInByteOrderWithDoubleStarsOverFoldersButNotLinksOrHiddenOnes) {
  EXPECT_EQ(match("*.html"), (Paths{"about.html", "index.html"}));
  EXPECT_EQ(match(".*.html"), (Paths{".draft.html"}));
  // "**" also stands for no folder, hence the two files at the root.
  EXPECT_EQ(match("**/*.html"), (Paths{"about.html", "b/c/y.html", "b/x.html", "index.html"}));
  EXPECT_EQ(match("b/**/*.html"), (Paths{"b/c/y.html", "b/x.html"}));
  EXPECT_EQ(match("link/*.html"), (Paths{"link/x.html"}));  // a named link is followed
  EXPECT_EQ(match("*/*.png"), (Paths{"img/a.png", "img/b.png"}));
  EXPECT_EQ(match("*.md"), Paths{});
  EXPECT_EQ(match("nowhere/*.html"), Paths{});
  // Folders too, for raw copies: a folder stands for what it holds.
  EXPECT_EQ(match("*", GlobMatches::filesAndFolders),
            (Paths{"about.html", "b", "img", "index.html", "link"}));
  // b/c/d and the files under b/c match too, but are dropped because b/c covers them.
  EXPECT_EQ(match("b/**", GlobMatches::filesAndFolders), (Paths{"b/c", "b/x.html"}));
  // A "**" that ends the pattern follows no link either.
  fs::create_directories(root_ / "pages/real");
  std::ofstream(root_ / "pages/real/p.html") << "x";
  // The relative target is resolved from the link's own folder, so it means pages/real.
  fs::create_directory_symlink("real", root_ / "pages/ln");
  EXPECT_EQ(match("pages/**"), (Paths{"pages/real/p.html"}));
}

}  // namespace

}  // namespace pavimero
