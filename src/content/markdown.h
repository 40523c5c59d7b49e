// markdown: Markdown rendered to HTML as CommonMark reads it, with GitHub's
// tables, strikethrough, autolinks and task lists (md4c).
//
// HTML written in the Markdown passes through, as CommonMark says: it is the
// author's own text. Empty elements are written as CommonMark writes them
// (<hr />), which HTML reads as well. Rendering never fails on any bytes; text that is not
// UTF-8 passes through as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pavimero {

// Appends `markdown` rendered to HTML to `out`.
void appendMarkdown(std::string& out, std::string_view markdown);

// `markdown` rendered to HTML.
std::string renderedMarkdown(std::string_view markdown);

// The deepest nesting of block quotes and list items a post may have: md4c
// keeps every container of every line, so that its time and memory grow
// with depth times lines (4,000 lines each 4,000 deep: 2 s and 640 MB).
inline constexpr std::size_t maxMarkdownDepth = 1000;

// Where the marker that nests `markdown`'s blocks past `levels` deep is
// written (a ">" or a list item's), as CommonMark reads its lines' block
// quotes and list items, fenced and indented code left out; npos when none
// does. In time linear in the text.
std::size_t nestedPast(std::string_view markdown, std::size_t levels);

}  // namespace pavimero
