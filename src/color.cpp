#include "color.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "errors.h"

namespace {

// NO_COLOR set and not empty asks for status lines without escape sequences
// (no-color.org); it is read once, as the environment does not change.
bool colorWanted() {
  static const bool wanted = [] {
    const char* noColor = std::getenv("NO_COLOR");
    return noColor == nullptr || noColor[0] == '\0';
  }();
  return wanted;
}

void printStatus(std::string_view start, std::string_view t) {
  if (!colorWanted()) {
    printLine(t);
    return;
  }
  std::string line;
  line.reserve(start.size() + t.size() + 6);
  line.append(start);
  line.append(t);
  line += "\n\x1b[0m";
  writeAll(STDOUT_FILENO, line);
}

}  // namespace

void Color::Red(std::string_view t) { printStatus("\x1b[31;1m", t); }
void Color::Green(std::string_view t) { printStatus("\x1b[32;1m", t); }
void Color::Yellow(std::string_view t) { printStatus("\x1b[33;1m", t); }
void Color::Cyan(std::string_view t) { printStatus("\x1b[36;1m", t); }

void printLine(std::string_view t) {
  std::string line;
  line.reserve(t.size() + 1);
  line.append(t);
  line += '\n';
  writeAll(STDOUT_FILENO, line);
}
