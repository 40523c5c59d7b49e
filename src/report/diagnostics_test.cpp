/*
 * Checks the exact bytes for each stream in two ways: a kept Diagnostics is asked what it holds,
 * and one on the streams runs while writtenTo has put a pipe in place of the descriptor. The
 * second way is needed for the progress count, which a kept object does not draw.
 */
#include "diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace pavimero {

namespace {

// What `print` writes to the stream `fd`, caught through a pipe.
std::string writtenTo(int fd, const std::function<void()>& print) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Keeps a second descriptor for the real stream, since the dup2 below replaces fd and it must be
  // put back afterwards.
  int saved = dup(fd);
  dup2(fds[1], fd);
  // Nothing reads the pipe until print returns, so its output must fit in the pipe's buffer or the
  // write would block.
  print();
  // Putting fd back and closing fds[1] drops the write ends held here; with one still open, the
  // read loop would wait forever instead of seeing the end.
  dup2(saved, fd);
  close(saved);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

std::string stdoutOf(const std::function<void()>& print) { return writtenTo(STDOUT_FILENO, print); }

TEST(Diagnostics, StatusLinesCarryTheColourOfWhatTheyReport) {
  Diagnostics d(true, Diagnostics::Sink::kept);
  d.progress("templating");
  d.phase("starting to generate Pages to repeat");
  d.copying("img");
  d.copyingFolder("./webInput/img");
  EXPECT_EQ(d.keptOut(),
            "\x1b[32;1mtemplating\n\x1b[0m"
            "\x1b[36;1mstarting to generate Pages to repeat\n\x1b[0m"
            "\x1b[33;1mimg\n\x1b[0m"
            "\x1b[31;1m./webInput/img\n\x1b[0m");
  EXPECT_EQ(d.keptErr(), "");
}

TEST(Diagnostics, PlainLinesAndWarningsGoToTheirOwnStreams) {
  Diagnostics d(true, Diagnostics::Sink::kept);
  // The explicit length of 5 carries the NUL byte, where a bare literal would end at "a". line()
  // passes control bytes through unchanged; the status lines go through safeText instead.
  d.line(std::string_view("a\0b \x1b", 5));
  EXPECT_TRUE(
      d.warn("./webInput/index.html:3: text beside the template tag is not copied to the page")
          .empty());
  EXPECT_EQ(d.keptOut(), std::string("a\0b \x1b\n", 6));
  EXPECT_EQ(d.keptErr(),
            "warning: ./webInput/index.html:3: text beside the template tag is not copied to the "
            "page\n");
}

TEST(Diagnostics, AStrictOneReturnsTheWarningAsAnErrorAndAQuietOneGivesNoOutput) {
  Diagnostics strict({.colored = true, .quiet = false, .strict = true}, Diagnostics::Sink::kept);
  EXPECT_EQ(strict.warn("./webInput/t.html:1:4: {{titel}} matches no key").text,
            "./webInput/t.html:1:4: {{titel}} matches no key");
  // The strict object hands the warning back without also printing it.
  EXPECT_EQ(strict.keptErr(), "");
  Diagnostics quiet({.colored = true, .quiet = true, .strict = false}, Diagnostics::Sink::kept);
  quiet.progress("templating");
  quiet.line("[index.html]");
  // Quiet silences standard output only, so the warning is still given and does not come back as
  // an error.
  EXPECT_TRUE(quiet.warn("a warning").empty());
  EXPECT_EQ(quiet.keptOut(), "");
  EXPECT_EQ(quiet.keptErr(), "warning: a warning\n");
}

TEST(Diagnostics, WritesStraightToStandardOutputWhenNotKept) {
  Diagnostics colored(true);
  Diagnostics plain(false);
  EXPECT_EQ(stdoutOf([&] {
              colored.progress("templating");
              plain.progress("templating");
              plain.line("[index.html]");
            }),
            "\x1b[32;1mtemplating\n\x1b[0mtemplating\n[index.html]\n");
  EXPECT_EQ(colored.keptOut(), "");
}

TEST(Diagnostics, EditionTwoReportsInColourOnlyOnATerminalAndCountsOnlyOnOne) {
  Diagnostics::Options options{.colored = true, .statusLines = false};
  Diagnostics piped(options, Diagnostics::Sink::streams);
  // The options were copied into piped above, so these changes reach only terminal.
  options.outputTerminal = true;
  options.errorTerminal = true;
  Diagnostics terminal(options, Diagnostics::Sink::streams);
  EXPECT_EQ(stdoutOf([&] {
              piped.progress("templating");  // edition 1's lines are not given
              piped.statusLine("[index.html]");
              piped.report("built", Color::Green);
              terminal.report("built", Color::Green);
            }),
            "built\n\x1b[32;1mbuilt\n\x1b[0m");
  EXPECT_EQ(writtenTo(STDERR_FILENO, [&] { piped.drawCount("[>] 1 / 2 pages"); }), "");
  // Anything else written to a terminal first takes the count away.
  EXPECT_EQ(writtenTo(STDERR_FILENO,
                      [&] {
                        // The warning erases the first count before its own text, which explains
                        // the bare "\r\x1b[K" ahead of "warning: w". The second count has no
                        // message after it, so eraseCount() takes it away.
                        terminal.drawCount("[>] 1 / 2 pages");
                        EXPECT_TRUE(terminal.warn("w").empty());
                        terminal.drawCount("[=] 2 / 2 pages");
                        terminal.eraseCount();
                      }),
            "\r[>] 1 / 2 pages\x1b[K\r\x1b[Kwarning: w\n\r[=] 2 / 2 pages\x1b[K\r\x1b[K");
  // Drawing and erasing counts leaves the total alone; only the one warn() adds to it.
  EXPECT_EQ(terminal.warningsGiven(), 1u);
}

}  // namespace

}  // namespace pavimero
