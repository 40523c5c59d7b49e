// The editions, built by the pavimero binary: what edition 2 changes that a
// fixture folder cannot show well (a table of small sites, a terminal), and
// that edition 1 keeps its lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

TEST(EditionTwo, RepeatedPageNamesThatCannotBeStopAtTheMemberToBlame) {
  struct Case {
    std::string output;  // the record's pattern, or none
    std::string entry;   // the second entry of the data file
    std::string stop;    // the first line of standard error, a regular expression
  };
  const Case cases[] = {
      {"", R"({"title": "b"})",
       R"(panic: \./webInput/d\.json:2:3: entry 1 has no "pageName"; its page has no name)"},
      {"", R"({"pageName": ""})",
       R"(panic: \./webInput/d\.json:2:4: entry 1 has an empty "pageName"; its page has no name)"},
      {"{{slug}}.html", R"({"pageName": "b"})",
       R"(panic: \./webInput/d\.json:2:3: entry 1 has no "slug"; its page has no name)"},
      {"", R"({"x": 1, "pageName": "a{{b}}"})",
       R"(panic: \./webInput/d\.json:2:12: the "pageName" of entry 1 puts "\{\{" in its page )"
       R"(name "a\{\{b\}\}\.html")"},
      {"{{pageName}}", R"({"pageName": "blog/"})",
       R"(panic: \./webInput/d\.json:2:4: the "pageName" of entry 1 ends its page name "blog/" )"
       R"(with "/"; only an output pattern that ends with "/" names a folder's index\.html)"},
      {"", R"({"pageName": "../x"})",
       R"(panic: \./webInput/d\.json:2:4: the page name "\.\./x\.html" of entry 1 leaves )"
       R"(\./webOutput)"},
      {"../{{pageName}}", R"({"pageName": "b"})",
       R"(panic: \./webInput/pavimeroConfig\.json:1:83: RepeatPages record 0 output )"
       R"("\.\./\{\{pageName\}\}" leaves \./webOutput)"},
  };
  for (const Case& c : cases) {
    ScratchSite s;
    // An empty pattern leaves the "output" member out altogether instead of writing an empty one,
    // so the page takes its default name, the pageName followed by ".html".
    std::string output = c.output.empty() ? "" : R"(, "output": ")" + c.output + "\"";
    s.put("webInput/pavimeroConfig.json",
          R"({"edition": 2, "RepeatPages": [{"htmlPage": "t.html", "data": "d.json")" + output +
              "}]}");
    s.put("webInput/t.html", "{{pageName}}");
    s.put("webInput/d.json", "[{\"pageName\": \"a\", \"slug\": \"a\"},\n  " + c.entry + "]");
    SiteRun run = runPavimero(s);
    SCOPED_TRACE(c.entry + " named by " + c.output);
    EXPECT_EQ(run.status, 2);
    // regex_match wants the whole first line, not a part of it, which is why the dots, braces and
    // "../" of the messages are escaped in the table.
    EXPECT_TRUE(std::regex_match(firstLine(run.err), std::regex(c.stop))) << run.err;
    // In the case without a slug, b.html is the page that a silent fall back to the pageName would
    // have made.
    EXPECT_FALSE(fs::exists(s.site() / "webOutput/b.html"));
  }
}

// The index [[i]] counts entries from 0 and a final "/" means index.html in that folder, so the
// entry with slug b, at index 1, must land in posts/1-b/index.html.
TEST(EditionTwo, OutputPatternsNameThePagesInBothEditions) {
  for (std::string edition : {"1", "2"}) {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json",
          "{\"edition\": " + edition +
              R"(, "RepeatPages": [{"htmlPage": "t.html", "data": "d.json",
              "output": "posts/[[i]]-{{slug}}/"}]})");
    s.put("webInput/t.html", "{{title}}");
    s.put("webInput/d.json", R"([{"slug": "a", "title": "A"}, {"slug": "b", "title": "B"}])");
    SiteRun run = runPavimero(s);
    SCOPED_TRACE("edition " + edition);
    // A failed build ends the test here and shows its error, since the pages read below would not
    // exist.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAll(s.site() / "webOutput/posts/0-a/index.html"), "A");
    EXPECT_EQ(readAll(s.site() / "webOutput/posts/1-b/index.html"), "B");
    // Edition 1 still tells each entry; edition 2 gives its short report.
    EXPECT_EQ(run.out.find("map[slug:b title:B]") != std::string::npos, edition == "1") << run.out;
  }
}

TEST(EditionTwo, QuietAndVerboseReports) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["a.html", "b.css"]})");
  s.put("webInput/a.html", "a");
  s.put("webInput/b.css", "b");
  // This build is run for its files as much as for its silence: it fills webOutput, so that after
  // the change to a.html the verbose build has one file to write and one to keep.
  EXPECT_EQ(runPavimero(s, {"--quiet"}).out, "");
  s.put("webInput/a.html", "changed");
  SiteRun verbose = runPavimero(s, {"--verbose"});
  // The pattern must match the whole output, so an extra line fails the test. Only the time is
  // left open, and it must have two decimals. The style sheet counts as a page too, hence "1
  // built, 1 kept".
  EXPECT_TRUE(std::regex_match(verbose.out,
                               std::regex("written \\./webOutput/a\\.html\n"
                                          "kept \\./webOutput/b\\.css\n"
                                          "pages: 1 built, 1 kept\n"
                                          "built \\./webOutput in [0-9]+\\.[0-9]{2} s: 1 written, "
                                          "1 kept, 0 warnings\n")))
      << verbose.out;
}

// A file written twice in one build: counted alike at every number of
// threads, and not written again by a rebuild that changes nothing.
TEST(EditionTwo, AFileWrittenTwiceIsTheSameAtEveryJobCountAndKeptByARebuild) {
  // Here fresh is the report of the first build and again that of a second one with nothing
  // changed. Two writers with equal bytes count as one file written; "one a" and "two a" differ,
  // so they count as two. The rebuild reports one file kept in both cases, because only the last
  // bytes are there to compare with.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* file;  // the file written twice
    std::string fresh;
    std::string again;
  } cases[] = {
      {"a page and a raw copy",
       {{"webInput/pavimeroConfig.json",
         R"({"edition": 2, "files": ["a.html"], "copyRaw": ["a.html"]})"},
        {"webInput/a.html", "<p>a</p>"}},
       "a.html",
       "pages: 1 built\nraw copies: 1 file\nbuilt: 1 written, 0 kept, 1 warning\n",
       "pages: 1 built\nraw copies: 1 file\nbuilt: 0 written, 1 kept, 1 warning\n"},
      {"two records of one data file",
       {{"webInput/pavimeroConfig.json",
         R"({"edition": 2, "RepeatPages": [{"htmlPage": "one.html", "data": "d.json"},)"
         R"( {"htmlPage": "two.html", "data": "d.json"}]})"},
        {"webInput/d.json", R"([{"pageName": "a"}])"},
        {"webInput/one.html", "one {{pageName}}"},
        {"webInput/two.html", "two {{pageName}}"}},
       "a.html",
       "repeated pages: 1 from d.json\nrepeated pages: 1 from d.json\n"
       "built: 2 written, 0 kept, 1 warning\n",
       "repeated pages: 1 from d.json\nrepeated pages: 1 from d.json\n"
       "built: 0 written, 1 kept, 1 warning\n"},
  };
  // The summary without its folder and time.
  auto words = [](const std::string& out) {
    // Turns "built ./webOutput in 0.01 s: 1 written" into "built: 1 written", so that two builds
    // of different length can be compared as text.
    return std::regex_replace(out, std::regex("built \\./webOutput in [0-9.]+ s:"), "built:");
  };
  for (const Case& c : cases) {
    // The report must not depend on which of the two writers a thread finishes first, so one
    // thread and eight are held to the same words.
    for (const char* jobs : {"-j1", "-j8"}) {
      ScratchSite s;
      for (const auto& [path, text] : c.files) s.put(path, text);
      EXPECT_EQ(words(runPavimero(s, {jobs}).out), c.fresh) << c.name << " " << jobs;
      fs::path file = s.site() / "webOutput" / c.file;
      // The word struct is needed, since stat alone names the function called on the next line.
      struct stat before {};
      ASSERT_EQ(stat(file.c_str(), &before), 0);
      EXPECT_EQ(words(runPavimero(s, {jobs}).out), c.again) << c.name << " " << jobs;
      struct stat after {};
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      // A file replaced by a new one gets another inode, while a write in place would keep the
      // inode but move the modification time; the two checks together cover both ways of writing
      // again.
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " " << jobs << ": written again";
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name << " " << jobs;
    }
  }
}

// A page made of a draft goes once drafts are no longer built; a draft is
// told by YAML's truths in any case, and a value that is none is warned of.
TEST(EditionTwo, DraftsAreToldByAnySpellingAndTheirPagesGoWithoutDrafts) {
  // The posts give one value of each sort: Yes is true, OFF is false and maybe is neither. Only
  // --drafts builds secret.md, so the first build makes its page and the second, without the
  // option, has something to remove.
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md",)"
        R"( "output": "posts/{{slug}}/index.html"}]})");
  s.put("webInput/post.html", "{{title}}");
  s.put("webInput/posts/secret.md", "---\ntitle: secret\ndraft: Yes\n---\n");
  s.put("webInput/posts/shown.md", "---\ntitle: shown\ndraft: OFF\n---\n");
  s.put("webInput/posts/typo.md", "---\ntitle: typo\ndraft: maybe\n---\n");
  SiteRun drafts = runPavimero(s, {"--drafts"});
  ASSERT_EQ(drafts.status, 0) << drafts.err;
  EXPECT_EQ(readAll(s.site() / "webOutput/posts/secret/index.html"), "secret");
  EXPECT_EQ(drafts.err,
            "warning: ./webInput/posts/typo.md:3:8: draft: \"maybe\" is neither true nor false; "
            "the post is built\n");
  SiteRun plain = runPavimero(s);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> lines = splitLines(plain.out);
  // The range below starts two before the end, which is undefined on a shorter list, so the test
  // has to end here in that case.
  ASSERT_GE(lines.size(), 2u) << plain.out;
  // The page goes before its folder, as a folder can be removed only once it is empty. These must
  // be the last two lines of the report.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"removed ./webOutput/posts/secret/index.html (a draft)",
                                      "removed ./webOutput/posts/secret"}));
  EXPECT_FALSE(fs::exists(s.site() / "webOutput/posts/secret"));
  EXPECT_EQ(readAll(s.site() / "webOutput/posts/shown/index.html"), "shown");
  EXPECT_EQ(readAll(s.site() / "webOutput/posts/typo/index.html"), "typo");
  // Nothing is left to remove the time after.
  EXPECT_EQ(runPavimero(s).out.find("removed"), std::string::npos);
  // Under --strict the unclear draft stops the build.
  EXPECT_EQ(runPavimero(s, {"--strict"}).status, 2);
}

TEST(EditionTwo, ALongBuildCountsItsPagesOnATerminalAndErasesTheCount) {
  ScratchSite s;
  std::string data = "[";
  constexpr int pages = 40000;  // a build of more than half a second on one thread
  // The parentheses keep the choice of prefix together, since + binds tighter than ?: does. The
  // result reads [{"pageName":"p0"},{"pageName":"p1"} and so on.
  for (int i = 0; i < pages; ++i)
    data += (i ? ",{\"pageName\":\"p" : "{\"pageName\":\"p") + std::to_string(i) + "\"}";
  s.put("webInput/d.json", data + "]");
  s.put("webInput/t.html", "{{pageName}}");
  s.put("webInput/pavimeroConfig.json",
        R"({"edition": 2, "RepeatPages": [{"htmlPage": "t.html", "data": "d.json"}]})");
  // No process exits with -1, so the check below passes only if onTerminal has set the status.
  int status = -1;
  std::string seen = onTerminal(s, {"-j1"}, 2, status);
  EXPECT_EQ(status, 0);
  // One drawing of the count is a carriage return, a bar of "=" with an optional ">", the number
  // so far and the total with commas, then ESC [K, which clears the rest of the line so that a
  // longer earlier text leaves no tail.
  EXPECT_TRUE(std::regex_search(seen, std::regex("\r\\[=*>? *\\] [0-9,]+ / 40,000 pages\x1b\\[K")))
      << seen.substr(0, 200);
  // The last four bytes are the carriage return, ESC, "[" and "K": back to the start of the line
  // and clear it, with no new count drawn after.
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K") << "the count is not erased at the end";
}

}  // namespace

}  // namespace pavimero
