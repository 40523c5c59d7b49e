/*
 * Pins down what a stopped build prints: the message, the build steps under it, and how odd bytes
 * in names are shown. Steps are objects on the stack; an Error keeps those live when it is made,
 * and check turns a non-empty Error into output and an exit. The cases that exit run in a child
 * process, the rest compare strings.
 */
#include "errors.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// Exit code 7 comes from the statement itself, so it proves that both calls of check returned;
// "^$" demands an empty standard error.
TEST(Check, ReturnsForAnEmptyErrorAndWritesNothing) {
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
    return Error("open ./webInput/cards.json: No such file or directory");
  };
  Error e = fail();
  EXPECT_EQ(stopMessage(e),
            "panic: open ./webInput/cards.json: No such file or directory\n"
            "  building page ./webInput/index.html\n"
            "  template tag at ./webInput/index.html:12\n");
  BuildStep later("copying ./webInput/img");
  EXPECT_EQ(stopMessage(Error("x")), "panic: x\n  copying ./webInput/img\n");
  // `later` is still live here, yet an empty Error takes no steps.
  EXPECT_TRUE(Error("").steps.empty());
}

TEST(SystemError, NamesOperationPathAndReason) {
  EXPECT_EQ(systemError("open", "./webInput/cards.json", ENOENT),
            "open ./webInput/cards.json: No such file or directory");
}

TEST(SafeText, WritesEveryControlCharacterAsHexAndKeepsTheRest) {
  // Literals are split after \x9b because the 2 of "2J" would otherwise be read as a further hex
  // digit. The NUL case gives its length, 3, since a plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "index.html"},
      {"\x1b]0;title\x07.html", "\\x1B]0;title\\x07.html"},
      {"a\tb\nc\x7f", "a\\x09b\\x0Ac\\x7F"},
      {"caf\xc3\xa9 \xe2\x80\x9c\xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\x9c\xf0\x9f\x98\x80"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B"
       "2J"},  // the C1 control CSI, as UTF-8
      {"\x9b"
       "2J \xff",
       "\\x9B"
       "2J \xff"},  // a lone byte a terminal may read as CSI
      {std::string("x\0y", 3), "x\\x00y"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(safeText(text), shown) << text;
  Error e("open ./webInput/\x1b[2J.html: No such file or directory");
  EXPECT_EQ(stopMessage(e), "panic: open ./webInput/\\x1B[2J.html: No such file or directory\n");
}

TEST(Quoted, EscapesWhatWouldHideTheName) {
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // quoted writes line feed and tab as \n and \t, where safeText writes \x0A and \x09.
  EXPECT_EQ(quoted(std::string_view("x\0y\n\t", 5)), "\"x\\x00y\\n\\t\"");
  EXPECT_EQ(quoted("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

}  // namespace

}  // namespace pavimero
