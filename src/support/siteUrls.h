// siteUrls: where a page of the output folder is, as a link from the site
// root and as the way back to it.
//
// A page is named by its path below the output folder ("posts/hello/
// index.html"). Its URL from the site root ends a folder's index.html at the
// folder ("/" for the top index.html, "/posts/hello/" for posts/hello/
// index.html) and is the path itself otherwise ("/about.html"), as servers
// give a folder's index. The way back is one "../" per folder the page is
// in, the empty text at the top, so a link written after it reaches the
// same file at any depth, from a server or from file://. Empty parts and
// "." parts of a path count for nothing.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

// The URL from the site root of the page at `outputPath`, relative to the
// output folder.
std::string siteUrlOf(std::string_view outputPath);

// The relative path from the page at `outputPath` back to the site root:
// "../" per folder it is in.
std::string siteRootOf(std::string_view outputPath);

}  // namespace pavimero
