// footnotes: Markdown that defines footnotes, rendered by cmark-gfm (GitHub's
// own implementation) as GitHub renders them, since md4c reads none; and
// what that renderer and md4c's (markdown.cpp) share, so that a post reads
// the same whichever of them renders it.
//
// A reference [^label] is <sup class="footnote-ref"><a href="#fn-label"
// id="fnref-label">N</a></sup>, numbered in the order of first reference;
// the definitions referenced follow the text in <section class="footnotes">
// as an ordered list, each item ending with its back-links (<a
// href="#fnref-label">↩</a>, then one for each further reference). A
// reference without a definition stays text; a definition never referenced
// is left out. Heading ids, task list items, highlighted code, the contents
// and the summary are those of markdown.h.
//
// cmark-gfm 0.29.0.gfm.6 keeps the characters its inline extensions react to
// in tables of the process, which every parse changes at its start and end:
// two parses at once with strikethrough or autolinks lose them. Text that
// may hold either ("~", "@", "www.", a bare "://") is therefore parsed with
// them, one parse at a time; any other is parsed without them (it reads the
// same), on every thread at once, as md4c renders the posts without
// footnotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markdown.h"

namespace pavimero {

// Whether `markdown` may define a footnote: some line holds "[^", a label
// without white space and "]:". Only such text goes to cmark-gfm.
bool holdsFootnoteDefinition(std::string_view markdown);

// Renders `markdown` into `result` by cmark-gfm.
void renderWithFootnotes(std::string_view markdown, RenderedMarkdown& result);

// A heading of the contents: its level, id and plain text.
struct TocHeading {
  int level = 0;
  std::string id;
  std::string text;
};

// The contents of the h2 and h3 headings `headings`, as RenderedMarkdown::toc.
std::string contentsOf(const std::vector<TocHeading>& headings);

// `html` without the line feeds and spaces it ends with.
std::string trimmedEnd(std::string_view html);

// Appends `text` with &, <, > and " written as references, as md4c writes text.
void appendHtmlEscaped(std::string& out, std::string_view text);

// Whether the HTML block `html` is the summary's marker: <!--more--> alone.
bool isMoreMarker(std::string_view html);

}  // namespace pavimero
