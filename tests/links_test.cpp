// The link check on sites no fixture folder should hold: a thousand pages
// made from one template, a page too large to keep in memory, files that
// only the output folder has, Markdown posts, and rebuilds that keep every
// page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> warningsOf(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    if (line.rfind("warning: ", 0) == 0) lines.push_back(line.substr(9));
    start = end + 1;
  }
  return lines;
}

TEST(LinkCheck, OneTemplateBrokenInAThousandPagesIsOneWarningAtEveryBuild) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "RepeatPages": [{"htmlPage": "post.html", "data": "posts.json"}]})");
  s.put("webInput/post.html",
        "<h1>{{title}}</h1>\n<a href=\"tags.htm\">tags</a> <a href=\"p{{next}}.html\">next</a>\n");
  std::string posts = "[";
  for (int i = 0; i < 1000; ++i) {
    // Every page links to the next; the last one's is broken.
    posts += std::string(i ? "," : "") + "{\"pageName\": \"p" + std::to_string(i) +
             "\", \"title\": \"" + std::to_string(i) + "\", \"next\": \"" + std::to_string(i + 1) +
             "\"}\n";
  }
  s.put("webInput/posts.json", posts + "]");
  const std::vector<std::string> expected = {
      "./webInput/post.html:2:10: link \"tags.htm\" in 1,000 pages, the first "
      "./webOutput/p0.html, leads to no file",
      "./webInput/post.html:2:38: link \"p1000.html\" in ./webOutput/p999.html leads to no file; "
      "did you mean \"p100.html\"?",
  };
  for (const char* jobs : {"1", "8"}) {
    SiteRun first = runPavimero(s, {"-j", jobs});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(warningsOf(first.err), expected);
    // The links read are kept for the next build; a record cut short is
    // no record.
    fs::path records = s.site() / ".pavimero/links";
    ASSERT_TRUE(fs::exists(records));
    std::string kept = readAll(records);
    s.put(".pavimero/links", kept.substr(0, kept.size() / 2));
    // Kept pages are checked as written ones are.
    SiteRun again = runPavimero(s, {"-j", jobs});
    EXPECT_NE(again.out.find(": 0 written, 1,000 kept"), std::string::npos) << again.out;
    EXPECT_EQ(warningsOf(again.err), expected);
  }
}

TEST(LinkCheck, TargetsAreWhatTheOutputFolderHoldsAfterTheBuild) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "files": ["index.html", "big.html", "feed.xml"], "copyRaw": ["raw.html"],
            "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md",
                             "output": "posts/{{pageName}}/"}]})");
  s.put("webInput/index.html",
        "<a href=\"kept-by-hand.txt\">a file only the output has</a>\n"
        "<a href=\"raw.html#there\">a raw copy's id</a> <a href=\"raw.html#nothere\">none</a>\n"
        "<a href=\"posts/hello/\">a post</a> <a href=\"big.html#end\">the end of a big page</a>\n"
        "<a href=\"also-index.html\">a link the output folder has to a page there</a>\n");
  // A feed is built as a page, and is no HTML: its links are not checked.
  s.put("webInput/feed.xml", "<feed><link href=\"missing-in-a-feed.html\"/></feed>\n");
  s.put("webInput/raw.html", "<p id=\"there\">raw</p> <a href=\"never-checked.html\">x</a>\n");
  // Past a megabyte, a page goes to its file as it grows.
  std::string big =
      "<p>" + std::string(3 << 20, 'x') + "</p>\n<a href=\"gone.html\" id=\"end\">x</a>\n";
  s.put("webInput/big.html", big);
  s.put("webInput/post.html", "<article>{{body}}</article>\n");
  s.put("webInput/posts/hello.md",
        "---\ntitle: Hello\n---\n# Hello\n\nSee [the index](../../index.html) and\n"
        "[a missing page](../../missing.html).\n");
  s.put("webOutput/kept-by-hand.txt", "here before the build\n");
  fs::create_symlink("index.html", s.site() / "webOutput/also-index.html");
  SiteRun run = runPavimero(s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(warningsOf(run.err),
            (std::vector<std::string>{
                // A file the build neither wrote nor kept is there only until
                // the output is pruned.
                "./webInput/index.html:1:10: link \"kept-by-hand.txt\" in ./webOutput/index.html "
                "leads to ./webOutput/kept-by-hand.txt, which this build did not write (left from "
                "an earlier build; build --prune removes it)",
                "./webInput/index.html:2:55: link \"raw.html#nothere\" in ./webOutput/index.html: "
                "no element with id \"nothere\" in ./webOutput/raw.html; did you mean \"there\"?",
                "./webInput/posts/hello.md:7:18: entry 0 (\"hello\"): link \"../../missing.html\" "
                "in ./webOutput/posts/hello/index.html leads to no file",
                // Its links are read from the file, and placed there.
                "./webOutput/big.html:2:10: link \"gone.html\" in ./webOutput/big.html leads to "
                "no file",
            }));
}

// The records of the links read are the same bytes at every -j, so an
// unchanged build keeps their file as it is.
TEST(LinkCheck, TheRecordsOfLinksAreWrittenInOneOrderAndKeptWhenUnchanged) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["*.html"]})");
  // Pages of files of their own are parsed, and recorded, one by one.
  for (int i = 0; i < 200; ++i) {
    s.put("webInput/p" + std::to_string(i) + ".html",
          "<a href=\"p" + std::to_string((i + 1) % 200) + ".html\">next</a>\n");
  }
  fs::path records = s.site() / ".pavimero/links";
  auto inode = [&] {
    struct stat st {};
    return ::stat(records.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_EQ(runPavimero(s, {"-j", "8"}).status, 0);
  std::string first = readAll(records);
  ino_t written = inode();
  for (const char* jobs : {"8", "1", "8"}) {
    SiteRun again = runPavimero(s, {"-j", jobs});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readAll(records), first) << jobs;
    EXPECT_EQ(inode(), written) << jobs;
  }
}

// A folder that many links look into on disk is listed once, and read as
// its files and folders are.
TEST(LinkCheck, ManyLinksIntoOneFolderOnDiskAreReadFromItsListing) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["index.html"]})");
  std::string page;
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    std::string n = std::to_string(i);
    std::string url = i % 3 == 0   ? "old/m" + n + ".html"
                      : i % 3 == 1 ? "old/a" + n + ".html"
                                   : "old/d" + n + "/";
    if (i % 3 == 1) s.put("webOutput/old/a" + n + ".html", "a\n");
    if (i % 3 == 2) s.put("webOutput/old/d" + n + "/index.html", "d\n");
    page += "<a href=\"" + url + "\">x</a>\n";
    std::string at = "./webInput/index.html:" + std::to_string(i + 1) + ":10: link \"" + url +
                     "\" in ./webOutput/index.html leads to ";
    expected.push_back(i % 3 == 0 ? at + "no file"
                                  : at + "./webOutput/" + (i % 3 == 1 ? url : url + "index.html") +
                                        ", which this build did not write (left from an earlier "
                                        "build; build --prune removes it)");
  }
  s.put("webInput/index.html", page);
  for (const char* jobs : {"1", "8"}) {
    SiteRun run = runPavimero(s, {"-j", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(warningsOf(run.err), expected) << jobs;
  }
}

// Many broken links are placed in time linear in their number: from one
// table of each file's lines, and the links of a post from one reading of
// it. Before, each was placed by reading its file again from the start.
TEST(LinkCheck, ManyBrokenLinksArePlacedInLinearTime) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "files": ["index.html"],
            "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md"}]})");
  s.put("webInput/post.html", "<article>{{body}}</article>\n");
  std::string body = "---\ntitle: Many\n---\n";
  for (int i = 0; i < 8000; ++i)
    body += "See [" + std::to_string(i) + "](gone" + std::to_string(i) + ".html).\n\n";
  s.put("webInput/posts/many.md", body);
  // A page past a megabyte is read back from its file, and placed there.
  s.put("webInput/index.html",
        "<ul>\n<pavimero-template html=\"card.html\" data=\"cards.json\" />\n</ul>\n");
  s.put("webInput/card.html", "<li><a href=\"/p/{{name}}.html\">{{name}}</a></li>\n");
  std::string cards = "[";
  for (int i = 0; i < 40000; ++i)
    cards += std::string(i ? "," : "") + "{\"name\": \"s" + std::to_string(i) + "\"}\n";
  s.put("webInput/cards.json", cards + "]");
  auto start = std::chrono::steady_clock::now();
  SiteRun run = runPavimero(s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 1000);
  std::vector<std::string> warnings = warningsOf(run.err);
  ASSERT_EQ(warnings.size(), 48000U);
  EXPECT_EQ(warnings[0],
            "./webInput/posts/many.md:4:9: entry 0 (\"many\"): link \"gone0.html\" in "
            "./webOutput/many.html leads to no file");
  EXPECT_EQ(warnings[47999],
            "./webOutput/index.html:40001:14: link \"/p/s39999.html\" in ./webOutput/index.html "
            "leads to no file");
  // Minutes before; a second or so now, more under the sanitizers.
  EXPECT_LT(seconds, 20.0);
}

// A page is read for its links in time linear in its depth as in its bytes:
// a hundred thousand nested elements took the parser seconds. (A post may
// nest a thousand deep, no more.)
TEST(LinkCheck, DeepPagesAreReadInLinearTime) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "files": ["deep.html"],
            "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md"}]})");
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  s.put("webInput/deep.html", deep + "<a href=\"gone.html\">x</a>\n");
  s.put("webInput/post.html", "<article>{{body}}</article>\n");
  s.put("webInput/posts/quoted.md", std::string(1000, '>') + " [x](gone.html)\n");
  auto start = std::chrono::steady_clock::now();
  SiteRun run = runPavimero(s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 1000);
  EXPECT_EQ(warningsOf(run.err),
            (std::vector<std::string>{
                "./webInput/deep.html:1:500010: link \"gone.html\" in ./webOutput/deep.html leads "
                "to no file",
                "./webInput/posts/quoted.md:1:1006: entry 0 (\"quoted\"): link \"gone.html\" in "
                "./webOutput/quoted.html leads to no file",
            }));
  EXPECT_LT(seconds, 10.0);
}

TEST(LinkCheck, TheSitemapIsThereBeforeTheLinksAreChecked) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "baseUrl": "https://example.org/", "files": ["index.html"]})");
  s.put("webInput/index.html", "<link rel=\"sitemap\" href=\"/sitemap.xml\">\n");
  SiteRun run = runPavimero(s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(warningsOf(run.err), std::vector<std::string>());
}

}  // namespace

}  // namespace pavimero
