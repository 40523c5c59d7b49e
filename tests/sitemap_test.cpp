// The sitemap of a site with a baseUrl, built by the pavimero binary: the
// days it names are those of the files the build left, which no fixture
// folder can hold, and a split needs more pages than a fixture should.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// The day comes from the file's modification time, read in UTC so that the machine's time zone
// cannot shift it. A file that cannot be read gives "?", which matches no real day, so the
// comparison with the sitemap fails visibly.
std::string dayOf(const fs::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return "?";
  std::tm utc{};
  gmtime_r(&st.st_mtim.tv_sec, &utc);
  // A day such as 2024-05-31 takes 10 characters and a terminating zero, well within 16.
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  return day;
}

// xmllint's verdict on `file`, where the machine has xmllint.
void expectWellFormed(const ScratchSite& s, const fs::path& file) {
  // Without the tool the check passes silently; the exact comparisons in the tests still hold.
  if (!fs::exists("/usr/bin/xmllint")) return;
  SiteRun lint = runIn(s.site(), {"/usr/bin/xmllint", "--noout", file.string()}, s.root(),
                       {.fileSizeLimit = 0, .env = {}, .confined = false});
  EXPECT_EQ(lint.status, 0) << lint.err;
}

TEST(Sitemap, NamesEveryPageOfTheBuildButNotFoundAndNoindexPages) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "baseUrl": "https://example.org/a&b",
            "files": ["index.html", "blog/index.html", "a b.html", "hidden.html", "404.html",
                      "café.html"],
            "copyRaw": ["raw.html"]})");
  for (const char* page : {"index.html", "blog/index.html", "a b.html", "404.html", "café.html"}) {
    s.put(std::string("webInput/") + page, "<p>{{site.baseUrl}}</p>\n");
  }
  // The name and content are in mixed case, with a second directive after the comma, so only a
  // match that ignores case and reads the list leaves this page out.
  s.put("webInput/hidden.html", "<meta name=\"ROBOTS\" content=\"NoIndex, follow\"><p>h</p>\n");
  s.put("webInput/raw.html", "<p>raw</p>\n");
  SiteRun run = runPavimero(s);
  ASSERT_EQ(run.status, 0) << run.err;
  // Pages get the address as configured, with a bare ampersand; only the sitemap escapes it.
  EXPECT_EQ(readAll(s.site() / "webOutput/index.html"), "<p>https://example.org/a&b</p>\n");
  fs::path out = s.site() / "webOutput";
  // `loc` is given already escaped, while `file` is the name on disk. The day is read from the
  // built file, so this works only after the build.
  auto url = [&](const std::string& loc, const std::string& file) {
    return "  <url><loc>" + loc + "</loc><lastmod>" + dayOf(out / file) + "</lastmod></url>\n";
  };
  // Entries follow the bytes of the output path, not of the address: index.html comes after
  // café.html although its address is just the base with a slash. A space becomes %20, é its two
  // UTF-8 bytes %C3%A9, and blog/index.html shortens to blog/.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n" +
      url("https://example.org/a&amp;b/a%20b.html", "a b.html") +
      url("https://example.org/a&amp;b/blog/", "blog/index.html") +
      url("https://example.org/a&amp;b/caf%C3%A9.html", "café.html") +
      url("https://example.org/a&amp;b/", "index.html") +
      url("https://example.org/a&amp;b/raw.html", "raw.html") + "</urlset>\n";
  EXPECT_EQ(readAll(out / "sitemap.xml"), expected);
  expectWellFormed(s, out / "sitemap.xml");

  // An unchanged build keeps it; --prune keeps it too.
  struct stat before {};
  stat((out / "sitemap.xml").c_str(), &before);
  ASSERT_EQ(runPavimero(s, {"build", "--prune"}).status, 0);
  struct stat after {};
  ASSERT_EQ(stat((out / "sitemap.xml").c_str(), &after), 0);
  // Comparing the inode shows a file replaced by a new one even where the bytes are equal.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(Sitemap, FiftyThousandPagesAreOneSitemapAndMoreAreSplitWithAnIndex) {
  ScratchSite s;
  // Two pages give p0 and p1 as [{"pageName": "p0"},\n{"pageName": "p1"}]; the separator goes
  // before each entry but the first, so no comma trails.
  auto entries = [](int pages) {
    std::string json = "[";
    for (int i = 0; i < pages; ++i) {
      if (i > 0) json += ",\n";
      json += "{\"pageName\": \"p" + std::to_string(i) + "\"}";
    }
    return json + "]";
  };
  // The closing bracket in the searched text keeps the <urlset> element out of the count.
  auto urls = [](const std::string& xml) {
    std::size_t n = 0;
    for (std::size_t at = xml.find("<url>"); at != std::string::npos;
         at = xml.find("<url>", at + 1)) {
      ++n;
    }
    return n;
  };
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "baseUrl": "http://example.org",
            "RepeatPages": [{"htmlPage": "p.html", "data": "d.json"}]})");
  s.put("webInput/p.html", "<p>{{pageName}}</p>\n");
  fs::path out = s.site() / "webOutput";
  s.put("webInput/d.json", entries(50000));
  SiteRun run = runPavimero(s);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string one = readAll(out / "sitemap.xml");
  EXPECT_EQ(one.find("<sitemapindex"), std::string::npos);
  EXPECT_EQ(urls(one), 50000u);
  EXPECT_FALSE(fs::exists(out / "sitemap-1.xml"));

  // One page over the limit, built in the same folder, so sitemap.xml must turn from a list of
  // pages into an index.
  s.put("webInput/d.json", entries(50001));
  run = runPavimero(s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readAll(out / "sitemap.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "  <sitemap><loc>http://example.org/sitemap-1.xml</loc></sitemap>\n"
            "  <sitemap><loc>http://example.org/sitemap-2.xml</loc></sitemap>\n"
            "</sitemapindex>\n");
  std::string first = readAll(out / "sitemap-1.xml");
  std::string second = readAll(out / "sitemap-2.xml");
  EXPECT_EQ(urls(first), 50000u);
  EXPECT_EQ(urls(second), 1u);
  // In path byte order: p0, p1, p10, ..., and p9999 last of all.
  EXPECT_NE(first.find("<url><loc>http://example.org/p0.html</loc>"), std::string::npos);
  // The names run up to p50000, yet p9999 sorts last: its 9 beats the 5 of p50000, and against
  // p999.html its fourth 9 beats the dot. So the page that spills over is not the last one in the
  // data.
  EXPECT_NE(second.find("<url><loc>http://example.org/p9999.html</loc>"), std::string::npos);
  for (const char* name : {"sitemap.xml", "sitemap-1.xml", "sitemap-2.xml"}) {
    expectWellFormed(s, out / name);
  }
}

TEST(Sitemap, ABaseUrlThatIsNoAddressStopsAndASitesOwnSitemapWins) {
  // Each pair is the value as written in the JSON and as the message shows it: no scheme, a scheme
  // other than http or https, no host, a space in the host, and a number instead of a string.
  const std::pair<std::string, std::string> wrong[] = {
      {R"("example.org")", R"("example.org")"},
      {R"("ftp://example.org/")", R"("ftp://example.org/")"},
      {R"("https://")", R"("https://")"},
      {R"("https://exa mple.org/")", R"("https://exa mple.org/")"},
      {"5", "5"},
  };
  for (const auto& [value, shown] : wrong) {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", "{\"baseUrl\": " + value + "}");
    SiteRun run = runPavimero(s);
    EXPECT_EQ(run.status, 2) << value;
    // Column 13 is where the value starts: the brace, the nine characters of the quoted key, the
    // colon and the space fill columns 1 to 12.
    EXPECT_EQ(firstLine(run.err),
              "panic: ./webInput/pavimeroConfig.json:1:13: \"baseUrl\" must be "
              "an absolute http or https address, found " +
                  shown)
        << value;
    EXPECT_FALSE(fs::exists(s.site() / "webOutput/index.html"));
  }

  ScratchSite own;
  own.put("webInput/pavimeroConfig.json",
          R"({"edition": 2, "baseUrl": "https://example.org/", "files": ["sitemap.xml"]})");
  own.put("webInput/sitemap.xml", "<urlset/>\n");
  SiteRun run = runPavimero(own);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readAll(own.site() / "webOutput/sitemap.xml"), "<urlset/>\n");
  // The whole of standard error is compared, so this warning must be the only one.
  EXPECT_EQ(run.err,
            "warning: ./webOutput/sitemap.xml is a page of the site, which it keeps; no sitemap "
            "is made of \"baseUrl\"\n");
}

}  // namespace

}  // namespace pavimero
