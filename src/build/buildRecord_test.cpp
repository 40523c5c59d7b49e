#include "buildRecord.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// A site's folders, recorded by one build and checked by the next.
class BuildRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pavimero-record-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    input = (dir / "in").string();
    output = (dir / "out").string();
    log = (dir / "log").string();
    config = input + "/config.json";
    put("in/config.json", "{}");
    put("in/page.html", "<p>a</p>");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const std::string& name, const std::string& content) const {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << content;
  }
  BuildValues values() const {
    BuildValues v;
    v.version = "v";
    v.input = input;
    v.output = output;
    v.config = config;
    return v;
  }
  // Records a build that began at `startedAt` and wrote the output just now.
  void record(std::int64_t startedAt) {
    put("out/page.html", "<p>a</p>");
    BuildToRecord build;
    build.values = values();
    build.configText = "{}";
    build.startedAt = startedAt;
    build.keptDrafts = (dir / "drafts").string();
    recordBuild(log, build, 2, WriteOptions{});
  }
  // What the next build finds.
  bool holds(LogCheck& check, BuildLog& read, PageTrust& trust) {
    EXPECT_TRUE(read.load(log, "v"));
    checkLog(read, values(), fileClockNow(), 2, check, trust);
    return check.holds;
  }

  fs::path dir;
  std::string input, output, log, config;
};

TEST_F(BuildRecordTest, AnOutputToldByItsBytesIsLoggedAgainByItsIdentity) {
  record(fileClockNow());
  {
    BuildLog written;
    LoggedOutput page;
    ASSERT_TRUE(written.load(log, "v") && written.find(output + "/page.html", page));
    if (page.outputSettled) GTEST_SKIP() << "logged later than the clock's resolution after";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  {
    BuildLog read;
    LogCheck check;
    PageTrust trust;
    ASSERT_TRUE(holds(check, read, trust));
    // The page was written as the log was: only its bytes could tell.
    EXPECT_TRUE(check.refresh);
    refreshLog(log, read, check, fileClockNow(), "v", WriteOptions{});
  }
  BuildLog read;
  LogCheck check;
  PageTrust trust;
  ASSERT_TRUE(holds(check, read, trust));
  EXPECT_FALSE(check.refresh) << "its identity settled, the log trusts it alone";
  LoggedOutput page;
  ASSERT_TRUE(read.find(output + "/page.html", page));
  EXPECT_TRUE(page.outputSettled);
  // Changed by hand, to the same size: the record no longer holds, and a
  // log that does not hold is not written anew.
  put("out/page.html", "<p>b</p>");
  BuildLog again;
  LogCheck changed;
  PageTrust pages;
  EXPECT_FALSE(holds(changed, again, pages));
  EXPECT_TRUE(changed.pagesMayHold) << "the input folders list what they did";
  std::string before;
  ASSERT_TRUE(readFile(log, before).empty());
  refreshLog(log, again, changed, fileClockNow(), "v", WriteOptions{});
  std::string after;
  ASSERT_TRUE(readFile(log, after).empty());
  EXPECT_EQ(before, after);
}

TEST_F(BuildRecordTest, NoPageIsKeptWhereAnInputFolderListsOtherNames) {
  record(fileClockNow());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  put("in/other.html", "<p>c</p>");
  BuildLog read;
  LogCheck check;
  PageTrust trust;
  EXPECT_FALSE(holds(check, read, trust));
  EXPECT_FALSE(check.pagesMayHold);
  EXPECT_EQ(trust.log, nullptr);
}

}  // namespace

}  // namespace pavimero
