// markdown: Markdown rendered to HTML as CommonMark reads it, with GitHub's
// tables, strikethrough, autolinks and task lists (md4c).
//
// HTML written in the Markdown passes through, as CommonMark says: it is the
// author's own text. Empty elements are written as CommonMark writes them
// (<hr />), which HTML reads as well. Rendering never fails on any bytes; text that is not
// UTF-8 passes through as it is.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

// Appends `markdown` rendered to HTML to `out`.
void appendMarkdown(std::string& out, std::string_view markdown);

// `markdown` rendered to HTML.
std::string renderedMarkdown(std::string_view markdown);

}  // namespace pavimero
