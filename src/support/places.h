// places: where in a file a mistake is, told as compilers tell it.
//
// Lines and columns are counted from 1, over bytes. A place is shown as the
// source line and a caret under the column: control bytes of the line are
// written \xNN, tabs are kept, and the caret line has one space for each
// character before the caret (a tab under a tab). A line longer than 60
// characters on either side of the column is cut there, each cut marked
// "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The line and column of the byte at `offset` in `text`.
LineColumn lineColumnAt(std::string_view text, std::size_t offset);

// "path:line:column" of the byte at `offset` in `text`.
std::string placeText(std::string_view path, std::string_view text, std::size_t offset);

// Where each line of a text begins, found once, so that the many places of
// one large text are each found without reading it again.
struct LineStarts {
  std::vector<std::size_t> starts;  // of each line after the first
  std::size_t size = 0;             // of the text
};

LineStarts lineStartsOf(std::string_view text);

// lineColumnAt and placeText through the lines of the text.
LineColumn lineColumnAt(const LineStarts& lines, std::size_t offset);
std::string placeText(std::string_view path, const LineStarts& lines, std::size_t offset);

// The two lines that show the byte at `offset` in `text`: "N | source" and
// "  | ^" with the caret under it.
std::vector<std::string> showPlace(std::string_view text, std::size_t offset);

}  // namespace pavimero
