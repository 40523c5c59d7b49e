#include "markdown.h"

#include <md4c-html.h>

#include <algorithm>
#include <new>
#include <vector>

namespace pavimero {

namespace {

void appendPiece(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

}  // namespace

void appendMarkdown(std::string& out, std::string_view markdown) {
  out.reserve(out.size() + markdown.size() + markdown.size() / 4);
  // md4c fails only where it cannot allocate.
  if (md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), appendPiece, &out,
              MD_DIALECT_GITHUB, MD_HTML_FLAG_XHTML) != 0) {
    throw std::bad_alloc();
  }
}

std::string renderedMarkdown(std::string_view markdown) {
  std::string out;
  appendMarkdown(out, markdown);
  return out;
}

namespace {

// A container open across lines: a block quote, or a list item whose lines
// go on indented to the column of its text.
struct Container {
  bool quote;
  std::size_t column;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the line from `i` is a thematic break ("- - -", "***"), which a
// list marker does not begin.
bool isBreak(std::string_view line, std::size_t i) {
  char mark = line[i];
  std::size_t marks = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == mark) {
      ++marks;
    } else if (!isBlank(line[i]) && line[i] != '\r') {
      return false;
    }
  }
  return marks >= 3;
}

// The size of a list item's marker at `line[i]` ("-", "+", "*", "1." or
// "1)" before white space or the end of the line), or 0.
std::size_t listMarker(std::string_view line, std::size_t i) {
  std::size_t end = i;
  char c = line[i];
  if (c == '-' || c == '+' || c == '*') {
    if (isBreak(line, i)) return 0;
    end = i + 1;
  } else {
    while (end < line.size() && end - i < 9 && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == i || end >= line.size() || (line[end] != '.' && line[end] != ')')) return 0;
    ++end;
  }
  if (end < line.size() && !isBlank(line[end]) && line[end] != '\r') return 0;
  return end - i;
}

}  // namespace

std::size_t nestedPast(std::string_view markdown, std::size_t levels) {
  std::vector<Container> open;
  bool fenced = false;
  std::size_t fenceDepth = 0;  // of the containers the fenced code is in
  for (std::size_t lineStart = 0; lineStart < markdown.size();) {
    std::size_t lineEnd = std::min(markdown.find('\n', lineStart), markdown.size());
    std::string_view line = markdown.substr(lineStart, lineEnd - lineStart);
    std::size_t i = 0;
    std::size_t column = 0;
    std::size_t base = 0;  // where the text of the innermost container begins
    auto indent = [&] {
      std::size_t from = column;
      while (i < line.size() && isBlank(line[i])) {
        column = line[i] == '\t' ? (column / 4 + 1) * 4 : column + 1;
        ++i;
      }
      return column - from;
    };
    // After a quote's ">", one blank is its own.
    auto afterQuote = [&] {
      ++i;
      ++column;
      if (i < line.size() && isBlank(line[i])) {
        ++i;
        ++column;
      }
      base = column;
      indent();
    };
    indent();
    lineStart = lineEnd + 1;
    // A blank line closes no list item and opens nothing.
    if (i == line.size() || line[i] == '\r') continue;
    std::size_t kept = 0;
    for (; kept < open.size(); ++kept) {
      if (open[kept].quote) {
        if (column - base > 3 || i >= line.size() || line[i] != '>') break;
        afterQuote();
      } else if (column >= open[kept].column) {
        base = open[kept].column;
      } else {
        break;
      }
    }
    // Fenced code ends with the container it is in; a line that opens
    // nothing else goes on in its containers, lazily where it does not
    // match them all.
    if (fenced && kept < fenceDepth) {
      fenced = false;
      open.resize(kept);
    }
    bool opened = false;
    while (!fenced && column - base <= 3 && i < line.size()) {
      bool quote = line[i] == '>';
      std::size_t marker = quote ? 1 : listMarker(line, i);
      if (marker == 0) break;
      if (!opened) open.resize(kept);
      opened = true;
      if (open.size() == levels) return lineEnd - line.size() + i;
      if (quote) {
        open.push_back({true, 0});
        afterQuote();
        continue;
      }
      i += marker;
      column += marker;
      std::size_t markerEnd = column;
      std::size_t after = indent();
      bool code = after > 4;
      base = after == 0 || code || i == line.size() ? markerEnd + 1 : column;
      open.push_back({false, base});
      if (code) break;  // the rest of the line is indented code
    }
    std::string_view rest = line.substr(i);
    if (column - base <= 3 && (rest.substr(0, 3) == "```" || rest.substr(0, 3) == "~~~")) {
      if (!fenced) {
        if (!opened) open.resize(kept);
        fenceDepth = open.size();
      }
      fenced = !fenced;
    }
  }
  return std::string_view::npos;
}

}  // namespace pavimero
