/*
 * Checks how a file name becomes a content type, where the reload script lands in a page, and how
 * a build run as a process reports its end. The first two compare strings from tables. The last
 * starts real programs, and its failing fork is provoked inside a GoogleTest exit test, whose
 * child process takes the changed user and limit with it when it ends.
 */
#include "serve.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ContentTypeFor, GoesByTheExtensionOfTheLastPathPartRegardlessOfCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/webOutput/index.html", "text/html; charset=utf-8"},
      {"/srv/webOutput/INDEX.HTML", "text/html; charset=utf-8"},
      {"/srv/webOutput/style.css", "text/css; charset=utf-8"},
      {"/srv/webOutput/logo.svg", "image/svg+xml"},
      {"/srv/webOutput/img/LOGO.PNG", "image/png"},
      {"/srv/webOutput/LICENSE", "application/octet-stream"},
      {"/srv/webOutput/a.b/c", "application/octet-stream"},
      {"/srv/webOutput/archive.tar.zst", "application/octet-stream"},
      {"/srv/webOutput/.htaccess", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(contentTypeFor(name), type) << name;
}

TEST(WithReloadScript, GoesBeforeTheLastClosingBodyTagInAnyCaseOrAtTheEnd) {
  // An empty page comes back as the script alone, so the expected pages below are put together
  // from it instead of repeating its text.
  std::string script = withReloadScript("");
  ASSERT_NE(script.find("/__pavimero/events"), std::string::npos);
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a</p></body></html>", "<p>a</p>" + script + "</body></html>"},
      {"<P>A</P></BODY>", "<P>A</P>" + script + "</BODY>"},
      {"</body> in text, then </body>", "</body> in text, then " + script + "</body>"},
      {"<body></Body><p>x</BODY>", "<body></Body><p>x" + script + "</BODY>"},
      {"<p>no body tag", "<p>no body tag" + script},
  };
  for (const auto& [page, served] : cases) EXPECT_EQ(withReloadScript(page), served) << page;
}

TEST(RunBuildProcess, TellsABuildThatRanFromOneThatStopped) {
  EXPECT_TRUE(runBuildProcess("/bin/true").ok);
  BuildOutcome stopped = runBuildProcess("/bin/false");
  EXPECT_FALSE(stopped.ok);
}

TEST(RunBuildProcess, AForkThatFailsIsAFailureThatSaysWhy) {
  // No process more may start: as root that needs another user first.
  auto withoutNewProcesses = [] {
    // The groups go before the user, because a process that has given up root may no longer change
    // them.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      // Status 9 means the set-up failed, which keeps it apart from 3, the expected failure, and
      // 0, a build that ran after all.
      std::_Exit(9);
    }
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(9);
    BuildOutcome outcome = runBuildProcess("/bin/true");
    // EXPECT_EXIT matches its pattern against what the child writes to stderr, so the failure text
    // has to go there.
    std::fputs(outcome.failure.c_str(), stderr);
    std::_Exit(outcome.ok ? 0 : 3);
  };
  EXPECT_EXIT(withoutNewProcesses(), testing::ExitedWithCode(3),
              "^cannot start the build: fork /bin/true: Resource temporarily unavailable$");
}

}  // namespace
