/*
 * Turns byte offsets into line and column numbers and draws the line with its caret. One way scans
 * the text on each call; the other collects the line starts first and then finds a place by binary
 * search, with the same result. An offset past the end is taken as the end. showPlace splits its
 * line into characters, cuts it around the caret and pads the second line to match what was
 * printed.
 */
#include "places.h"

#include <algorithm>

namespace pavimero {

LineColumn lineColumnAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  LineColumn at;
  at.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t lineStart = before.rfind('\n');
  // Counting from the line feed makes the column start at 1: with the feed at 2, offset 4 is
  // column 2.
  at.column = lineStart == std::string_view::npos ? offset + 1 : offset - lineStart;
  return at;
}

std::string placeText(std::string_view path, std::string_view text, std::size_t offset) {
  LineColumn at = lineColumnAt(text, offset);
  return std::string(path) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

LineStarts lineStartsOf(std::string_view text) {
  LineStarts lines;
  lines.size = text.size();
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    // A text that ends in a line feed gets a start equal to its size, so its end is column 1 of an
    // empty last line.
    lines.starts.push_back(at + 1);
  }
  return lines;
}

LineColumn lineColumnAt(const LineStarts& lines, std::size_t offset) {
  offset = std::min(offset, lines.size);
  // The lines that begin at or before the byte, the first included.
  auto after = std::upper_bound(lines.starts.begin(), lines.starts.end(), offset);
  auto line = static_cast<std::size_t>(after - lines.starts.begin());
  std::size_t start = line == 0 ? 0 : lines.starts[line - 1];
  return {line + 1, offset - start + 1};
}

std::string placeText(std::string_view path, const LineStarts& lines, std::size_t offset) {
  LineColumn at = lineColumnAt(lines, offset);
  return std::string(path) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

namespace {

constexpr std::size_t shownAround = 60;

// The length of the character that starts at `i`: a UTF-8 sequence counts
// as one character, any other byte as one.
std::size_t characterLength(std::string_view line, std::size_t i) {
  auto b = static_cast<unsigned char>(line[i]);
  std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the line counts as one byte, so the bytes read below stay
  // inside the line.
  if (i + length > line.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Appends the character at `i` as shown, and to `under` what stands under
// it: spaces, or a tab under a tab.
void showCharacter(std::string_view line, std::size_t i, std::size_t length, std::string& shown,
                   std::string& under) {
  constexpr char hex[] = "0123456789abcdef";
  auto b = static_cast<unsigned char>(line[i]);
  if (b == '\t') {
    shown += '\t';
    under += '\t';
  } else if (length == 1 && (b < 0x20 || b == 0x7f || b >= 0x80)) {
    shown += "\\x";
    shown += hex[b >> 4];
    shown += hex[b & 15];
    // Four spaces match the four characters of \xNN, keeping the caret aligned.
    under += "    ";
  } else {
    shown.append(line.substr(i, length));
    under += ' ';
  }
}

}  // namespace

std::vector<std::string> showPlace(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t start = 0;
  if (offset > 0) {
    // The search begins before offset, so an offset on a line feed belongs to the line that feed
    // ends.
    std::size_t lineFeed = text.rfind('\n', offset - 1);
    start = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
  }
  std::size_t end = text.find('\n', offset);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t column = offset - start;

  // The characters of the line, to cut it by characters, not bytes.
  std::vector<std::size_t> starts;
  std::size_t caretIndex = 0;
  for (std::size_t i = 0; i < line.size(); i += characterLength(line, i)) {
    // The last start at or before column wins, so an offset inside a multi-byte character points
    // at that character.
    if (i <= column) caretIndex = starts.size();
    starts.push_back(i);
  }
  // At the end of the line, or on its removed carriage return, the caret stands one past the last
  // character.
  if (column >= line.size()) caretIndex = starts.size();
  std::size_t first = caretIndex > shownAround ? caretIndex - shownAround : 0;
  std::size_t last = std::min(starts.size(), caretIndex + shownAround + 1);

  std::string shown;
  std::string under;
  if (first > 0) {
    shown += "...";
    under += "   ";
  }
  for (std::size_t k = first; k < last; ++k) {
    std::size_t i = starts[k];
    std::size_t length = (k + 1 < starts.size() ? starts[k + 1] : line.size()) - i;
    std::string pastCaret;
    // From the caret on, padding goes to a string that is thrown away, so under ends just where
    // the caret belongs.
    showCharacter(line, i, length, shown, k < caretIndex ? under : pastCaret);
  }
  if (last < starts.size()) shown += "...";
  std::string number = std::to_string(lineColumnAt(text, offset).line);
  return {number + " | " + shown, std::string(number.size(), ' ') + " | " + under + "^"};
}

}  // namespace pavimero
