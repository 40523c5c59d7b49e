// markdown: Markdown rendered to HTML as CommonMark reads it, with GitHub's
// tables, strikethrough, autolinks and task lists (md4c, through a renderer
// of our own on its parser), and what a post shows besides its body.
//
// HTML written in the Markdown passes through, as CommonMark says: it is the
// author's own text. Empty elements are written as CommonMark writes them
// (<hr />), which HTML reads as well. Rendering never fails on any bytes;
// text that is not UTF-8 passes through as it is.
//
// Every heading written in Markdown gets an id by GitHub's rule (slugs.h:
// the heading's text, markup removed and references decoded; "-1", "-2" for
// the second and third of one id; "section" for an empty one). A heading
// written in HTML is left as written. A fenced code block with a language is
// highlighted (highlighting.h) inside <pre><code class="language-NAME">, the
// name as written; one whose language has no highlighting is plain code in
// the same element, and told in `plainCode`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

// What rendering a text of Markdown gives.
struct RenderedMarkdown {
  std::string html;
  // The contents of its h2 and h3 headings: <nav class="toc"><ul><li><a
  // href="#id">text</a><ul>...</ul></li></ul></nav>, each h3 in the item of
  // the h2 before it (at the top, before any h2); empty for fewer than two.
  std::string toc;
  // The HTML up to a line <!--more--> of its own (not included), else its
  // first paragraph; empty when it has neither. It is shown where the
  // footnotes are not, so their references are left out of it.
  std::string summary;
  // The fenced blocks whose language has no highlighting: the language as
  // written and where its name begins in the text.
  struct PlainCode {
    std::string language;
    std::size_t at = 0;
  };
  std::vector<PlainCode> plainCode;
};

// `markdown` rendered, with its contents and summary.
RenderedMarkdown renderMarkdown(std::string_view markdown);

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
