// Builds over the work of earlier builds: two builds of one site at once,
// and what is kept beside the output for the next build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// A second build of an edition-2 site waits for the first to end, saying
// so where standard error is for people; edition 1 keeps nothing beside
// the output, and takes no turn.
TEST(Rebuild, TwoBuildsOfOneSiteTakeTurns) {
  struct Case {
    const char* config;
    std::vector<std::string> words;
    bool waits;
    bool says;
  } cases[] = {
      {R"({"edition": 2, "files": ["index.html"]})", {}, true, true},
      {R"({"edition": 2, "files": ["index.html"]})", {"--message-format", "json"}, true, false},
      {R"({"files": ["index.html"]})", {}, false, false},
  };
  for (const Case& c : cases) {
    ScratchSite s;
    s.put("webInput/pavimeroConfig.json", c.config);
    s.put("webInput/index.html", "<p>home</p>\n");
    s.put(".pavimero/lock", "");
    int held = ::open((s.site() / ".pavimero/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> command = pavimeroCommand();
    command.emplace_back("build");
    command.insert(command.end(), c.words.begin(), c.words.end());
    pid_t pid = startIn(s.site(), command, s.root());
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 50 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ended = c.waits ? false : fs::exists(s.site() / "webOutput/index.html");
    }
    if (c.waits) {
      EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << c.config << ": did not wait";
      EXPECT_FALSE(fs::exists(s.site() / "webOutput/index.html"));
    } else {
      EXPECT_TRUE(ended) << c.config << ": waited";
    }
    ::close(held);
    SiteRun run = finish(pid, s.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAll(s.site() / "webOutput/index.html"), "<p>home</p>\n");
    EXPECT_EQ(run.err.find("waiting for it to end") != std::string::npos, c.says) << run.err;
  }
}

// What a build left: each file under the site folder but the kept caches
// ("=" and its bytes, "/" a folder).
std::map<std::string, std::string> treeOf(const fs::path& site) {
  std::map<std::string, std::string> tree;
  for (const char* folder : {"webOutput", ".pavimero"}) {
    if (!fs::exists(site / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(site / folder)) {
      std::string name = fs::relative(entry.path(), site).string();
      if (name == ".pavimero/log" || name == ".pavimero/links" || name == ".pavimero/lock") {
        continue;
      }
      tree[name] = entry.is_directory() ? "/" : "=" + readAll(entry.path());
    }
  }
  return tree;
}

// Standard output without the time the build took.
std::string timeMasked(std::string out) {
  std::size_t at = out.find("built ./webOutput in ");
  if (at != std::string::npos) {
    std::size_t seconds = out.find(" s: ", at);
    if (seconds != std::string::npos) out.replace(at + 21, seconds - at - 21, "T");
  }
  return out;
}

// Copies the files of `from`'s site folder into `to`'s, as its runs may own them.
void copySite(const ScratchSite& from, const ScratchSite& to) {
  for (const auto& entry : fs::recursive_directory_iterator(from.site())) {
    if (!entry.is_regular_file()) continue;
    to.put(fs::relative(entry.path(), from.site()).string(), readAll(entry.path()));
  }
}

using Edit = void (*)(const ScratchSite&);

// Writes `bytes` into the file `name` of the site as an editor does, in
// place: the folder it is in stays as it was.
void rewrite(const ScratchSite& s, const std::string& name, const std::string& bytes) {
  std::ofstream(s.site() / name, std::ios::binary | std::ios::trunc) << bytes;
}

// A small site of pages, includes, data, posts, a raw copy and the build's
// time, with links that pass and one that does not.
void putSite(const ScratchSite& s) {
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "title": "Starter",
    "files": ["index.html", "style.css", "stamp.html"],
    "RepeatPages": [{"htmlPage": "post.html", "data": "posts.json"},
                    {"htmlPage": "post.html", "data": "notes/*.md", "output": "notes/{{slug}}.html"}],
    "copyRaw": ["img"]})");
  s.put("webInput/posts.json", R"([{"pageName": "first", "title": "First post", "body": "One."},
    {"pageName": "second", "title": "Second post", "body": "Two, <a href=\"lost.html\">lost</a>."}])");
  s.put("webInput/partials/header.html", "<header><a href=\"index.html\">home</a></header>\n");
  s.put("webInput/partials/footer.html", "<footer>f</footer>\n");
  s.put("webInput/partials/item.html", "<li><a href=\"{{pageName}}.html\">{{title}}</a></li>\n");
  s.put("webInput/index.html",
        "<pavimero-template html=\"partials/header.html\" />\n<ul>\n"
        "<pavimero-template html=\"partials/item.html\" data=\"posts.json\" />\n</ul>\n"
        "<img src=\"img/dot.svg\">\n<pavimero-template html=\"partials/footer.html\" />\n");
  s.put("webInput/post.html",
        "<pavimero-template html=\"partials/header.html\" />\n<h1>{{title}}</h1>\n{{body}}\n"
        "<pavimero-template html=\"partials/footer.html\" />\n");
  s.put("webInput/style.css", "body { margin: 0 }\n");
  s.put("webInput/img/dot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  s.put("webInput/stamp.html", "<p>{{site.buildTime}} <a href=\"notes/a.html\">a</a></p>\n");
  s.put("webInput/notes/a.md", "---\ntitle: A\n---\nSee [b](b.html) and [gone](gone.html).\n");
  s.put("webInput/notes/b.md", "---\ntitle: B\n---\nBack to [a](a.html#top).\n");
  // Warned of at the end of every build that renders it.
  s.put("webInput/notes/code.md", "---\ntitle: Code\n---\n```nolanguage\nx\n```\n");
}

// Each rebuild over the log gives what a build without it gives over the
// same files: the same output, lines, warnings and exit status, whether the
// edit before it is still within the clock's resolution or settled.
TEST(Rebuild, OverTheLogGivesWhatAFreshBuildGivesAfterEveryEdit) {
  struct Step {
    const char* what;
    Edit edit;
    std::string epoch = "1700000000";
  };
  const Step steps[] = {
      {"nothing", [](const ScratchSite&) {}},
      {"the same bytes written again",
       [](const ScratchSite& s) {
         rewrite(s, "webInput/posts.json", readAll(s.site() / "webInput/posts.json"));
       }},
      {"an entry changed, the same size",
       [](const ScratchSite& s) {
         std::string json = readAll(s.site() / "webInput/posts.json");
         json.replace(json.find("First post"), 10, "Fir5t p0st");
         rewrite(s, "webInput/posts.json", json);
       }},
      {"an entry grown, moving the link of the next",
       [](const ScratchSite& s) {
         std::string json = readAll(s.site() / "webInput/posts.json");
         json.replace(json.find("One."), 4, "One,\n\n  and more.");
         rewrite(s, "webInput/posts.json", json);
       }},
      {"an include changed",
       [](const ScratchSite& s) {
         s.put("webInput/partials/header.html", "<header>h</header>\n");
       }},
      {"a post's front matter",
       [](const ScratchSite& s) { s.put("webInput/notes/b.md", "---\ntitle: Bee\n---\nBack.\n"); }},
      {"a post added",
       [](const ScratchSite& s) { s.put("webInput/notes/gone.md", "---\ntitle: G\n---\nG.\n"); }},
      {"a post removed",
       [](const ScratchSite& s) { fs::remove(s.site() / "webInput/notes/gone.md"); }},
      {"a post renamed",
       [](const ScratchSite& s) {
         fs::rename(s.site() / "webInput/notes/b.md", s.site() / "webInput/notes/c.md");
       }},
      {"a raw copy added", [](const ScratchSite& s) { s.put("webInput/img/new.svg", "<svg/>"); }},
      {"an include removed: a stop",
       [](const ScratchSite& s) { fs::remove(s.site() / "webInput/partials/footer.html"); }},
      {"the include back",
       [](const ScratchSite& s) {
         s.put("webInput/partials/footer.html", "<footer>f</footer>\n");
       }},
      {"the configuration",
       [](const ScratchSite& s) {
         std::string config = readAll(s.site() / "webInput/pavimeroConfig.json");
         config.replace(config.find("Starter"), 7, "Started");
         s.put("webInput/pavimeroConfig.json", config);
       }},
      {"an output changed by hand, the same size",
       [](const ScratchSite& s) {
         std::string page = readAll(s.site() / "webOutput/first.html");
         page[page.size() / 2] = page[page.size() / 2] == 'x' ? 'y' : 'x';
         rewrite(s, "webOutput/first.html", page);
       }},
      {"an output changed by hand",
       [](const ScratchSite& s) { rewrite(s, "webOutput/index.html", "hand"); }},
      {"an output added by hand, a link's target",
       [](const ScratchSite& s) { s.put("webOutput/notes/gone.html", "<p>here</p>"); }},
      {"an output removed by hand",
       [](const ScratchSite& s) { fs::remove(s.site() / "webOutput/style.css"); }},
      {"its folder removed by hand",
       [](const ScratchSite& s) { fs::remove_all(s.site() / "webOutput/notes"); }},
      {"the build's time", [](const ScratchSite&) {}, "1800000000"},
  };
  for (bool settledFirst : {true, false}) {
    ScratchSite s;
    putSite(s);
    RunOptions first{.env = {"SOURCE_DATE_EPOCH=1700000000"}};
    ASSERT_EQ(runPavimero(s, {}, first).status, 0);
    for (const Step& step : steps) {
      step.edit(s);
      if (settledFirst) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      ScratchSite fresh;
      copySite(s, fresh);
      RunOptions options{.env = {"SOURCE_DATE_EPOCH=" + step.epoch}};
      SiteRun over = runPavimero(s, {}, options);
      SiteRun anew = runPavimero(fresh, {"build", "--fresh"}, options);
      std::string what = std::string(step.what) + (settledFirst ? ", settled" : ", at once");
      EXPECT_EQ(over.status, anew.status) << what;
      EXPECT_EQ(timeMasked(over.out), timeMasked(anew.out)) << what;
      EXPECT_EQ(over.err, anew.err) << what;
      EXPECT_EQ(treeOf(s.site()), treeOf(fresh.site())) << what;
    }
  }
}

// A site of many folders, each a post's, walked on many threads when the
// build is recorded: over the log, what a fresh build gives, after edits
// in its input and its output, in the first folders and the last.
TEST(Rebuild, ASiteOfManyFoldersIsRecordedAsOneOfAFewIs) {
  ScratchSite s;
  s.put("webInput/pavimeroConfig.json", R"({"edition": 2, "title": "Many",
    "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md", "output": "p/{{slug}}/"}]})");
  s.put(
      "webInput/post.html",
      "<h1>{{title}}</h1>\n{{body}}\n<a href=\"../n{{title}}/\">n</a> <a href=\"x.html\">x</a>\n");
  for (int k = 0; k < 300; ++k) {
    s.put("webInput/posts/n" + std::to_string(k) + ".md",
          "---\ntitle: " + std::to_string(k + 1) + "\n---\nPost " + std::to_string(k) + ".\n");
  }
  ASSERT_EQ(runPavimero(s, {}).status, 0);
  const std::vector<Edit> edits = {
      [](const ScratchSite&) {},
      [](const ScratchSite& s) { rewrite(s, "webInput/posts/n0.md", "---\ntitle: 0\n---\nA.\n"); },
      [](const ScratchSite& s) { rewrite(s, "webOutput/p/n299/index.html", "by hand"); },
      [](const ScratchSite& s) { s.put("webOutput/p/n300/index.html", "a link's target"); },
      [](const ScratchSite& s) { s.put("webOutput/p/n150/x.html", "another"); },
      [](const ScratchSite& s) { fs::remove_all(s.site() / "webOutput/p/n7"); },
      [](const ScratchSite& s) { fs::remove(s.site() / "webInput/posts/n298.md"); },
  };
  for (std::size_t k = 0; k < edits.size(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    edits[k](s);
    ScratchSite fresh;
    copySite(s, fresh);
    SiteRun over = runPavimero(s, {});
    SiteRun anew = runPavimero(fresh, {"build", "--fresh"});
    EXPECT_EQ(over.status, anew.status) << k;
    EXPECT_EQ(timeMasked(over.out), timeMasked(anew.out)) << k;
    EXPECT_EQ(over.err, anew.err) << k;
    EXPECT_EQ(treeOf(s.site()), treeOf(fresh.site())) << k;
  }
}

// A build whose record holds makes nothing: it does not even write again
// the links it would keep for the next build.
TEST(Rebuild, ABuildWhoseRecordHoldsMakesNothing) {
  ScratchSite s;
  putSite(s);
  RunOptions options{.env = {"SOURCE_DATE_EPOCH=1700000000"}};
  SiteRun made = runPavimero(s, {}, options);
  ASSERT_EQ(made.status, 0) << made.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(runPavimero(s, {}, options).status, 0);
  ASSERT_TRUE(fs::exists(s.site() / ".pavimero/log"));
  fs::remove(s.site() / ".pavimero/links");
  SiteRun again = runPavimero(s, {}, options);
  EXPECT_EQ(again.err, made.err);
  EXPECT_FALSE(fs::exists(s.site() / ".pavimero/links")) << "made again";
  // Where the log cannot be trusted, or is ignored, the build is made.
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string log;  // what .pavimero/log then holds, if set
  } cases[] = {
      {"--fresh", {"build", "--fresh"}, ""},
      {"--always-write", {"build", "--always-write"}, ""},
      {"--drafts", {"build", "--drafts"}, ""},
      {"a log cut short", {}, "cut"},
      {"a log of another program", {}, "pavimero build log 1\n"},
  };
  for (const Case& c : cases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(runPavimero(s, {}, options).status, 0);
    if (!c.log.empty()) {
      std::string log = readAll(s.site() / ".pavimero/log");
      s.put(".pavimero/log", c.log == "cut" ? log.substr(0, log.size() / 2) : c.log);
    }
    fs::remove(s.site() / ".pavimero/links");
    SiteRun run = runPavimero(s, c.words, options);
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    EXPECT_EQ(run.err, made.err) << c.what;
    EXPECT_TRUE(fs::exists(s.site() / ".pavimero/links")) << c.what << ": not made";
  }
}

}  // namespace

}  // namespace pavimero
