// The command line around the build: commands, options, help, and init.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// Runs the program once per row and checks the exit status, the first line of one stream and, for
// refusals, what follows that line. A row that stops after firstLine expects the usage whenever
// its status is 2.
TEST(CommandLine, AnswersEachInvocationWithItsStatusAndFirstLine) {
  struct Case {
    std::vector<std::string> words;
    int status;
    bool onStderr;
    std::string firstLine;  // a regular expression
    bool usage = true;      // whether the usage follows a refusal
    // Checked against the whole of standard error, so a row that sets it also proves that nothing
    // else was printed there.
    std::string then = "";  // else the one line that follows it, if any
  };
  const std::string help = "run pavimero --help for the commands";
  // A pattern must match its whole line, hence the trailing .* of the help rows and the escaped
  // question marks and brackets. The empty pattern of the --quiet row matches only an empty first
  // line, here on standard error.
  const Case cases[] = {
      {{}, 0, false, "\x1b\\[32;1mgetting files from /webInput"},
      {{"build"}, 0, false, "\x1b\\[32;1mgetting files from /webInput"},
      {{"--version"}, 0, false, "pavimero [0-9]+\\.[0-9]+\\.[0-9]+"},
      {{"--help"}, 0, false, "usage: pavimero .*"},
      {{"-h"}, 0, false, "usage: pavimero .*"},
      {{"serve", "--help"}, 0, false, "usage: pavimero .*"},
      {{"init", "-h"}, 0, false, "usage: pavimero .*"},
      {{"bogus"}, 2, true, "pavimero: unknown command \"bogus\"", false, help},
      {{"biuld"},
       2,
       true,
       "pavimero: unknown command \"biuld\"; did you mean build\\?",
       false,
       help},
      {{"serv", "--port", "1"},
       2,
       true,
       "pavimero: unknown command \"serv\"; did you mean serve\\?",
       false,
       help},
      {{"-C", "/nonexistent-folder"},
       2,
       true,
       "pavimero: -C /nonexistent-folder: No such file or directory",
       false},
      {{"build", "-C", "site"}, 0, false, "\x1b\\[32;1mgetting files from /webInput"},
      {{"build", "--fresh"}, 0, false, "\x1b\\[32;1mgetting files from /webInput"},
      {{"--quiet"}, 0, true, ""},
      {{"-C"}, 2, true, "pavimero: -C needs a folder"},
      {{"serve", "--port=70000"},
       2,
       true,
       "pavimero: --port takes a number from 0 to 65535, not \"70000\""},
      {{"init", "--strict"}, 2, true, "pavimero: unknown option \"--strict\" for init"},
      {{"--bogus"}, 2, true, "pavimero: unknown option \"--bogus\" for build"},
      {{"build", "--force"}, 2, true, "pavimero: unknown option \"--force\" for build"},
      {{"serve", "--docs"}, 2, true, "pavimero: unknown option \"--docs\" for serve"},
      {{"init", "--prune"}, 2, true, "pavimero: unknown option \"--prune\" for init"},
      {{"build", "extra"}, 2, true, "pavimero: unexpected word \"extra\""},
      {{"serve", "--port"}, 2, true, "pavimero: --port needs a value"},
      {{"serve", "--port", "70000"},
       2,
       true,
       "pavimero: --port takes a number from 0 to 65535, not \"70000\""},
      {{"serve", "--port", "8o"},
       2,
       true,
       "pavimero: --port takes a number from 0 to 65535, not \"8o\""},
  };
  for (const Case& c : cases) {
    // A new site for each row, so that what a build or init row writes cannot change the result of
    // the next one.
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
    s.put("webInput/index.html", "page");
    s.put("site/webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");  // for -C site
    s.put("site/webInput/index.html", "page");
    SiteRun run = runPavimero(s, c.words);
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string line = firstLine(c.onStderr ? run.err : run.out);
    EXPECT_TRUE(std::regex_match(line, std::regex(c.firstLine))) << line;
    if (c.status == 2 && c.usage) {
      EXPECT_NE(run.err.find("\nusage: pavimero"), std::string::npos)
          << "no usage after the reason";
    }
    // For "biuld" the first line is the one suggesting build, so standard error must be exactly
    // that line, the hint to run pavimero --help, and a line feed after each.
    if (!c.then.empty()) {
      EXPECT_EQ(run.err, line + "\n" + c.then + "\n");
    }
  }
}

TEST(CommandLine, ABuildRunInsideWebInputSaysToRunItAbove) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", "{}");
  std::vector<std::string> command = pavimeroCommand();
  // Names the working folder outright, because the hint depends on starting in webInput/ itself
  // and not in the site that holds it.
  SiteRun run = runIn(s.site() / "webInput", command, s.root());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("  hint: you are inside webInput/; run pavimero in the folder above it, "
                         "or pavimero -C ..\n"),
            std::string::npos)
      << run.err;
}

TEST(CommandLine, AMissingConfigurationIsNamedForEditorsAndCi) {
  ScratchSite s;
  SiteRun json = runPavimero(s, {"--message-format=json"});
  EXPECT_EQ(json.status, 2);
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with this";
  // what follows the message in the object is left open. Line and column are null, since a file
  // that could not be opened has no position to name.
  EXPECT_EQ(json.err.rfind("{\"level\":\"error\",\"file\":\"./webInput/pavimeroConfig.json\","
                           "\"line\":null,\"column\":null,\"message\":\"open "
                           "./webInput/pavimeroConfig.json: No such file or directory\",",
                           0),
            0u)
      << json.err;
  // The format is a separate word here, where the run above joined it with an equals sign, so both
  // spellings are covered. The path expected in this format has no leading "./", unlike the JSON
  // one.
  SiteRun github = runPavimero(s, {"--message-format", "github"});
  EXPECT_EQ(github.err.rfind("::error file=webInput/pavimeroConfig.json::open ", 0), 0u)
      << github.err;
}

TEST(CommandLine, MessagesForToolsLeaveTheColourOfStatusLinesToATerminal) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
  s.put("webInput/index.html", "page");
  for (const char* format : {"json", "github"}) {
    SCOPED_TRACE(format);
    // Output captured by runPavimero must be plain here, while the table of invocations above
    // expects the same line in colour when no message format is given.
    EXPECT_EQ(firstLine(runPavimero(s, {"--message-format", format}).out),
              "getting files from /webInput");
    // Starts at a value the check below refuses, so the test fails if onTerminal never sets it.
    int status = -1;
    std::string seen = onTerminal(s, {"--message-format", format}, 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen.rfind("\x1b[32;1mgetting files from /webInput", 0), 0u) << seen;
  }
}

// `init` writes examples/starter, `init --docs` examples/docs, each file as
// it is there and nothing more but the schema, and neither has a mistake,
// so not even a strict build has a warning.
TEST(Init, WritesTheStarterSitesThatThenBuild) {
  struct Case {
    std::vector<std::string> words;
    fs::path example;
    std::vector<std::string> pages;  // some pages the build writes
  };
  // The folder paths are made by joining adjacent string literals, so PAVIMERO_EXAMPLES has to be
  // defined as a string literal itself.
  const Case cases[] = {
      {{"init"},
       PAVIMERO_EXAMPLES "/starter/webInput",
       {"index.html", "posts/welcome/index.html", "blog/page/3/index.html",
        "tags/markdown/index.html", "feed.xml", "404.html", "sitemap.xml", "img/mark.svg"}},
      {{"init", "--docs"},
       PAVIMERO_EXAMPLES "/docs/webInput",
       {"index.html", "start/install/index.html", "guide/templates/includes/index.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    ScratchSite s;
    SiteRun init = runPavimero(s, c.words);
    // An ASSERT leaves the whole test and not just this round of the loop, so if the plain init
    // fails, the --docs row is not tried.
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("wrote ./webInput/pavimeroConfig.json\n"), std::string::npos);
    EXPECT_NE(init.out.find("pavimero serve"), std::string::npos);
    std::size_t files = 0;
    // Walks the example and looks up each of its files in the new site, which finds missing or
    // changed files but not extra ones. The count of written files below covers those.
    for (const auto& e : fs::recursive_directory_iterator(c.example)) {
      if (!e.is_regular_file()) continue;
      ++files;
      fs::path relative = fs::relative(e.path(), c.example);
      EXPECT_EQ(readAll(s.site() / "webInput" / relative), readAll(e.path())) << relative;
    }
    std::size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.site() / "webInput"))
      written += e.is_regular_file() ? 1 : 0;
    // An example of 12 files must give 13 in webInput/. The schema is the one addition allowed, so
    // an example folder that came to hold its own copy of it would break this sum.
    EXPECT_EQ(written, files + 1) << "the example's files and the schema";
    EXPECT_NE(readAll(s.site() / "webInput/pavimeroConfig.schema.json").find("\"RepeatPages\""),
              std::string::npos);
    // Given no command word, the program builds, here in the very site that init has just filled.
    // Standard error must then stay empty, so even a warning that left the status at 0 would fail
    // the test.
    SiteRun build = runPavimero(s, {"--strict"});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.err, "");
    EXPECT_NE(build.out.find(", 0 warnings"), std::string::npos) << build.out;
    for (const std::string& page : c.pages)
      EXPECT_TRUE(fs::exists(s.site() / "webOutput" / page)) << page;
  }
}

// Both runs share one site, and their order matters: the refusal must leave index.html as it was
// and add no configuration, which can only be seen before the forced run replaces them.
TEST(Init, RefusesASiteThatIsThereUnlessForced) {
  ScratchSite s;
  s.put("webInput/index.html", "mine");
  s.put("webInput/notes.md", "keep me");
  SiteRun refused = runPavimero(s, {"init"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(firstLine(refused.err).rfind("pavimero: ./webInput is not empty", 0), 0u)
      << refused.err;
  EXPECT_EQ(readAll(s.site() / "webInput/index.html"), "mine");
  EXPECT_FALSE(fs::exists(s.site() / "webInput/pavimeroConfig.json"));

  SiteRun forced = runPavimero(s, {"init", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  // --force overwrites the files that the starter also has, such as index.html, but does not empty
  // the folder first: notes.md, which has no counterpart there, must survive.
  EXPECT_EQ(readAll(s.site() / "webInput/index.html"),
            readAll(fs::path(PAVIMERO_STARTER) / "index.html"));
  EXPECT_EQ(readAll(s.site() / "webInput/notes.md"), "keep me");
}

// It is the content of webInput/ that makes init refuse, not its existence: a folder that is there
// but holds nothing is filled without --force.
TEST(Init, WritesIntoAnEmptyFolder) {
  ScratchSite s;
  fs::create_directory(s.site() / "webInput");
  EXPECT_EQ(runPavimero(s, {"init"}).status, 0);
  EXPECT_TRUE(fs::exists(s.site() / "webInput/pavimeroConfig.json"));
}

}  // namespace

}  // namespace pavimero
