/*
 * Compares the exact bytes that the coloured and plain prints put on standard output, by pointing
 * that descriptor at a pipe during the call. The coloured cases expect NO_COLOR to be unset or
 * empty.
 */
#include "color.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// What `print` writes to standard output, caught through a pipe.
std::string stdoutOf(const std::function<void()>& print) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  // Nothing reads the pipe until this returns, so the output must fit the pipe's buffer or the
  // write would block.
  print();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // The last write end must be closed, or the read loop would wait for more instead of getting 0.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

TEST(Color, WritesStartTextLineFeedThenReset) {
  struct Case {
    void (*print)(std::string_view);
    std::string bytes;
  };
  const Case cases[] = {
      {Color::Red, "\x1b[31;1mtemplating\n\x1b[0m"},
      {Color::Green, "\x1b[32;1mtemplating\n\x1b[0m"},
      {Color::Yellow, "\x1b[33;1mtemplating\n\x1b[0m"},
      {Color::Cyan, "\x1b[36;1mtemplating\n\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(stdoutOf([&] { c.print("templating"); }), c.bytes);
}

TEST(PrintLine, WritesTheTextAsItIsWithALineFeed) {
  // The explicit lengths keep the zero byte, where a plain C string would end.
  EXPECT_EQ(stdoutOf([] { printLine(std::string_view("a\0b \x1b", 5)); }),
            std::string("a\0b \x1b\n", 6));
}

}  // namespace
