// The confinement of the runs of the code under test: whatever a run does,
// it cannot change a file outside its own scratch folder.
#include "siteRunner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

// A folder of the test's own user, outside every scratch folder, standing
// for the rest of the machine.
class Elsewhere {
 public:
  Elsewhere() {
    std::string name = (fs::temp_directory_path() / "pavimero-elsewhere-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
    std::ofstream(path_ / "canary.txt") << "still here";
  }
  ~Elsewhere() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Confinement, ARunCannotChangeWhatALinkOutOfItsFolderLeadsTo) {
  if (::geteuid() != 0 && !landlockConfines()) {
    GTEST_SKIP() << "neither root nor Landlock: runs have the rights of the tests' own user";
  }
  Elsewhere elsewhere;
  ScratchSite s;
  fs::create_directory_symlink(elsewhere.path(), s.site() / "out");
  // What a pruning that follows links would do, and a write beside it.
  SiteRun run = runIn(
      s.site(), {"/bin/sh", "-c", "rm -rf out/; echo x > out/new.txt; echo y > out/canary.txt"},
      s.root());
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(readAll(elsewhere.path() / "canary.txt"), "still here");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "new.txt"));
  // Inside its own folder it writes as it likes.
  EXPECT_EQ(runIn(s.site(), {"/bin/sh", "-c", "echo z > mine.txt && rm mine.txt"}, s.root()).status,
            0);
}

TEST(Confinement, ARootTestRunsTheCodeUnderTestAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tests run as a user already";
  ScratchSite s;
  SiteRun run = runIn(s.site(), {"/bin/sh", "-c", "id -u"}, s.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out, "0\n");
}

}  // namespace

}  // namespace pavimero
