// highlighting: the code of a fenced block highlighted in its language, by
// the plugin pavimero-highlight.so (KDE's KSyntaxHighlighting; see
// highlightPlugin.h), as spans whose classes begin with "hl-" and no inline
// style, so that one stylesheet themes every page.
//
// The plugin is loaded the first time a block names a language, from beside
// the program or from its libexec/pavimero/ folder, and kept for the rest of
// the process: its library and definitions are the same for every build, and
// a site without such a block never pays for loading them. The same code in
// the same language gives the same bytes, on every thread.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

// Appends `code` (UTF-8) highlighted as `language` to `out`, as the inside
// of a <code> element; returns false, appending nothing, when there is no
// highlighting for it: a language the library does not know, code that is
// not UTF-8, or no plugin installed.
bool appendHighlighted(std::string& out, std::string_view language, std::string_view code);

}  // namespace pavimero
