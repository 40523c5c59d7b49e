// highlightPlugin: what the highlighting plugin (pavimero-highlight.so, KDE's
// KSyntaxHighlighting) and the program that loads it agree on, in C, so that
// the program links neither Qt nor the library: a site without a fenced
// block that names a language never loads them.
//
// The plugin's highlighter is made once per process and may then be used
// on any number of threads at once; what it writes depends only on the
// language and the code.
#pragma once

#include <cstddef>

extern "C" {

// Where the plugin appends what it writes.
using PavimeroAppend = void (*)(const char* bytes, std::size_t size, void* out);

// The highlighter, made once; nullptr when the library cannot start.
using PavimeroHighlighterOpen = void* (*)();

// Appends `code` as the HTML of the inside of a <code> element: its text
// escaped, each run the language shows in a style of its own in a
// <span class="hl-STYLE"> (STYLE one of the theme's text styles in lower
// case: keyword, string, comment, ...). Returns 1 when it wrote, 0 when it
// knows no language `language` (or the code is not UTF-8), writing nothing.
using PavimeroHighlight = int (*)(void* highlighter, const char* language, std::size_t languageSize,
                                  const char* code, std::size_t codeSize, PavimeroAppend append,
                                  void* out);
}

namespace pavimero {

// The names the plugin exports its two functions by.
inline constexpr const char* highlighterOpenName = "pavimero_highlighter_open";
inline constexpr const char* highlightName = "pavimero_highlight";

// The plugin's file name, found beside the program or in its
// libexec/pavimero/ folder.
inline constexpr const char* highlightPluginName = "pavimero-highlight.so";

}  // namespace pavimero
