/*
 * Checks reading, writing, copying and recording of output files against real files in a temporary
 * folder, and the rules for output names with plain strings. The tests that touch files share one
 * fixture: put() lays down a starting state with an ordinary stream, the code under test then acts
 * through readFile, writeFile, copyFile or an OutputFile, and the outcome is read back as content,
 * error text, inode, mode or folder listing. An inode that stays the same stands for a file kept
 * in place, a changed one for a file replaced. OutputFile holds references to the fixture's
 * options and record, so a test can change either between writes and the next write sees it.
 */
#include "fileOperations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// The names in the folder `dir`, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  // The iterator skips "." and ".." but not other names that begin with a dot, so a temporary file
  // left behind would show up in these listings.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The framework builds a new fixture for each test, so the folder starts empty, the options at
// their defaults and the record switched off.
class FileOperations : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters inside this string, so it must be a writable buffer,
    // and `dir` can be set only after the call.
    std::string name = (fs::temp_directory_path() / "pavimero-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The stream truncates an existing file instead of replacing it, so inode and mode survive a
  // second put(). It makes no folders. The temporary stream is closed at the end of the statement,
  // so the bytes are in the file when put() returns.
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // The content of the file `name`, or the read's error text.
  std::string contentOf(const std::string& name) const {
    std::string content;
    Error e = readFile(path(name), content);
    return e.empty() ? content : e.text;
  }
  Error write(const std::string& name, std::string_view content) {
    return writeFile(path(name), content, how, record);
  }
  fs::path dir;
  WriteOptions how;
  OutputRecord record;
};

TEST_F(FileOperations, ReadFileGivesEveryByteAndAnEmptyFileGivesEmptyText) {
  // The explicit length 6 keeps the bytes after the NUL, where a plain C string would end after
  // "a".
  std::string bytes("a\0b\r\n\xff", 6);
  put("page.html", bytes);
  put("empty.html", "");
  EXPECT_EQ(contentOf("page.html"), bytes);
  EXPECT_EQ(contentOf("empty.html"), "");
}

TEST_F(FileOperations, ReadFileRefusesFoldersAndFifosWithoutBlocking) {
  std::string content;
  EXPECT_EQ(readFile(dir.string(), content).text, "read " + dir.string() + ": Is a directory");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a blocking
  // open would hang the test rather than fail it.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
  EXPECT_EQ(readFile(path("pipe"), content).text,
            "read " + path("pipe") + ": a FIFO, not a regular file");
  // The folder holds just "pipe", which is not near "missing", so the message carries no
  // suggestion of another name.
  EXPECT_EQ(readFile(path("missing"), content).text,
            "open " + path("missing") + ": No such file or directory");
  // The length 14 is 9 for "page.html", 1 for the NUL and 4 for ".bak". Handed to the system as a
  // C string, the path would be cut to "page.html" and name a different file.
  EXPECT_EQ(readFile(std::string("page.html\0.bak", 14), content).text,
            "open \"page.html\\x00.bak\": no file name can hold a NUL byte");
}

TEST_F(FileOperations, ALargeFileReadOnManyThreadsGivesWhatReadFileGives) {
  std::string large(9 << 20, 'x');
  // Marks at a stride of 4093 bytes, with values that vary (0, 77, 154, 231, 57, ...), make a
  // block read to the wrong offset visible, which a run of equal bytes would hide.
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i % 251);
  put("large.json", large);
  put("small.json", "[1]");
  mkfifo(path("pipe").c_str(), 0644);
  for (std::string name : {"large.json", "small.json", "missing.json", "pipe"}) {
    for (std::size_t threads : {1, 4}) {
      FileText text;
      Error e = readFileText(path(name), text, threads);
      // One expectation covers success and failure: each side yields the content or else the error
      // text, so both readers must also agree on the wording for the missing file and the FIFO.
      EXPECT_EQ(e.empty() ? std::string(text.view()) : e.text, contentOf(name))
          << name << " on " << threads << " threads";
    }
  }
}

TEST_F(FileOperations, WriteFileReplacesALongerFileWhole) {
  // Overwriting without truncating would leave 997 of the old bytes behind "new".
  put("index.html", std::string(1000, 'x'));
  ASSERT_TRUE(write("index.html", "new").empty());
  EXPECT_EQ(contentOf("index.html"), "new");
}

TEST_F(FileOperations, WriteFileMakesMissingFolders) {
  ASSERT_TRUE(write("blog/2024/post1Page.html", "post").empty());
  EXPECT_EQ(contentOf("blog/2024/post1Page.html"), "post");
}

TEST_F(FileOperations, MakeFoldersNamesTheFolderAFileStandsIn) {
  put("blog", "a file");
  // The message must name "blog", where the file stands, and not "blog/2024", which was asked for.
  EXPECT_EQ(makeFolders(path("blog/2024"), record).text,
            "mkdir " + path("blog") + ": File exists, and it is not a folder");
  EXPECT_TRUE(makeFolders(path("img/icons"), record).empty());
  // The second call meets folders that already exist, which must count as success.
  EXPECT_TRUE(makeFolders(path("img/icons"), record).empty());
}

TEST_F(FileOperations, WriteFileFailsWhenTheFolderCannotBeMade) {
  put("blog", "a file");
  EXPECT_EQ(write("blog/index.html", "x").text,
            "mkdir " + path("blog") + ": File exists, and it is not a folder");
}

TEST_F(FileOperations, WriteFileReplacesALinkInsteadOfWritingThroughIt) {
  put("elsewhere.html", "keep me");
  fs::create_symlink(path("elsewhere.html"), path("index.html"));
  ASSERT_TRUE(write("index.html", "new").empty());
  EXPECT_EQ(contentOf("elsewhere.html"), "keep me");
  EXPECT_FALSE(fs::is_symlink(path("index.html")));
  EXPECT_EQ(contentOf("index.html"), "new");
}

TEST_F(FileOperations, WriteFileGivesMode0644AndLeavesNoTemporaryFile) {
  // The umask belongs to the whole process, so it is pinned for the write and put back afterwards.
  // With 022 a new file gets the full 0644.
  mode_t saved = umask(022);
  put("index.html", "old");
  // A mode other than 0644 on the earlier file shows that the result takes its mode from the new
  // file and does not inherit the old one.
  chmod(path("index.html").c_str(), 0600);
  ASSERT_TRUE(write("index.html", "new").empty());
  umask(saved);
  struct stat st {};
  ASSERT_EQ(stat(path("index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"index.html"});
  EXPECT_EQ(temporaryPathFor("./webOutput/blog/index.html", "Ab12Cd"),
            "./webOutput/blog/.index.html.pavimero-Ab12Cd");
}

TEST_F(FileOperations, AReplacingWriteNeverTouchesAFileNamedLikeItsTemporaryFile) {
  put("a.txt", "earlier");
  // These names all fit the pattern of a temporary name for a.txt, with a plain, an empty and a
  // six-letter tag, so a write that reused or cleaned up such a name would destroy one of them.
  const std::string mine[] = {".a.txt.pavimero-tmp", ".a.txt.pavimero-", ".a.txt.pavimero-AAAAAA"};
  for (const std::string& name : mine) put(name, "the author's own " + name);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(write("a.txt", "new " + std::to_string(round)).empty());
  }
  EXPECT_EQ(contentOf("a.txt"), "new 2");
  for (const std::string& name : mine) EXPECT_EQ(contentOf(name), "the author's own " + name);
  // Four names are a.txt and the three above, so no round left a temporary file.
  EXPECT_EQ(namesIn(dir).size(), 4u);
}

TEST_F(FileOperations, APageWhoseBuildStopsMakesNoFolder) {
  {
    OutputFile page(path("blog/2024/index.html"), how, record);
    ASSERT_TRUE(page.write(std::string(3 << 20, 'x')).empty());
  }
  EXPECT_TRUE(namesIn(dir).empty());
  OutputFile page(path("blog/2024/index.html"), how, record);
  ASSERT_TRUE(page.write("whole").empty());
  EXPECT_TRUE(namesIn(dir).empty()) << "folders wait for the commit";
  ASSERT_TRUE(page.commit().empty());
  EXPECT_EQ(contentOf("blog/2024/index.html"), "whole");
}

TEST_F(FileOperations, AWriteThatFailsLeavesTheEarlierFileWhole) {
  std::string earlier(100000, 'e');
  put("big.html", earlier);
  // Runs in the child process of the death test, so the file size limit and the ignored signal
  // never reach the other tests.
  auto writeBeyondTheLimit = [&] {
    // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with "File
    // too large", which is the error path wanted here.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      50000, 50000
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    Error e = write("big.html", std::string(200000, 'n'));
    std::fputs(e.text.c_str(), stderr);
    // Exit code 2 means that the write reported an error. _Exit skips destructors and exit
    // handlers, so the child cleans up nothing that the parent still uses.
    std::_Exit(e.empty() ? 0 : 2);
  };
  EXPECT_EXIT(writeBeyondTheLimit(), testing::ExitedWithCode(2),
              "^write .*/big.html: File too large$");
  EXPECT_EQ(contentOf("big.html"), earlier);
  EXPECT_FALSE(fs::exists(path(".big.html.pavimero-tmp")));
}

TEST_F(FileOperations, AnOutputFileThatGoesWithoutACommitLeavesNothing) {
  put("index.html", "earlier");
  {
    OutputFile page(path("index.html"), how, record);
    ASSERT_TRUE(page.write("the first piece of a page whose build then failed").empty());
    OutputFile fresh(path("blog/new.html"), how, record);
    ASSERT_TRUE(fresh.write("x").empty());
  }
  EXPECT_EQ(contentOf("index.html"), "earlier");
  EXPECT_FALSE(fs::exists(path("blog/new.html")));
  // The listing also shows that no "blog" folder was made for the second file.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"index.html"});
}

TEST_F(FileOperations, TheRecordKeepsCommittedFilesAndTheirFoldersOnlyWhenOn) {
  ASSERT_TRUE(write("a.html", "a").empty());
  EXPECT_TRUE(record.paths.empty());
  record.on = true;
  ASSERT_TRUE(write("blog/b.html", "b").empty());
  {
    OutputFile uncommitted(path("c.html"), how, record);
    ASSERT_TRUE(uncommitted.write("c").empty());
  }
  // Every folder on the way to a file is kept, the ones met as well as made.
  ASSERT_GE(record.paths.size(), 2u);
  // Folders are recorded before the file they lead to, so the record ends with "blog" and then
  // "blog/b.html". What comes before depends on where the temporary folder lies, hence the checks
  // from the end.
  EXPECT_EQ(record.paths.back(), path("blog/b.html"));
  EXPECT_EQ(record.paths[record.paths.size() - 2], path("blog"));
  EXPECT_EQ(std::count(record.paths.begin(), record.paths.end(), path("c.html")), 0);
}

// Uses lstat, so a link is described itself and not its target. EXPECT is needed because ASSERT
// cannot be used in a function that returns a value.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(FileOperations, AFileWhoseBytesAreInPlaceIsKeptWithItsInodeAndTime) {
  how.newFileMode = 0644;
  std::string page(3 << 20, 'p');
  // Made by write() and not put(), so the file already has the mode a new file would get, without
  // which it could not be kept.
  ASSERT_TRUE(write("page.html", page).empty());
  ASSERT_TRUE(write("small.html", "same").empty());
  struct stat before = statOf(path("page.html"));
  struct stat smallBefore = statOf(path("small.html"));
  {
    // Streamed in pieces, as a large page is.
    OutputFile streamed(path("page.html"), how, record);
    for (std::size_t i = 0; i < page.size(); i += 1 << 20) {
      ASSERT_TRUE(streamed.write(std::string_view(page).substr(i, 1 << 20)).empty());
    }
    ASSERT_TRUE(streamed.commit().empty());
    EXPECT_TRUE(streamed.kept());
  }
  OutputFile small(path("small.html"), how, record);
  ASSERT_TRUE(small.write("same").empty());
  ASSERT_TRUE(small.commit().empty());
  EXPECT_TRUE(small.kept());
  for (const auto& [name, was] : {std::pair{"page.html", before}, {"small.html", smallBefore}}) {
    struct stat now = statOf(path(name));
    EXPECT_EQ(now.st_ino, was.st_ino) << name;
    // The nanoseconds matter: a rewrite within the same second would leave tv_sec unchanged.
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << name;
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec) << name;
  }
}

TEST_F(FileOperations, WhatDiffersInBytesSizeOrModeIsWrittenAnew) {
  how.newFileMode = 0644;
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    mode_t mode;
  };
  // In "shorter.html" every new byte matches and just the size tells them apart; in "longer.html"
  // the new bytes run past the end of the old file. "mode.html" differs by mode alone.
  // "streamed.html" matches for 3 MB before its extra byte, so the bytes already matched must
  // still reach the new file.
  const Case cases[] = {
      {"changed.html", "old page", "new page, longer", 0644},
      {"same-size.html", "abcdef", "abcxef", 0644},
      {"shorter.html", "a longer page", "a long", 0644},
      {"longer.html", "a", "a little more", 0644},
      {"mode.html", "same", "same", 0600},
      {"streamed.html", std::string(3 << 20, 'a'), std::string(3 << 20, 'a') + "b", 0644},
  };
  for (const Case& c : cases) {
    put(c.name, c.before);
    chmod(path(c.name).c_str(), c.mode);
    ino_t inode = statOf(path(c.name)).st_ino;
    OutputFile file(path(c.name), how, record);
    ASSERT_TRUE(file.write(c.after).empty());
    ASSERT_TRUE(file.commit().empty());
    EXPECT_FALSE(file.kept()) << c.name;
    EXPECT_EQ(contentOf(c.name), c.after) << c.name;
    // The old file keeps its inode until the new one is renamed over it, so the two exist together
    // and cannot share a number.
    EXPECT_NE(statOf(path(c.name)).st_ino, inode) << c.name;
    EXPECT_EQ(statOf(path(c.name)).st_mode & 07777, 0644u) << c.name;
  }
}

TEST_F(FileOperations, AContentComparedWholeIsKeptOnlyWhenEqualAndHoldsNoFileOnceKept) {
  how.newFileMode = 0644;
  struct Case {
    std::string name;
    std::string inPlace;
    std::string content;
    bool fromFile;  // compared as an open file, as a raw copy is
    bool kept;
  };
  const Case cases[] = {
      {"same.html", "same bytes", "same bytes", false, true},
      {"same-copy.txt", "same bytes", "same bytes", true, true},
      {"same-size.html", "same bytes", "same bytez", false, false},
      {"same-size-copy.txt", "same bytes", "same bytez", true, false},
      {"longer-copy.txt", "same", "same bytes", true, false},
  };
  for (const Case& c : cases) {
    put(c.name, c.inPlace);
    chmod(path(c.name).c_str(), 0644);
    ino_t inode = statOf(path(c.name)).st_ino;
    put("source", c.content);
    UniqueFd source(::open(path("source").c_str(), O_RDONLY | O_CLOEXEC));
    OutputFile file(path(c.name), how, record);
    if (c.fromFile) {
      file.compareFile(source.get());
    } else {
      file.compare(c.content);
    }
    EXPECT_EQ(file.matchesInPlace(), c.kept) << c.name;
    // Nothing is open between the comparison and the placing: it may come
    // on another thread.
    EXPECT_FALSE(file.holdsFiles()) << c.name;
    if (!c.kept) {
      // copyFrom appends the rest of the open file, so the full content arrives only if
      // compareFile left the offset of this same descriptor where it was.
      ASSERT_TRUE(
          (c.fromFile ? file.copyFrom(source.get(), "source") : file.write(c.content)).empty());
    }
    // For a kept case nothing has been written: the commit relies on the earlier comparison alone.
    ASSERT_TRUE(file.commit().empty());
    EXPECT_EQ(file.kept(), c.kept) << c.name;
    EXPECT_EQ(contentOf(c.name), c.content) << c.name;
    EXPECT_EQ(statOf(path(c.name)).st_ino == inode, c.kept) << c.name;
  }
  // Bytes written after a whole match are the content after all.
  put("rewritten.html", "same");
  OutputFile file(path("rewritten.html"), how, record);
  file.compare("same");
  ASSERT_TRUE(file.write("other").empty());
  ASSERT_TRUE(file.commit().empty());
  EXPECT_FALSE(file.kept());
  EXPECT_EQ(contentOf("rewritten.html"), "other");
}

TEST_F(FileOperations, AlwaysWriteAndALinkInPlaceAreWrittenAnew) {
  how.newFileMode = 0644;
  put("page.html", "same");
  chmod(path("page.html").c_str(), 0644);
  ino_t inode = statOf(path("page.html")).st_ino;
  how.alwaysWrite = true;
  ASSERT_TRUE(write("page.html", "same").empty());
  EXPECT_NE(statOf(path("page.html")).st_ino, inode);
  how.alwaysWrite = false;
  put("target.html", "same");
  // The target holds the very bytes to be written, so a comparison that followed the link would
  // wrongly keep it.
  fs::create_symlink(path("target.html"), path("link.html"));
  ASSERT_TRUE(write("link.html", "same").empty());
  EXPECT_FALSE(fs::is_symlink(path("link.html")));
}

TEST_F(FileOperations, ACopyOfTheSameBytesKeepsTheFileAndTheRecordCountsIt) {
  how.newFileMode = 0644;
  record.on = true;
  put("from.png", std::string(5 << 20, 'x'));
  ASSERT_TRUE(copyFile(path("from.png"), path("to.png"), how, record).empty());
  ino_t inode = statOf(path("to.png")).st_ino;
  record.paths.clear();
  ASSERT_TRUE(copyFile(path("from.png"), path("to.png"), how, record).empty());
  EXPECT_EQ(statOf(path("to.png")).st_ino, inode);
  // Exactly one entry: the kept file is recorded although nothing was written, and no folder is
  // added with it.
  EXPECT_EQ(record.paths, std::vector<std::string>{path("to.png")});
  // The first 5 MB still match and one byte follows, so the copy must carry over the matching part
  // too.
  put("from.png", std::string(5 << 20, 'x') + "y");
  ASSERT_TRUE(copyFile(path("from.png"), path("to.png"), how, record).empty());
  EXPECT_NE(statOf(path("to.png")).st_ino, inode);
  EXPECT_EQ(contentOf("to.png"), std::string(5 << 20, 'x') + "y");
}

TEST(OutputNameProblem, RefusesNamesThatLeaveTheOutputFolder) {
  // An empty problem means that the name is accepted. Dots count only when ".." is a whole
  // component, so "..Page.html" and "a..b/c" pass, while "a/.." is refused even though it would
  // lead no higher than the output folder itself.
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", ""},
      {"blog/post1Page.html", ""},
      {"..Page.html", ""},
      {"a..b/c", ""},
      {"./x", ""},
      {"../x", "leaves ./webOutput"},
      {"a/../../x", "leaves ./webOutput"},
      {"a/..", "leaves ./webOutput"},
      {"/absolute/name", "leaves ./webOutput"},
      {std::string("x\0y", 3), "holds a NUL byte, which no file name in ./webOutput can"},
      {"line\nbreak", ""},
  };
  for (const auto& [name, problem] : cases) {
    EXPECT_EQ(outputNameProblem(name, "./webOutput"), problem) << name;
  }
}

}  // namespace

}  // namespace pavimero
