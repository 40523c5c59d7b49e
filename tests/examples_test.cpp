// The example sites of examples/, built by the pavimero binary as a user
// would build them, and their pages read back by headless Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "siteRunner.h"

namespace fs = std::filesystem;

namespace pavimero {

namespace {

// The DOM that headless Chromium makes of the page at `file`, or the empty
// text where there is no Chromium.
std::string domOf(const ScratchSite& s, const fs::path& file) {
  std::vector<std::string> argv = headlessChromium(s.root() / "profile");
  if (argv.empty()) return {};
  argv.emplace_back("--dump-dom");
  argv.emplace_back("file://" + file.string());
  // The browser is a tool of the test, not code under test.
  RunOptions options;
  options.confined = false;
  return runIn(s.site(), argv, s.root(), options).out;
}

std::size_t countOf(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(
      std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

TEST(Examples, TheBlogBuildsItsPostsTheNewestTenAndAFeed) {
  ScratchSite s;
  fs::copy(PAVIMERO_EXAMPLES "/blog/webInput", s.site() / "webInput", fs::copy_options::recursive);
  std::vector<std::string> command = pavimeroCommand();
  command.emplace_back("--strict");
  SiteRun run = runIn(s.site(), command, s.root(), {.env = {"SOURCE_DATE_EPOCH=1767225600"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::regex_search(run.out, std::regex("built \\./webOutput in .*, 1 draft left out")))
      << run.out;
  fs::path out = s.site() / "webOutput";
  EXPECT_FALSE(fs::exists(out / "posts/unfinished/index.html")) << "a draft was published";
  std::string feed = readAll(out / "feed.xml");
  EXPECT_EQ(countOf(feed, std::regex("<entry>")), 13u);
  // The feed is as new as its newest post (a draft is none), not as the
  // build, so a build an hour later writes nothing.
  EXPECT_NE(
      feed.find("<id>https://blog.example.org/</id>\n  <updated>2026-04-23T00:00:00Z</updated>\n"),
      std::string::npos)
      << feed;
  EXPECT_EQ(feed.find("2027-01-01"), std::string::npos);
  SiteRun again = runIn(s.site(), command, s.root(), {.env = {"SOURCE_DATE_EPOCH=1767229200"}});
  EXPECT_NE(again.out.find(": 0 written, 16 kept"), std::string::npos) << again.out;
  EXPECT_NE(feed.find("&lt;table&gt;"), std::string::npos) << "the feed holds the bodies, escaped";

  std::string home = domOf(s, out / "index.html");
  if (home.empty()) GTEST_SKIP() << "no Chromium on this machine";
  EXPECT_NE(home.find("<title>A small blog</title>"), std::string::npos) << home;
  EXPECT_EQ(countOf(home, std::regex("<li><a href=\"/posts/")), 10u) << home;
  EXPECT_NE(home.find("The newest ten</a>"), std::string::npos) << "the newest post comes first";
  std::string post = domOf(s, out / "posts/tables-in-posts/index.html");
  EXPECT_NE(post.find("<title>Tables in posts · A small blog</title>"), std::string::npos) << post;
  EXPECT_TRUE(std::regex_search(post, std::regex("<table>[\\s\\S]*<td>posts</td>\\s*<td>13</td>")))
      << post;
}

// The starters of init and init --docs build with no warning, and a build
// a day later writes nothing: no page shows the build's time, the feed is
// as new as its newest post (a draft is none) and the sitemap as its pages.
TEST(Examples, TheStartersBuildStrictlyAndAgainWriteNothing) {
  for (const std::string example : {"starter", "docs"}) {
    SCOPED_TRACE(example);
    ScratchSite s;
    fs::copy(PAVIMERO_EXAMPLES "/" + example + "/webInput", s.site() / "webInput",
             fs::copy_options::recursive);
    std::vector<std::string> command = pavimeroCommand();
    command.emplace_back("--strict");
    SiteRun run = runIn(s.site(), command, s.root(), {.env = {"SOURCE_DATE_EPOCH=1767225600"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(", 0 warnings"), std::string::npos) << run.out;
    SiteRun again = runIn(s.site(), command, s.root(), {.env = {"SOURCE_DATE_EPOCH=1767312000"}});
    EXPECT_TRUE(std::regex_search(again.out, std::regex(": 0 written, [0-9]+ kept"))) << again.out;
  }
}

TEST(Examples, TheStartersFeedHoldsTheNewestTwentyPostsAndNoDraft) {
  ScratchSite s;
  fs::copy(PAVIMERO_EXAMPLES "/starter/webInput", s.site() / "webInput",
           fs::copy_options::recursive);
  SiteRun run = runIn(s.site(), pavimeroCommand(), s.root());
  ASSERT_EQ(run.status, 0) << run.err;
  fs::path out = s.site() / "webOutput";
  std::string feed = readAll(out / "feed.xml");
  EXPECT_EQ(countOf(feed, std::regex("<entry>")), 20u);
  EXPECT_NE(
      feed.find("<id>https://blog.example.org/</id>\n  <updated>2026-05-04T00:00:00Z</updated>"),
      std::string::npos)
      << feed;
  EXPECT_NE(feed.find("<link href=\"https://blog.example.org/posts/publishing/\"/>"),
            std::string::npos);
  EXPECT_EQ(feed.find("An unfinished post"), std::string::npos) << "a draft is in the feed";
  EXPECT_FALSE(fs::exists(out / "posts/an-unfinished-post"));
  std::string sitemap = readAll(out / "sitemap.xml");
  EXPECT_NE(sitemap.find("<loc>https://blog.example.org/tags/markdown/</loc>"), std::string::npos);
  EXPECT_EQ(sitemap.find("404.html"), std::string::npos);
}

}  // namespace

}  // namespace pavimero
