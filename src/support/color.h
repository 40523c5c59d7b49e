// color: the bytes of a status line, and whether status lines carry colour.
//
// A coloured status line is the colour's start sequence, the text, a line
// feed, then the reset sequence, so the reset stands at the start of the next
// line. The sequences are written whether or not standard output is a
// terminal, unless the environment sets NO_COLOR to a text that is not empty
// (no-color.org): then a status line is its text and a line feed.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

enum class Color { Red, Green, Yellow, Cyan };

// Whether status lines carry colour, given the value of NO_COLOR in the
// environment (nullptr when it is not set).
bool colorWanted(const char* noColor);

// Appends the status line of `text` in `color` to `out`; without `colored`,
// `text` and a line feed.
void appendStatusLine(std::string& out, Color color, std::string_view text, bool colored);

}  // namespace pavimero
