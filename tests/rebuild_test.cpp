// Builds over the work of earlier builds: two builds of one site at once,
// and what is kept beside the output for the next build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

}  // namespace

}  // namespace pavimero
