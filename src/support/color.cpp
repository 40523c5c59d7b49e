/*
 * Builds the bytes of a status line, and decides from the value of NO_COLOR whether it is
 * coloured.
 */
#include "color.h"

namespace pavimero {

bool colorWanted(const char* noColor) { return noColor == nullptr || noColor[0] == '\0'; }

namespace {

std::string_view startSequence(Color color) {
  switch (color) {
    case Color::Red:
      return "\x1b[31;1m";
    case Color::Green:
      return "\x1b[32;1m";
    case Color::Yellow:
      return "\x1b[33;1m";
    case Color::Cyan:
      // Cyan shares the return after the switch, which gives the function a value on every path.
      break;
  }
  return "\x1b[36;1m";
}

}  // namespace

void appendStatusLine(std::string& out, Color color, std::string_view text, bool colored) {
  if (colored) out.append(startSequence(color));
  out.append(text);
  out += '\n';
  if (colored) out.append("\x1b[0m");
}

}  // namespace pavimero
