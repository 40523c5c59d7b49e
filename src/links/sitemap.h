// sitemap: the sitemap of a site that names its address ("baseUrl"), as
// sitemaps.org 0.9 describes it: each page of the build, in path byte order,
// at its URL below the address, with the day its file last changed. More
// than 50,000 pages are split into sitemap-1.xml, sitemap-2.xml, ... with
// sitemap.xml as their index. Pure text in, text out; never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pavimero {

// One page: its path below webOutput/ ("blog/index.html") and its lastmod
// ("2026-12-20").
struct SitemapPage {
  std::string path;
  std::string lastmod;
};

// The URL of the page at `path` below `address`: its bytes percent-encoded
// (RFC 3986), "index.html" named by its folder; `address` given a '/' at
// its end when it has none.
std::string pageUrl(std::string_view address, std::string_view path);

// The files of the sitemap of `pages` (sorted by path), by name below
// webOutput/: "sitemap.xml" alone, or the index and its parts.
std::vector<std::pair<std::string, std::string>> sitemapFiles(std::string_view address,
                                                              const std::vector<SitemapPage>& pages,
                                                              std::size_t perFile = 50000);

// Whether the head of an HTML page (its first bytes will do) has a
// <meta name="robots"> whose content holds "noindex", in any case, as a
// browser reads the page (htmlReader): a tag in a comment, a <script> or a
// <style> is text.
bool asksNotToIndex(std::string_view page);

}  // namespace pavimero
