// Hostile inputs and faults, built from inputs too large or too odd for a
// fixture folder. Each run must build exactly or stop with status 2 and a
// clear first line on standard error, leaving every file written before the
// stop whole and nothing outside webOutput.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// Adds no option to the command, so tests that need a number of threads or --strict make their own
// command and call runIn.
SiteRun build(const ScratchSite& s, const RunOptions& options = {}) {
  return runIn(s.site(), pavimeroCommand(), s.root(), options);
}

// The pattern is a regular expression for the whole first line, so dots and brackets in it need a
// backslash. A mismatch is recorded and the test goes on, which lets the callers still check the
// files that are left.
void expectStop(const SiteRun& run, const std::string& firstLinePattern) {
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(std::regex_match(firstLine(run.err), std::regex(firstLinePattern)))
      << firstLine(run.err) << "\ndoes not match\n"
      << firstLinePattern;
}

// One copy of t.html for each entry of d.json lands between the two list lines. Tests that use
// this page have to write those two files themselves, or leave one out on purpose.
const char* tagPage =
    "<ul>\n<pavimero-template html=\"t.html\" data=\"d.json\"></pavimero-template>\n</ul>\n";

TEST(Hostile, NestingAMillionLevelsDeepStopsWithAMessage) {
  std::string deep(1000000, '[');
  {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
    s.put("webInput/index.html", tagPage);
    s.put("webInput/t.html", "t");
    s.put("webInput/d.json", deep);
    // In d.json the first bracket is level 1 at column 1, so level 1001 is the bracket at column
    // 1001.
    expectStop(build(s), "panic: \\./webInput/d\\.json:1:1001: nesting deeper than 1000 levels");
  }
  {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", "{\"files\": " + deep);
    // Here the object is level 1 and its text {"files": takes ten columns with the space, so the
    // brackets start at column 11 as level 2. Level 1001 is the thousandth bracket, at column
    // 1010.
    expectStop(build(s),
               "panic: \\./webInput/pavimeroConfig\\.json:1:1010: nesting deeper than 1000 levels");
    // The configuration is read before anything is made, so a stop in it must leave no output
    // folder.
    EXPECT_FALSE(fs::exists(s.site() / "webOutput"));
  }
}

TEST(Hostile, APageOf100MBOnOneLineIsCopiedWhole) {
  ScratchSite s;
  std::string line;
  line.reserve(100u << 20);
  while (line.size() < (100u << 20)) line += "<p>one long minified line</p>";
  s.put("webInput/pavimeroConfig.json", R"({"files": ["min.html"]})");
  s.put("webInput/min.html", line);
  SiteRun run = build(s);
  ASSERT_EQ(run.status, 0) << run.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, over 100 MB each, when
  // they differ.
  EXPECT_TRUE(readAll(s.site() / "webOutput/min.html") == line);
}

TEST(Hostile, AMillionEntriesFillOnePage) {
  ScratchSite s;
  std::string data = "[";
  for (int i = 0; i < 1000000; ++i)
    data += (i ? ",{\"n\":\"" : "{\"n\":\"") + std::to_string(i) + "\"}";
  data += "]";
  s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
  s.put("webInput/index.html", tagPage);
  s.put("webInput/t.html", "<li>[[i]]={{n}}</li>\n");
  s.put("webInput/d.json", data);
  SiteRun run = build(s);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string page = readAll(s.site() / "webOutput/index.html");
  std::vector<std::string> lines = splitLines(page);
  // A million entries and the two list lines. The first list line has index 0, so entry i is at
  // index i + 1. The test ends here on another count, as the indexes below could then lie past the
  // end.
  ASSERT_EQ(lines.size(), 1000002u);
  EXPECT_EQ(lines[1], "<li>0=0</li>");
  EXPECT_EQ(lines[1000000], "<li>999999=999999</li>");
}

TEST(Hostile, InputsThatAreNotRegularFilesStopWithoutHanging) {
  struct Case {
    std::string name;  // which input is odd
    bool fifo;         // a FIFO, else a folder
    std::string message;
  };
  // A folder can be opened, so its fault shows only when it is read, and the message is the
  // system's own. A FIFO is told by its kind, before a read that could wait for ever.
  const Case cases[] = {
      {"index.html", false, "panic: read \\./webInput/index\\.html: Is a directory"},
      {"t.html", false, "panic: read \\./webInput/t\\.html: Is a directory"},
      {"d.json", false, "panic: read \\./webInput/d\\.json: Is a directory"},
      {"index.html", true, "panic: read \\./webInput/index\\.html: a FIFO, not a regular file"},
      {"t.html", true, "panic: read \\./webInput/t\\.html: a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
    // The odd input is not written as a file, so that its name is free for the FIFO or the folder
    // made below.
    if (c.name != "index.html") s.put("webInput/index.html", tagPage);
    if (c.name != "t.html") s.put("webInput/t.html", "t");
    if (c.name != "d.json") s.put("webInput/d.json", "[{}]");
    fs::path odd = s.site() / "webInput" / c.name;
    if (c.fifo) {
      // Nobody opens the other end to write, so a build that simply opened this for reading would
      // hang instead of failing.
      ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
    } else {
      fs::create_directory(odd);
    }
    SCOPED_TRACE(c.name);
    expectStop(build(s), c.message);
  }
}

TEST(Hostile, UnreadableInputsStop) {
  for (std::string name : {"index.html", "t.html", "d.json"}) {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
    s.put("webInput/index.html", tagPage);
    s.put("webInput/t.html", "t");
    s.put("webInput/d.json", "[{}]");
    // The file is there with its right content and only the permission is gone, so the message
    // must speak of permission and not of a missing file.
    fs::permissions(s.site() / "webInput" / name, fs::perms::none);
    SCOPED_TRACE(name);
    // The name becomes part of a regular expression, so t.html is written t\.html in it.
    expectStop(build(s), "panic: open \\./webInput/" +
                             std::regex_replace(name, std::regex("\\."), "\\.") +
                             ": Permission denied");
  }
}

TEST(Hostile, AReadOnlyOutputFolderStopsAndKeepsTheEarlierPage) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
  s.put("webInput/index.html", "new");
  s.put("webOutput/index.html", "earlier");
  // Read and search permission stay, so the build can look into the folder, but without write
  // permission no new name can be made there.
  fs::permissions(s.site() / "webOutput", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  expectStop(build(s), "panic: open \\./webOutput/index\\.html: Permission denied");
  EXPECT_EQ(readAll(s.site() / "webOutput/index.html"), "earlier");
}

TEST(Hostile, AFullDiskStopsTheWriteAndKeepsTheEarlierPage) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"files": ["small.css", "big.css"]})");
  s.put("webInput/small.css", "small");
  s.put("webInput/big.css", std::string(1 << 20, 'n'));
  s.put("webOutput/big.css", "earlier");
  // The limit on file size plays the full disk: at 65,536 bytes it lets the 5 bytes of small.css
  // through and cuts the write of big.css, 1,048,576 bytes, partway. The system then says "File
  // too large".
  expectStop(build(s, {.fileSizeLimit = 1 << 16, .env = {}}),
             "panic: write \\./webOutput/big\\.css: File too large");
  EXPECT_EQ(readAll(s.site() / "webOutput/small.css"), "small");
  EXPECT_EQ(readAll(s.site() / "webOutput/big.css"), "earlier");
  // The part already written went to a temporary name, which must be gone too, or each failed
  // build would leave one behind.
  EXPECT_FALSE(fs::exists(s.site() / "webOutput/.big.css.pavimero-tmp"));
}

TEST(Hostile, APageStreamedToItsFileThatThenStopsLeavesNeitherFileNorFolder) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html", "blog/i.html"]})");
  // This page comes first in the list, so it has to be there whole although the build stops at the
  // second.
  s.put("webInput/index.html", "fresh");
  // Over a megabyte of page goes to the new file before the second tag fails.
  s.put("webInput/blog/i.html", std::string(tagPage) + std::string(3 << 20, 'x') +
                                    "\n<pavimero-template html=t.html data=missing.json>"
                                    "</pavimero-template>\n");
  s.put("webInput/t.html", "t");
  s.put("webInput/d.json", "[{}]");
  s.put("webOutput/blog.html", "earlier");
  // The first tag of blog/i.html is filled without trouble; only the second names a file that does
  // not exist, when much of the page is already written out.
  expectStop(build(s), "panic: open \\./webInput/missing\\.json: No such file or directory");
  std::vector<std::string> left;
  // Looks at the top level only, which is enough: a leftover blog folder would show there. The
  // older blog.html must not be taken for part of that folder and removed with it.
  for (const auto& entry : fs::directory_iterator(s.site() / "webOutput")) {
    left.push_back(entry.path().filename());
  }
  // A directory iterator promises no order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blog.html", "index.html"}));
  EXPECT_EQ(readAll(s.site() / "webOutput/blog.html"), "earlier");
}

TEST(Hostile, ABuildEndedBySigtermSigintOrSighupLeavesNoTemporaryName) {
  ScratchSite s;
  constexpr int files = 3000;
  for (int i = 0; i < files; ++i) {
    std::string name = "assets/f" + std::to_string(i) + ".txt";
    s.put("webInput/" + name, "new");
    s.put("webOutput/" + name, "earlier");  // each copy replaces a file
  }
  s.put("webInput/pavimeroConfig.json", R"({"copyRaw": ["assets"]})");
  int stopped = 0;
  for (int round = 0; round < 16; ++round) {
    // Sixteen rounds take the three signals in turn: round 0 sends SIGTERM, round 1 SIGINT, round
    // 2 SIGHUP, round 3 SIGTERM again.
    int signal = round % 3 == 0 ? SIGTERM : round % 3 == 1 ? SIGINT : SIGHUP;
    // On several threads: a signal may reach any of them.
    std::vector<std::string> command = pavimeroCommand();
    command.emplace_back("-j4");
    pid_t pid = startIn(s.site(), command, s.root());
    // The wait grows from 5 ms in round 0 to 51.5 ms in round 15, so that the signals fall at
    // different points of a build.
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + 3100 * round));
    kill(pid, signal);
    SiteRun run = finish(pid, s.root());
    // A build ended by its signal has the status 128 plus the signal's number, 143 for SIGTERM. A
    // fast machine may finish a round before the signal, so a single round is not required to be
    // stopped; the check after the loop wants at least one.
    stopped += run.status == 128 + signal;
    for (const auto& entry : fs::recursive_directory_iterator(s.site() / "webOutput")) {
      std::string name = entry.path().filename();
      EXPECT_EQ(name.find(".pavimero-"), std::string::npos) << name << " is left behind";
    }
  }
  EXPECT_GT(stopped, 0) << "every build ended before its signal";
}

// A stop signal ends a build at once whatever it is doing, not when the
// work in hand is done: each site spends seconds in one phase.
TEST(Hostile, ABuildAskedToStopEndsAtOnceInEveryPhase) {
  // Each make fills a site so that the phase named is the slow one. The lambdas capture nothing,
  // which lets them be stored as plain function pointers.
  struct Phase {
    const char* name;
    void (*make)(const ScratchSite&);
    const char* jobs;
  } phases[] = {
      {"filling a large page",
       [](const ScratchSite& s) {
         std::string item = "<li>{{title}}";
         for (int k = 0; k < 20000; ++k) item += "{{text}}";
         std::string data = "[";
         // Each of 25,000 entries fills 20,000 places, 500 million in all, while the texts put in
         // are empty. The time thus goes into the filling and not into a huge output.
         for (int i = 0; i < 25000; ++i) data += i ? ",{\"title\":\"\",\"text\":\"\"}" : "{}";
         s.put("webInput/item.html", item + "\n");
         s.put("webInput/d.json", data + "]");
         s.put("webInput/index.html", "<pavimero-template html=\"item.html\" data=\"d.json\" />\n");
         s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["index.html"]})");
       },
       "-j1"},
      {"reading data",
       [](const ScratchSite& s) {
         std::string data = "[";
         // Two million entries have to be parsed, but the tag's limit="1" puts one of them on the
         // page, so reading the data outweighs building the page.
         for (int i = 0; i < 2000000; ++i) data += i ? ",{\"t\":\"xxxxxxxxxxxxxxxx\"}" : "{}";
         s.put("webInput/d.json", data + "]");
         s.put("webInput/t.html", "{{t}}");
         s.put("webInput/index.html",
               "<pavimero-template html=\"t.html\" data=\"d.json\" limit=\"1\" />\n");
         s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["index.html"]})");
       },
       "-j1"},
      {"writing",
       [](const ScratchSite& s) {
         for (int i = 0; i < 20000; ++i) {
           std::string name = "assets/f" + std::to_string(i) + ".txt";
           s.put("webInput/" + name, "new");
           s.put("webOutput/" + name, "earlier");  // each copy replaces a file
         }
         s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "copyRaw": ["assets"]})");
       },
       "-j8"},
      {"checking links",
       [](const ScratchSite& s) {
         // Most of this build's time is the check of 900,000 links.
         constexpr int pages = 300;
         std::string files;
         for (int p = 0; p < pages; ++p) {
           std::string page = "<p id=top>x</p>";
           for (int k = 0; k < 3000; ++k) {
             // The targets run through the pages in turn, so the 3,000 links of a page reach each
             // of the 300 pages ten times. Each target has the id top, so no link is broken.
             page += "<a href=\"p" + std::to_string((p * 7 + k) % pages) + ".html#top\">l</a>";
           }
           s.put("webInput/p" + std::to_string(p) + ".html", page);
           files += (p ? ", \"p" : "\"p") + std::to_string(p) + ".html\"";
         }
         s.put("webInput/pavimeroConfig.json", "{\"edition\": 2, \"files\": [" + files + "]}");
       },
       "-j1"},
  };
  for (const Phase& phase : phases) {
    ScratchSite s;
    phase.make(s);
    std::vector<std::string> command = pavimeroCommand();
    command.emplace_back(phase.jobs);
    pid_t pid = startIn(s.site(), command, s.root());
    // Gives the build time to get into the slow phase. If a site became quick enough to finish
    // within this wait, the status check below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The clock starts before the signal is sent and stops after finish has waited for the
    // process, so the whole time to stop is measured. A steady clock is not moved by changes to
    // the system time.
    auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    SiteRun run = finish(pid, s.root());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(run.status, 128 + SIGTERM) << phase.name << ": " << run.out << run.err;
    // The bound leaves room for a loaded machine and the sanitizers; a build
    // that waits for its work to end takes seconds. ThreadSanitizer holds a
    // signal until the thread it reaches next calls into the system, which a
    // parse of a large data file does rarely.
#if defined(__SANITIZE_THREAD__)
    constexpr long bound = 8000;
#else
    constexpr long bound = 1000;
#endif
    EXPECT_LT(took.count(), bound) << phase.name;
    // A build stopped before its first write may not have made the folder, and iterating over a
    // missing one throws.
    if (fs::exists(s.site() / "webOutput")) {
      for (const auto& entry : fs::recursive_directory_iterator(s.site() / "webOutput")) {
        std::string name = entry.path().filename();
        EXPECT_EQ(name.find(".pavimero-"), std::string::npos) << phase.name << ": " << name;
      }
    }
  }
}

TEST(Hostile, MemoryRunningOutIsAStopThatSaysWhatTheBuildWasDoing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  ScratchSite s;
  // One copy of the template is made in one piece: a gigabyte.
  std::string item;
  // A thousand places filled with a text of 1 MiB each need about 1,049 million bytes.
  for (int k = 0; k < 1000; ++k) item += "{{v}}";
  s.put("webInput/item.html", item);
  s.put("webInput/d.json", "[{\"v\": \"" + std::string(1 << 20, 'x') + "\"}]");
  s.put("webInput/index.html", "<pavimero-template html=\"item.html\" data=\"d.json\" />\n");
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["index.html"]})");
  std::vector<std::string> command = pavimeroCommand();
  command.emplace_back("-j1");
  RunOptions limited;
  // The limit is 536,870,912 bytes, about half of what one copy needs, yet ample for the inputs,
  // which come to little more than 1 MiB. The failure therefore comes while the tag is filled and
  // not before.
  limited.memoryLimit = rlim_t{512} << 20;
  SiteRun run = runIn(s.site(), command, s.root(), limited);
  EXPECT_EQ(run.status, 2) << run.err;
  // Standard error is compared whole: the stop, then what the build was doing from the page
  // inwards to the tag, with no word from the runtime about an exception nobody caught.
  EXPECT_EQ(
      splitLines(run.err),
      (std::vector<std::string>{
          "panic: out of memory while template tag at ./webInput/index.html:1",
          "  building page ./webInput/index.html", "  template tag at ./webInput/index.html:1"}));
}

// The list of draft pages is a file anyone may have written: what it names
// is removed only inside the output folder, never through a link.
TEST(Hostile, ADraftListNamingPlacesOutsideTheOutputRemovesNothingThere) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "files": ["a.html"]})");
  s.put("webInput/a.html", "a");
  s.put("outside/canary.txt", "canary");
  s.put("webOutput/.keep", "");
  // The link's target is relative to the folder that holds the link, so webOutput/ext leads to the
  // outside folder of the site. The .keep file written just before makes sure webOutput exists.
  fs::create_directory_symlink("../outside", s.site() / "webOutput/ext");
  std::string list = "pavimero kept list 1\n";
  // The names try one way each: climbing out with "..", going through the link, and naming a place
  // that was never in the output folder. The last is in the folder but is a page this build makes,
  // so it must stay as well.
  for (const char* name : {"./webOutput/../outside/canary.txt", "./webOutput/ext/canary.txt",
                           "./outside/canary.txt", "./webOutput/a.html"}) {
    list += name;
    // Each name ends with a NUL byte, which has to be added as a single char: as a C string it
    // would count as empty and add nothing.
    list += '\0';
  }
  s.put(".pavimero/drafts", list);
  SiteRun run = runPavimero(s);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("removed"), std::string::npos) << run.out;
  EXPECT_EQ(readAll(s.site() / "outside/canary.txt"), "canary");
  EXPECT_EQ(readAll(s.site() / "webOutput/a.html"), "a");
}

TEST(Hostile, AStopInALargeBuildIsTheSameOnOneThreadAndOnMany) {
  // Thousands of pages, so that work runs windows ahead of the page that stops.
  constexpr int pages = 6000;
  // The page with this number names a data file that is not there. It lies well inside the list,
  // with 1,679 pages after it that other threads may already have begun.
  constexpr int failing = 4321;
  std::string files;
  std::string data = "[";
  for (int i = 0; i < pages; ++i) {
    files += (i ? ",\"p" : "\"p") + std::to_string(i) + ".html\"";
    data += (i ? ",{\"pageName\":\"r" : "{\"pageName\":\"r") + std::to_string(i) + "\"}";
  }
  data += "]";
  std::map<int, SiteRun> runs;
  std::map<int, std::vector<std::string>> trees;
  for (int jobs : {1, 8}) {
    ScratchSite s;
    for (int i = 0; i < pages; ++i) {
      s.put("webInput/p" + std::to_string(i) + ".html",
            i == failing ? "<pavimero-template html=t.html data=missing.json></pavimero-template>\n"
                         : "page " + std::to_string(i) + "\n");
    }
    s.put("webInput/t.html", "t");
    s.put("webInput/post.html", "{{pageName}}");
    s.put("webInput/posts.json", data);
    s.put("webInput/pavimeroConfig.json",
          "{\"files\": [" + files +
              "], \"RepeatPages\": [{\"htmlPage\": \"post.html\", \"data\": \"posts.json\"}]}");
    std::vector<std::string> command = pavimeroCommand();
    command.push_back("-j" + std::to_string(jobs));
    runs[jobs] = runIn(s.site(), command, s.root());
    for (const auto& e : fs::recursive_directory_iterator(s.site() / "webOutput")) {
      // The paths are taken relative to the site, since the two runs have different scratch
      // folders and full paths would never agree.
      trees[jobs].push_back(fs::relative(e.path(), s.site()).string());
    }
    std::sort(trees[jobs].begin(), trees[jobs].end());
  }
  expectStop(runs[1], "panic: open \\./webInput/missing\\.json: No such file or directory");
  EXPECT_EQ(runs[8].status, runs[1].status);
  EXPECT_TRUE(runs[8].out == runs[1].out) << "standard output differs";
  EXPECT_EQ(runs[8].err, runs[1].err);
  // Pages p0 to p4320 come before the stop, 4,321 files in all. The exact count also rules out
  // later pages, repeated pages and temporary files.
  EXPECT_EQ(trees[1].size(), static_cast<std::size_t>(failing));
  // The trees hold thousands of names, so they are compared inside EXPECT_TRUE to keep a failure
  // short.
  EXPECT_TRUE(trees[8] == trees[1]) << "the output trees differ";
}

// Posts are read once for every page that lists them, by whichever thread
// comes first; a strict build still stops at the first page in order, and
// says so, as on one thread. The first page reaches its list last.
TEST(Hostile, AStrictStopInPostsListedByManyPagesNamesTheFirstPage) {
  ScratchSite s;
  std::string files;
  std::string slow;
  for (int i = 0; i < 20000; ++i) slow += "<pavimero-template html=t.html></pavimero-template>";
  for (int i = 0; i < 12; ++i) {
    std::string name = "p" + std::to_string(i) + ".html";
    files += (i ? ", \"" : "\"") + name + "\"";
    s.put("webInput/" + name, (i == 0 ? slow : std::string()) +
                                  "<pavimero-template html=item.html data=\"posts/*.md\">"
                                  "</pavimero-template>\n");
  }
  s.put("webInput/t.html", "t");
  s.put("webInput/item.html", "{{title}}");
  // The title is given twice, which a strict build does not let pass; the trouble is thus in the
  // post itself and each of the 12 pages meets it.
  s.put("webInput/posts/a.md", "---\ntitle: a\ntitle: b\n---\nbody\n");
  s.put("webInput/pavimeroConfig.json", "{\"edition\": 2, \"files\": [" + files + "]}");
  // Which thread reads the posts first is a matter of timing, so one good run would prove little.
  for (int attempt = 0; attempt < 5; ++attempt) {
    SiteRun run = runPavimero(s, {"--strict", "-j8"});
    EXPECT_EQ(run.status, 2) << run.err;
    // Looks for the lines that tell where the build was: they must name p0.html, even if the
    // thread of another page was the one to read the post.
    EXPECT_NE(run.err.find("\n  building page ./webInput/p0.html\n  template tag at "
                           "./webInput/p0.html:1\n"),
              std::string::npos)
        << run.err;
  }
}

TEST(Hostile, ABuildKilledMidwayLeavesEveryPageEarlierOrNew) {
  ScratchSite s;
  constexpr int pages = 120;
  std::string files;
  for (int i = 0; i < pages; ++i) {
    std::string name = "p" + std::to_string(i) + ".html";
    files += (i ? ",\"" : "\"") + name + "\"";
    s.put("webInput/" + name, tagPage);
    s.put("webOutput/" + name, "earlier " + name);
  }
  std::string data = "[";
  // With 20,000 entries of 40 letters a page is about a megabyte, so that writing one takes time
  // and a page cut short would show.
  for (int i = 0; i < 20000; ++i)
    data += (i ? ",{\"n\":\"" : "{\"n\":\"") + std::string(40, 'x') + "\"}";
  data += "]";
  s.put("webInput/pavimeroConfig.json", "{\"files\": [" + files + "]}");
  s.put("webInput/t.html", "<li>[[i]] {{n}}</li>\n");
  s.put("webInput/d.json", data);

  // The new pages, as a complete build writes them, to compare against.
  ScratchSite reference;
  // The copy is taken of the input alone, so the reference build starts without the earlier pages
  // and shows what each new page must be.
  fs::copy(s.site() / "webInput", reference.site() / "webInput", fs::copy_options::recursive);
  ASSERT_EQ(build(reference).status, 0);

  // On one thread, so that the kill comes between two pages.
  std::vector<std::string> command = pavimeroCommand();
  command.emplace_back("-j1");
  pid_t pid = startIn(s.site(), command, s.root());
  std::string first = (s.site() / "webOutput/p0.html").string();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Watches the first page until it no longer begins with "earlier", which is the sign that the
  // build has begun to replace pages. rfind with position 0 tests the beginning only. The deadline
  // keeps a build that never writes from hanging the test.
  while (readAll(first).rfind("earlier", 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  SiteRun run = finish(pid, s.root());
  // SIGKILL cannot be caught, so the build has no chance to tidy up; its number is 9 and the
  // status 137. Any other status means the build was over already and the checks below would prove
  // nothing.
  ASSERT_EQ(run.status, 128 + SIGKILL) << "the build ended before it could be killed";

  int renewed = 0;
  for (int i = 0; i < pages; ++i) {
    std::string name = "p" + std::to_string(i) + ".html";
    std::string content = readAll(s.site() / "webOutput" / name);
    bool isNew = content == readAll(reference.site() / "webOutput" / name);
    // Each page must be one of two complete texts, byte for byte. A page in between would mean it
    // was written over in place.
    EXPECT_TRUE(isNew || content == "earlier " + name) << name << " is cut";
    renewed += isNew;
  }
  // At least one page renewed and at least one still earlier show that the kill really fell in the
  // middle.
  EXPECT_GT(renewed, 0);
  EXPECT_LT(renewed, pages);
}

TEST(Hostile, NamesThatLeaveTheOutputFolderWriteNothingOutside) {
  struct Case {
    std::string what;  // the kind of name
    std::string name;  // as written in JSON
  };
  std::vector<Case> cases;
  // Four names for three kinds of member make 12 cases: climbing out directly, climbing out
  // through a folder, an absolute path, and a NUL byte. The last is written as a JSON escape, so
  // the byte itself appears only when the JSON is read.
  for (std::string name : {"../x", "a/../../x", "/ABS/x", "x\\u0000y"}) {
    cases.push_back({"files", name + ".css"});
    cases.push_back({"copyRaw", name + ".css"});
    cases.push_back({"pageName", name});
  }
  // The case is copied, not referred to, because its name is changed below.
  for (Case c : cases) {
    ScratchSite s;
    std::string abs = (s.root() / "outside").string();
    // The scratch folder is known only now, so /ABS/x becomes the full path of x in a folder named
    // outside, which must not come into being.
    c.name = std::regex_replace(c.name, std::regex("/ABS"), abs);
    fs::create_directories(s.site() / "webInput/a");
    s.put("webInput/x.css", "x");
    s.put("webInput/p.html", "p");
    if (c.what == "pageName") {
      s.put("webInput/pavimeroConfig.json",
            R"({"RepeatPages": [{"htmlPage": "p.html", "data": "d.json"}]})");
      s.put("webInput/d.json", "[{\"pageName\": \"" + c.name + "\"}]");
    } else {
      s.put("webInput/pavimeroConfig.json", "{\"" + c.what + "\": [\"" + c.name + "\"]}");
    }
    SCOPED_TRACE(c.what + " " + c.name);
    SiteRun run = build(s);
    // One pattern serves the three kinds: the file is pavimeroConfig.json or d.json, and the
    // optional parts allow for the wording about a page name and its entry. The entry is 0, as
    // d.json has just one.
    expectStop(run, "panic: \\./webInput/[a-zA-Z.]+:1:[0-9]+: " + c.what +
                        " (name )?\".*\" (of entry 0 )?(leaves \\./webOutput|holds a NUL byte.*)");
    EXPECT_FALSE(fs::exists(s.root() / "x.css"));
    // With no output pattern in this configuration, a page is named by its pageName and
    // "Page.html", so x would become xPage.html.
    EXPECT_FALSE(fs::exists(s.root() / "xPage.html"));
    EXPECT_FALSE(fs::exists(s.root() / "outside"));
    EXPECT_FALSE(fs::exists(s.site() / "x.css"));
  }
}

TEST(Hostile, ANewlineInANameIsAnOrdinaryByte) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json",
        R"({"RepeatPages": [{"htmlPage": "p.html", "data": "d.json"}]})");
  s.put("webInput/p.html", "{{title}}");
  // In the raw string \n is two characters, which JSON turns into a newline. The path read below
  // is an ordinary literal and holds the newline itself.
  s.put("webInput/d.json", R"([{"pageName": "two\nlines", "title": "t"}])");
  SiteRun run = build(s);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readAll(s.site() / "webOutput/two\nlinesPage.html"), "t");
}

TEST(Hostile, AFileWrittenTwiceInOneBuildIsKeptByARebuildThatChangesNothing) {
  // Two entries one window apart and two side by side, on one thread and on
  // many: the later one's bytes are the file's, so a rebuild keeps it.
  for (int jobs : {1, 8}) {
    for (int apart : {1, 2500}) {
      ScratchSite s;
      std::string data = "[{\"pageName\": \"p\", \"a\": \"1\"}";
      // Adds the entries q1 up to q(apart - 1), so the second p has index apart: 1 with nothing
      // between them, or 2500 with 2,499 others.
      for (int i = 1; i < apart; ++i) data += ",{\"pageName\": \"q" + std::to_string(i) + "\"}";
      data += ",{\"pageName\": \"p\", \"a\": \"2\"}]";
      s.put("webInput/d.json", data);
      s.put("webInput/t.html", "{{a}}");
      s.put("webInput/pavimeroConfig.json",
            R"({"RepeatPages": [{"htmlPage": "t.html", "data": "d.json"}]})");
      std::vector<std::string> command = pavimeroCommand();
      command.push_back("-j" + std::to_string(jobs));
      SCOPED_TRACE("-j" + std::to_string(jobs) + ", " + std::to_string(apart) + " apart");
      ASSERT_EQ(runIn(s.site(), command, s.root()).status, 0);
      fs::path page = s.site() / "webOutput/pPage.html";
      // The later entry in the data wins, even where a thread could finish it first.
      EXPECT_EQ(readAll(page), "2");
      struct stat before {};
      ASSERT_EQ(stat(page.c_str(), &before), 0);
      SiteRun again = runIn(s.site(), command, s.root());
      ASSERT_EQ(again.status, 0);
      // The rebuild must warn again although it writes nothing, and it names the two entries by
      // their indexes.
      EXPECT_NE(again.err.find("entries 0 and " + std::to_string(apart) + " both write"),
                std::string::npos)
          << again.err;
      struct stat after {};
      ASSERT_EQ(stat(page.c_str(), &after), 0);
      // The same inode shows that the file was not replaced. A build that let both entries write
      // would first put "1" in place of the "2" on the disk and then "2" again.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the page was written anew";
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
}

TEST(Hostile, ControlBytesInNamesNeverReachTheTerminalRaw) {
  // A name that would set the terminal's title and clear its screen.
  const std::string name = "\x1b]0;owned\x07\x1b[2J.txt";
  ScratchSite s;
  s.put("webInput/img/" + name, "x");
  // The second pattern matches no file, which must not stop the build.
  s.put("webInput/pavimeroConfig.json", R"({"copyRaw": ["img", "gone/*.txt"]})");
  // NO_COLOR keeps the build's own colours out of the output; otherwise the check for escape bytes
  // below could fail on those and not on the name.
  SiteRun run = runIn(s.site(), pavimeroCommand(), s.root(), {.env = {"NO_COLOR=1"}});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each control byte is shown as four printable characters, so ESC becomes \x1B. The other
  // characters of the name stay as they are.
  EXPECT_NE(run.out.find("copying raw ./webInput/img/\\x1B]0;owned\\x07\\x1B[2J.txt\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "an escape byte reached standard output";
  EXPECT_EQ(readAll(s.site() / "webOutput/img" / name), "x") << "the file's own name changed";
  // A stop that names it shows it the same way.
  s.put("webInput/pavimeroConfig.json",
        "{\"files\": [\"" + std::string("\\u001b[2J.html") + "\"]}");
  // Now the name comes from the configuration, as a JSON escape, and goes through the message of a
  // stop instead of the list of copies.
  SiteRun stopped = runIn(s.site(), pavimeroCommand(), s.root(), {.env = {"NO_COLOR=1"}});
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(firstLine(stopped.err),
            "panic: open ./webInput/\\x1B[2J.html: No such file or directory");
}

TEST(Hostile, ABuildThatCannotStartThreadsGoesOnWithTheOnesItHas) {
  ScratchSite s;
  std::string files;
  for (int i = 0; i < 200; ++i) {
    std::string name = "p" + std::to_string(i) + ".html";
    files += (i ? ",\"" : "\"") + name + "\"";
    s.put("webInput/" + name, tagPage);
  }
  s.put("webInput/t.html", "{{n}} ");
  s.put("webInput/d.json", R"([{"n": "1"}, {"n": "2"}])");
  s.put("webInput/pavimeroConfig.json", "{\"edition\": 2, \"files\": [" + files + "]}");
  std::vector<std::string> command = pavimeroCommand();
  command.emplace_back("-j4");
  // No thread at all: the user the build runs as may have one process.
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer needs a thread of its own to start the build";
#endif
  RunOptions oneProcess;
  // A limit of one process also counts threads, so the first extra thread that -j4 asks for is
  // refused.
  oneProcess.processLimit = 1;
  // LeakSanitizer needs a thread of its own to look for leaks at the end.
  oneProcess.env = {"ASAN_OPTIONS=detect_leaks=0"};
  SiteRun run = runIn(s.site(), command, s.root(), oneProcess);
  EXPECT_EQ(run.status, 0) << run.err;
  // There is one warning for the whole build, not one for each thread refused, and standard error
  // holds nothing else.
  EXPECT_EQ(run.err,
            "warning: the system refused to start a thread of the build; it goes on with 1 "
            "thread\n");
  // The last of the 200 pages is there and filled, so the remaining thread did the work of the
  // others too.
  EXPECT_EQ(readAll(s.site() / "webOutput/p199.html"), "<ul>\n1 2 \n</ul>\n");
}

TEST(Hostile, AHugeDataFileStopsBeforeItIsReadWhole) {
  std::string meminfo = readAll("/proc/meminfo");
  std::smatch m;
  // The matches point into meminfo, which therefore has to be a variable that lives as long as
  // they are used.
  ASSERT_TRUE(std::regex_search(meminfo, m, std::regex("MemAvailable: +([0-9]+) kB")));
  auto available = std::stoull(m[1]) * 1024;
  ScratchSite s;
  s.put("webInput/index.html", tagPage);
  s.put("webInput/t.html", "t");
  s.put("webInput/pavimeroConfig.json", R"({"files": ["index.html"]})");
  // Files of NUL bytes that take no room on the disk: one larger than the
  // memory there is, and one that fits, whose first byte already says it is
  // no JSON.
  s.put("webInput/d.json", "");
  // Growing the file this way leaves a hole that reads as NUL bytes. The 4 GiB on top keep it
  // larger than the memory available even if some is freed before the build looks.
  fs::resize_file(s.site() / "webInput/d.json", available + (std::uintmax_t{4} << 30));
  expectStop(build(s),
             "panic: \\./webInput/d\\.json is [0-9.]+ GB, more than the [0-9.]+ GB of "
             "memory available");
  s.put("webInput/d.json", "[");
  // This file of 128 MiB is expected to fit, so the size check lets it by and the parser has to
  // stop. The bracket is at column 1 and the first NUL at 1:2.
  fs::resize_file(s.site() / "webInput/d.json", std::uintmax_t{128} << 20);
  expectStop(build(s), "panic: \\./webInput/d\\.json:1:2: .*found byte 0x00");
}

}  // namespace

}  // namespace pavimero
