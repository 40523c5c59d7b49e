/*
 * Pins the exact text and exit code with which a build stops. The death tests run their code in a
 * child process and match its stderr, while the others compare strings in place. An Error takes
 * its steps from the BuildStep objects alive when it is made, so the scope of each step decides
 * what is expected.
 */
#include "errors.h"

#include <gtest/gtest.h>

namespace {

TEST(Check, ReturnsForAnEmptyErrorAndWritesNothing) {
  // Both calls must return for the child to reach code 7; a stop would exit with 2.
  EXPECT_EXIT(
      {
        check(Error{});
        check(Error(""));
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

TEST(CheckDeathTest, StopsWithPanicTheTextAndTheBuildStepsOutermostFirst) {
  auto run = [] {
    BuildStep page("building page ./webInput/index.html");
    { BuildStep finished("a step that has ended"); }
    BuildStep tag("template tag at ./webInput/index.html:12");
    check(Error{"open ./webInput/cards.json: No such file or directory"});
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(2),
              "^panic: open \\./webInput/cards\\.json: No such file or directory\n"
              "  building page \\./webInput/index\\.html\n"
              "  template tag at \\./webInput/index\\.html:12\n$");
}

TEST(Error, CarriesTheStepsLiveWhereItWasMadeAfterTheyEnd) {
  auto fail = [] {
    BuildStep page("building page ./webInput/index.html");
    BuildStep tag("template tag at ./webInput/index.html:12");
    // Both steps are destroyed as the lambda returns, so the text below can come only from what
    // the Error itself holds.
    return Error("open ./webInput/cards.json: No such file or directory");
  };
  Error e = fail();
  EXPECT_EQ(stopMessage(e),
            "panic: open ./webInput/cards.json: No such file or directory\n"
            "  building page ./webInput/index.html\n"
            "  template tag at ./webInput/index.html:12\n");
  BuildStep later("copying ./webInput/img");
  EXPECT_EQ(stopMessage(Error("x")), "panic: x\n  copying ./webInput/img\n");
  EXPECT_TRUE(Error("").steps.empty());
}

TEST(SystemError, NamesOperationPathAndReason) {
  EXPECT_EQ(systemError("open", "./webInput/cards.json", ENOENT),
            "open ./webInput/cards.json: No such file or directory");
}

TEST(Quoted, EscapesWhatWouldHideTheName) {
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The length 5 keeps the NUL inside the view; a bare literal would end after the x.
  EXPECT_EQ(quoted(std::string_view("x\0y\n\t", 5)), "\"x\\x00y\\n\\t\"");
  EXPECT_EQ(quoted("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

}  // namespace
