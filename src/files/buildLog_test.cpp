#include "buildLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hashing.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t second = 1'000'000'000;

class BuildLogTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pavimero-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
  }
  // The input `name` as a build that read it now logs it.
  LoggedInput readNow(const std::string& name, bool settledAlready = true) const {
    std::string bytes;
    FileIdentity identity;
    EXPECT_TRUE(readFile(path(name), bytes, &identity).empty());
    return {.path = path(name),
            .identity = identity,
            .settled = settledAlready,
            .hash = stableHash(bytes)};
  }
  LoggedOutput sample() const {
    LoggedOutput page{.target = path("out/a.html"),
                      .values = 7,
                      .inputs = {{.path = path("in/a.html"),
                                  .identity = {1, 2, 3, 4, 5, true},
                                  .settled = true,
                                  .hash = 9},
                                 {.kind = LoggedInput::Kind::listing,
                                  .path = path("in/posts"),
                                  .identity = {},
                                  .hash = 11}},
                      .reads = {0, 4294967295u},
                      .given = std::string("warning: x\0y", 12),
                      .madeHash = 13,
                      .madeSize = 14,
                      .output = {6, 7, 8, 9, 10, true},
                      .outputSettled = true};
    return page;
  }
  fs::path dir;
};

TEST_F(BuildLogTest, ReadsBackWhatWasWrittenOrElseIsNoLog) {
  std::vector<LoggedOutput> outputs{sample(), LoggedOutput{.target = path("out/b.css")}};
  std::string logPath = path(".pavimero/log");
  ASSERT_TRUE(writeBuildLog(logPath, "1.2.3", outputs, WriteOptions{}).empty());
  BuildLog log;
  ASSERT_TRUE(log.load(logPath, "1.2.3"));
  EXPECT_EQ(log.size(), 2u);
  LoggedOutput found;
  ASSERT_TRUE(log.find(path("out/a.html"), found));
  EXPECT_EQ(found, outputs[0]);
  ASSERT_TRUE(log.find(path("out/b.css"), found));
  EXPECT_EQ(found, outputs[1]);
  EXPECT_FALSE(log.find(path("out/c.html"), found));

  // Of another version of the program, missing, or a folder: no log.
  EXPECT_FALSE(log.load(logPath, "1.2.4"));
  EXPECT_FALSE(log.present());
  EXPECT_FALSE(log.find(path("out/a.html"), found));
  EXPECT_FALSE(log.load(path(".pavimero/none"), "1.2.3"));
  EXPECT_FALSE(log.load(path(".pavimero"), "1.2.3"));

  // Cut short anywhere, or any byte of it changed: no log.
  std::string whole = encodeBuildLog("1.2.3", outputs);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    ASSERT_FALSE(log.take(whole.substr(0, size), "1.2.3")) << size;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    ASSERT_FALSE(log.take(changed, "1.2.3")) << at;
  }
  EXPECT_TRUE(log.take(whole, "1.2.3"));
}

TEST_F(BuildLogTest, AnInputIsUnchangedByItsSettledIdentityElseByItsBytes) {
  put("in/page.html", "<p>one</p>");
  put("in/posts/a.md", "a");
  LoggedInput page = readNow("in/page.html");
  LoggedInput listing{.kind = LoggedInput::Kind::listing,
                      .path = path("in/posts"),
                      .identity = identityAt(path("in/posts")),
                      .settled = true,
                      .hash = listingHash(path("in/posts"))};
  {
    InputsNow now(fileClockNow());
    EXPECT_TRUE(now.unchanged(page));
    EXPECT_TRUE(now.unchanged(listing));
  }
  {
    // A settled identity is trusted without reading: a hash that does not
    // match the bytes goes unseen.
    LoggedInput trusted = page;
    trusted.hash ^= 1;
    InputsNow now(fileClockNow());
    EXPECT_TRUE(now.unchanged(trusted));
    // Unsettled, the bytes are read and tell.
    trusted.settled = false;
    InputsNow later(fileClockNow());
    EXPECT_FALSE(later.unchanged(trusted));
  }
  {
    // Changed within the clock's tick, to the same size: its identity may
    // be the same, and only the bytes of an unsettled one tell.
    LoggedInput unsettled = readNow("in/page.html", false);
    put("in/page.html", "<p>two</p>");
    InputsNow now(fileClockNow());
    EXPECT_FALSE(now.unchanged(unsettled));
    put("in/page.html", "<p>one</p>");
  }
  {
    // Touched with the same bytes: unchanged, and logged again as it is
    // now, settled when it was still before the build began.
    LoggedInput touched = page;
    touched.identity.changed -= second;
    InputsNow now(fileClockNow() + 10 * second);
    EXPECT_TRUE(now.unchanged(touched));
    EXPECT_EQ(touched.identity, identityAt(path("in/page.html")));
    EXPECT_TRUE(touched.settled);
    touched.identity.changed -= second;
    InputsNow early(0);
    EXPECT_TRUE(early.unchanged(touched));
    EXPECT_FALSE(touched.settled);
  }
  {
    // A post added beside the others changes the folder's listing; so does
    // one renamed.
    LoggedInput before = listing;
    put("in/posts/b.md", "b");
    InputsNow now(fileClockNow());
    EXPECT_FALSE(now.unchanged(before));
    before = listing;
    before.identity = {};
    fs::remove(path("in/posts/b.md"));
    InputsNow same(fileClockNow());
    EXPECT_TRUE(same.unchanged(before));
    fs::rename(path("in/posts/a.md"), path("in/posts/c.md"));
    before = listing;
    before.identity = {};
    InputsNow renamed(fileClockNow());
    EXPECT_FALSE(renamed.unchanged(before));
  }
  {
    // A file logged as not there is unchanged while none is; one logged
    // unsettled and unread never is.
    LoggedInput absent{.path = path("in/none.json")};
    InputsNow now(fileClockNow());
    EXPECT_TRUE(now.unchanged(absent));
    LoggedInput unread = page;
    unread.settled = false;
    unread.hash = 0;
    EXPECT_FALSE(now.unchanged(unread));
    put("in/none.json", "[]");
    InputsNow later(fileClockNow());
    EXPECT_FALSE(later.unchanged(absent));
    fs::remove(path("in/none.json"));
  }
  {
    // Removed, or a folder in its place.
    fs::remove(path("in/page.html"));
    InputsNow now(fileClockNow());
    LoggedInput removed = page;
    EXPECT_FALSE(now.unchanged(removed));
    fs::create_directory(path("in/page.html"));
    LoggedInput folder = page;
    folder.settled = false;
    InputsNow again(fileClockNow());
    EXPECT_FALSE(again.unchanged(folder));
  }
}

TEST_F(BuildLogTest, AnOutputIsInPlaceOnlyAsItWasWritten) {
  put("out/a.html", "<p>made</p>");
  LoggedOutput made{
      .target = path("out/a.html"), .madeHash = stableHash("<p>made</p>"), .madeSize = 11};
  ::chmod(made.target.c_str(), 0644);
  takeOutputIdentity(made, fileClockNow() + 10 * second);
  EXPECT_TRUE(made.outputSettled);
  EXPECT_TRUE(outputInPlace(made));
  LoggedOutput early = made;
  takeOutputIdentity(early, 0);
  EXPECT_FALSE(early.outputSettled);
  EXPECT_TRUE(outputInPlace(early));
  // Its mode changed: a settled identity tells.
  ::chmod(made.target.c_str(), 0600);
  EXPECT_FALSE(outputInPlace(made));
  ::chmod(made.target.c_str(), 0644);

  // Changed by hand to the same size: a new identity, and other bytes for
  // one that was not settled.
  put("out/a.html", "<p>hand</p>");
  ::chmod(made.target.c_str(), 0644);
  EXPECT_FALSE(outputInPlace(made));
  EXPECT_FALSE(outputInPlace(early));
  // A link to the bytes written is not the file written.
  put("elsewhere.html", "<p>made</p>");
  fs::remove(made.target);
  fs::create_symlink(path("elsewhere.html"), made.target);
  EXPECT_FALSE(outputInPlace(early));
  fs::remove(made.target);
  EXPECT_FALSE(outputInPlace(made));
}

TEST_F(BuildLogTest, ASecondBuildWaitsForTheLockAndSaysSo) {
  std::string lockPath = path(".pavimero/lock");
  auto first = std::make_unique<BuildLock>();
  bool firstWaited = false;
  first->take(lockPath, [&] { firstWaited = true; });
  ASSERT_TRUE(first->held());
  EXPECT_FALSE(firstWaited);
  std::atomic<bool> waiting = false;
  std::atomic<bool> holds = false;
  std::thread second([&] {
    BuildLock lock;
    lock.take(lockPath, [&] { waiting = true; });
    holds = lock.held();
  });
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(holds);
  first.reset();
  second.join();
  EXPECT_TRUE(holds);
}

}  // namespace

}  // namespace pavimero
