/*
 * Runs the file operations against a real file system, with a fresh temporary folder for each
 * fixture test, and checks both the bytes left on disk and the error texts. Failures that stop the
 * build run in a child process, so the parent can go on to look at what the child left behind. The
 * name rules at the end are tested as plain text, with no file touched.
 */
#include "fileOperations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FileOperations : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen letters over the X's in place, so name holds the real path only
    // after the call.
    std::string name = (fs::temp_directory_path() / "pavimero-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  fs::path dir;
};

TEST_F(FileOperations, ReadFileGivesEveryByteAndAnEmptyFileGivesEmptyText) {
  // The explicit length keeps the NUL and what follows it; put writes in binary mode so that the
  // line ending stays as given.
  std::string bytes("a\0b\r\n\xff", 6);
  put("page.html", bytes);
  put("empty.html", "");
  EXPECT_EQ(readFile(path("page.html")), bytes);
  EXPECT_EQ(readFile(path("empty.html")), "");
}

TEST_F(FileOperations, TryReadFileRefusesFoldersAndFifosWithoutBlocking) {
  std::string content;
  EXPECT_EQ(tryReadFile(dir.string(), content).text, "read " + dir.string() + ": Is a directory");
  // The FIFO has no writer, so an open that waited for one would hang the test here.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
  EXPECT_EQ(tryReadFile(path("pipe"), content).text,
            "read " + path("pipe") + ": a FIFO, not a regular file");
  EXPECT_EQ(tryReadFile(path("missing"), content).text,
            "open " + path("missing") + ": No such file or directory");
}

TEST_F(FileOperations, WriteFileReplacesALongerFileWhole) {
  // From 1000 bytes down to 3: writing over the old file without truncating it would leave 997 old
  // bytes behind.
  put("index.html", std::string(1000, 'x'));
  writeFile(path("index.html"), "new");
  EXPECT_EQ(readFile(path("index.html")), "new");
}

TEST_F(FileOperations, WriteFileMakesMissingFolders) {
  writeFile(path("blog/2024/post1Page.html"), "post");
  EXPECT_EQ(readFile(path("blog/2024/post1Page.html")), "post");
}

TEST_F(FileOperations, MakeFoldersNamesTheFolderAFileStandsIn) {
  put("blog", "a file");
  EXPECT_EQ(makeFolders(path("blog/2024")).text,
            "mkdir " + path("blog") + ": File exists, and it is not a folder");
  EXPECT_TRUE(makeFolders(path("img/icons")).empty());
  // The second call meets EEXIST at each folder, which counts as success because a folder stands
  // there.
  EXPECT_TRUE(makeFolders(path("img/icons")).empty());
}

TEST_F(FileOperations, WriteFileStopsWhenTheFolderCannotBeMade) {
  put("blog", "a file");
  EXPECT_EXIT(writeFile(path("blog/index.html"), "x"), testing::ExitedWithCode(2),
              "panic: mkdir .*/blog: File exists, and it is not a folder");
}

TEST_F(FileOperations, WriteFileReplacesALinkInsteadOfWritingThroughIt) {
  put("elsewhere.html", "keep me");
  fs::create_symlink(path("elsewhere.html"), path("index.html"));
  writeFile(path("index.html"), "new");
  EXPECT_EQ(readFile(path("elsewhere.html")), "keep me");
  EXPECT_FALSE(fs::is_symlink(path("index.html")));
  EXPECT_EQ(readFile(path("index.html")), "new");
}

TEST_F(FileOperations, WriteFileGivesMode0644AndLeavesNoTemporaryFile) {
  // The mode asked for is cut by the umask, so it is fixed here: 0644 without the bits of 022 is
  // still 0644. The caller's umask is put back right after the write.
  mode_t saved = umask(022);
  put("index.html", "old");
  chmod(path("index.html").c_str(), 0600);
  // A stale file under the temporary name must neither make the write fail nor survive it.
  put(".index.html.pavimero-tmp", "left by a killed build");
  writeFile(path("index.html"), "new");
  umask(saved);
  struct stat st {};
  ASSERT_EQ(stat(path("index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(fs::exists(path(".index.html.pavimero-tmp")));
  EXPECT_EQ(temporaryPathFor("./webOutput/blog/index.html"),
            "./webOutput/blog/.index.html.pavimero-tmp");
}

TEST_F(FileOperations, AWriteThatFailsLeavesTheEarlierFileWhole) {
  std::string earlier(100000, 'e');
  put("big.html", earlier);
  auto writeBeyondTheLimit = [&] {
    // Ignoring the signal turns a write past the limit into an EFBIG error instead of a killed
    // process. The limit falls inside the 200000 bytes, so the write fails with part of the
    // content already out. Both settings stay in the child of EXPECT_EXIT, and the parent reads
    // the 100000 byte file unhindered.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      50000, 50000
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    writeFile(path("big.html"), std::string(200000, 'n'));
  };
  EXPECT_EXIT(writeBeyondTheLimit(), testing::ExitedWithCode(2),
              "panic: write .*/big.html: File too large");
  EXPECT_EQ(readFile(path("big.html")), earlier);
  EXPECT_FALSE(fs::exists(path(".big.html.pavimero-tmp")));
}

TEST(OutputNameProblem, RefusesNamesThatLeaveTheOutputFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", ""},
      {"blog/post1Page.html", ""},
      {"..Page.html", ""},
      {"a..b/c", ""},
      {"./x", ""},
      {"../x", "leaves ./webOutput"},
      {"a/../../x", "leaves ./webOutput"},
      {"a/..", "leaves ./webOutput"},
      {"/etc/passwd", "leaves ./webOutput"},
      {std::string("x\0y", 3), "holds a NUL byte, which no file name in ./webOutput can"},
      {"line\nbreak", ""},
  };
  // Only a whole ".." component counts, so "..Page.html" passes. Nothing is resolved: "a/.." is
  // refused although it would lead back to the folder itself.
  for (const auto& [name, problem] : cases) {
    EXPECT_EQ(outputNameProblem(name, "./webOutput"), problem) << name;
  }
}

}  // namespace
