/*
 * Checks file identities at two levels. The fixture tests make real files in a temporary folder
 * and compare what `identityAt` gets from the path with earlier identities and with those
 * `readFile` and `readFileText` report. The last test touches no file: it hands `settled` made-up
 * times, so its limits can be tested to the nanosecond.
 */
#include "fileIdentity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fileOperations.h"

namespace pavimero {

namespace fs = std::filesystem;

namespace {

class FileIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the folder's real name over the X's, so it needs a buffer of its own, and
    // `dir` is set only afterwards.
    std::string name = (fs::temp_directory_path() / "pavimero-identity-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
  }
  fs::path dir;
};

TEST_F(FileIdentityTest, TellsEveryChangeEvenWithItsTimesRestored) {
  EXPECT_FALSE(identityAt(path("missing")).known);
  // The explicit length 3 keeps the NUL in the string; `stat` alone would stop there and look up
  // "a".
  EXPECT_FALSE(identityAt(std::string("a\0b", 3)).known);
  put("page.html", "one");
  FileIdentity first = identityAt(path("page.html"));
  ASSERT_TRUE(first.known);
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(identityAt(path("page.html")), first);

  // The same size, its modification time set back as it was: the change
  // time, which no tool sets, still tells.
  put("page.html", "two");
  // UTIME_OMIT leaves the access time alone; the modification time is split back into seconds and
  // nanoseconds.
  timespec times[2] = {{0, UTIME_OMIT},
                       {first.modified / 1'000'000'000, first.modified % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("page.html").c_str(), times, 0), 0);
  FileIdentity restored = identityAt(path("page.html"));
  EXPECT_EQ(restored.modified, first.modified);
  EXPECT_NE(restored, first);

  // Another file put in its place, however alike.
  put("other.html", "two");
  // Both files exist until the rename, so their inodes must differ, and the rename carries the
  // inode along.
  fs::rename(path("other.html"), path("page.html"));
  EXPECT_NE(identityAt(path("page.html")).inode, restored.inode);
}

TEST_F(FileIdentityTest, AReadTellsTheIdentityOfTheBytesItRead) {
  put("data.json", "[{\"a\":1}]");
  std::string bytes;
  FileIdentity read;
  ASSERT_TRUE(readFile(path("data.json"), bytes, &read).empty());
  EXPECT_EQ(read, identityAt(path("data.json")));
  FileText text;
  FileIdentity readText;
  ASSERT_TRUE(readFileText(path("data.json"), text, 1, {}, &readText).empty());
  EXPECT_EQ(readText, read);
  FileIdentity none;
  // The open fails before an identity is stored, so `none` keeps its defaults.
  EXPECT_FALSE(readFile(path("missing.json"), bytes, &none).empty());
  EXPECT_FALSE(none.known);
}

TEST(FileIdentitySettled, OnlyOnceStillForLongerThanTheClocksResolution) {
  constexpr std::int64_t second = 1'000'000'000;
  constexpr std::int64_t t = 1'700'000'000 * second + 123'456'789;  // a time with nanoseconds
  constexpr std::int64_t whole = 1'700'000'000 * second;            // a file system of seconds
  FileIdentity fine{.modified = t, .changed = t, .known = true};
  FileIdentity coarse{.modified = whole, .changed = whole, .known = true};
  // Both times must be old enough: with `before` at t + 10 ms the modification time passes, but
  // the change time plus 50 ms does not.
  FileIdentity changedLater{.modified = t - 10 * second, .changed = t, .known = true};
  struct Case {
    FileIdentity identity;
    std::int64_t before;
    bool settled;
  } cases[] = {
      {fine, t + second, true},
      {fine, t + 50'000'001, true},
      {fine, t + 50'000'000, false},
      {fine, t, false},
      {fine, t - second, false},
      {coarse, whole + second, false},
      {coarse, whole + 2 * second, false},
      {coarse, whole + 2 * second + 1, true},
      {changedLater, t + 10'000'000, false},
      {changedLater, t + second, true},
      {FileIdentity{}, t + 100 * second, false},
  };
  // The comparison is strict: `fine` fails at exactly 50 ms and passes one nanosecond later, as
  // `coarse` does around two seconds. The unknown identity is refused before its zero times, which
  // would pass, are looked at.
  for (const Case& c : cases) {
    EXPECT_EQ(settled(c.identity, c.before), c.settled)
        << c.identity.modified << " " << c.identity.changed << " before " << c.before;
  }
}

}  // namespace

}  // namespace pavimero
