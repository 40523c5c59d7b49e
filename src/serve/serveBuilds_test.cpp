/*
 * Checks how a build is started, how its ending is put into words, and which files count as
 * changed between two stamps of the output. The start tests run real programs as children and reap
 * each one through the shared helper, which hands the wait status on to buildEnding. The
 * comparison test works on stamps made in memory and touches no disk.
 */
#include "serveBuilds.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pavimero {

namespace {

// How a started child ends.
int endOf(BuildChild& child) {
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  return status;
}

TEST(StartBuild, RunsTheBuilderAndTellsAnEndingThatFailed) {
  BuildChild ran;
  ASSERT_EQ(startBuild("/bin/true", {}, ran), "");
  EXPECT_EQ(buildEnding(endOf(ran)), "");
  BuildChild stopped;
  ASSERT_EQ(startBuild("/bin/sh", {"-c", "echo said >&2; exit 3"}, stopped), "");
  char said[16] = {};
  // The read waits until the shell has written its five bytes, "said" and the newline; the zeroed
  // array ends the text for the comparison after it.
  EXPECT_EQ(read(stopped.err.get(), said, sizeof said), 5);
  EXPECT_STREQ(said, "said\n");
  EXPECT_EQ(buildEnding(endOf(stopped)), "the build ended with exit status 3");
  BuildChild killed;
  ASSERT_EQ(startBuild("/bin/sh", {"-c", "kill -SEGV $$"}, killed), "");
  EXPECT_EQ(buildEnding(endOf(killed)), "the build was ended by signal 11 (Segmentation fault)");
}

TEST(StartBuild, AnExecThatFailsIsAFailureThatSaysWhyAndLeavesNoChild) {
  BuildChild child;
  EXPECT_EQ(startBuild("/nonexistent/pavimero", {}, child),
            "cannot start the build: exec /nonexistent/pavimero: No such file or directory");
  EXPECT_EQ(child.pid, -1);
  // With WNOHANG, -1 means that this process has no child at all, where 0 would mean one still
  // running; so a build left unreaped by an earlier test in the same process would fail this too.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(StartBuild, AForkThatFailsIsAFailureThatSaysWhy) {
  // No process more may start: as root that needs another user first.
  auto withoutNewProcesses = [] {
    // Root is exempt from the process limit. The groups go before the user, since after setuid the
    // process may no longer change them.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      std::_Exit(9);
    }
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(9);
    BuildChild child;
    std::string failure = startBuild("/bin/true", {}, child);
    std::fputs(failure.c_str(), stderr);
    // Status 3 means the start failed as wanted, 0 that it succeeded, and 9 that the limit could
    // not be set up. The lambda runs in the death test's own process, so the lowered limit ends
    // with it.
    std::_Exit(failure.empty() ? 0 : 3);
  };
  EXPECT_EXIT(withoutNewProcesses(), testing::ExitedWithCode(3),
              "^cannot start the build: fork /bin/true: Resource temporarily unavailable$");
}

TEST(ChangedFiles, AreTheFilesMadeChangedOrGoneInByteOrder) {
  OutputStamps before = {{"index.html", {1, 10, 5, 0100644}},
                         {"style.css", {2, 10, 5, 0100644}},
                         {"logo.png", {6, 10, 5, 0100644}}};
  auto with = [&](const std::string& path, FileStamp stamp) {
    OutputStamps after = before;
    after[path] = stamp;
    return after;
  };
  OutputStamps gone = before;
  gone.erase("style.css");
  OutputStamps several = with("style.css", {3, 11, 5, 0100644});
  several["blog/a.html"] = {7, 11, 5, 0100644};
  several.erase("logo.png");
  using Paths = std::vector<std::string>;
  EXPECT_EQ(changedFiles(before, before), Paths{});
  // This and the next three each alter one field of a stamp: inode, time, size, then mode.
  EXPECT_EQ(changedFiles(before, with("style.css", {3, 10, 5, 0100644})), Paths{"style.css"});
  EXPECT_EQ(changedFiles(before, with("style.css", {2, 11, 5, 0100644})), Paths{"style.css"});
  EXPECT_EQ(changedFiles(before, with("style.css", {2, 10, 6, 0100644})), Paths{"style.css"});
  EXPECT_EQ(changedFiles(before, with("index.html", {1, 10, 5, 0100600})), Paths{"index.html"});
  EXPECT_EQ(changedFiles(before, gone), Paths{"style.css"});
  // One file made, one gone and one changed, sorted together whatever the maps' order.
  EXPECT_EQ(changedFiles(before, several), (Paths{"blog/a.html", "logo.png", "style.css"}));
  EXPECT_EQ(changedFiles({}, before), (Paths{"index.html", "logo.png", "style.css"}));
}

}  // namespace

}  // namespace pavimero
