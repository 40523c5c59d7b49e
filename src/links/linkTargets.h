// linkTargets: where an internal link of a page of the output leads.
//
// A backslash before a URL's query is a slash, as browsers read URLs over
// http. A URL is internal when it has no scheme and does not begin with "//"
// (mailto:, tel:, data:, javascript: and https: links are not). Its query
// is dropped, its percent-escapes decoded, its "." and ".." segments
// worked out as a browser does (never above the top of the output folder),
// and it is resolved against the page, or against the page's <base href>.
// A path ending in "/" names a folder. Nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>

#include "pageLinks.h"

namespace pavimero {

// Where `url` leads, relative to the output folder.
struct LinkTarget {
  std::string path;  // ends in "/" for a folder ("" is the top)
  bool hasFragment = false;
  std::string fragment;  // as written, escapes and all
};

// Where the relative links of `page` (relative to the output folder) lead
// from, as its <base href> says: a path relative to the output folder; false
// when the base leads out of the site, so that no link of the page is
// internal.
bool linkBase(const PageLinks& links, std::string_view page, std::string& base);

// The target of `url` against `base` (linkBase); false when it is not
// internal.
bool internalTarget(std::string_view url, std::string_view base, LinkTarget& target);

// The folder part of `path`, its last "/" included ("" for none).
std::string_view folderOf(std::string_view path);

// `path` with its "." and ".." segments worked out, never above the top; a
// folder keeps its trailing "/".
std::string withoutDots(std::string_view path);

}  // namespace pavimero
