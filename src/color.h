// color: the status lines and plain lines of a build on standard output.
//
// Each print reaches standard output at once, as one write, in the order the
// build makes it; nothing is buffered across prints. A status line is the
// colour's start sequence, the text, a line feed, then the reset sequence, so
// the reset stands at the start of the next line. The sequences are written
// whether or not standard output is a terminal, unless the environment sets
// NO_COLOR to a text that is not empty: then a status line is its text and a
// line feed. Write errors are ignored.
#pragma once

#include <string_view>

struct Color {
  static void Red(std::string_view t);
  static void Green(std::string_view t);
  static void Yellow(std::string_view t);
  static void Cyan(std::string_view t);
};

// Writes `t` and a line feed, without colour.
void printLine(std::string_view t);
