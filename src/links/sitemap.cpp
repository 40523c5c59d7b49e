/*
 * Builds the sitemap's XML as strings and tells whether a page asks robots not to index it.
 * sitemapFiles cuts the page list into ranges, urlSet writes one range, and pageUrl makes each
 * address, which is percent-encoded before it is XML-escaped. asksNotToIndex is separate: it runs
 * the HTML reader over a page with a visitor that remembers whether a robots tag was met. Nothing
 * is kept between calls.
 */
#include "sitemap.h"

#include <algorithm>
#include <cctype>

#include "htmlReader.h"

namespace pavimero {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, so a byte above 127 has to pass through unsigned
  // char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string withSlash(std::string_view address) {
  std::string base(address);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

constexpr std::string_view xmlStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Writes pages[from] up to but not including pages[to]; `to` must not exceed pages.size().
std::string urlSet(std::string_view address, const std::vector<SitemapPage>& pages,
                   std::size_t from, std::size_t to) {
  std::string xml(xmlStart);
  xml += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (std::size_t i = from; i < to; ++i) {
    // Escaping matters for the address, which pageUrl copies as it is; an & in the path has
    // already become %26.
    xml += "  <url><loc>" + xmlEscaped(pageUrl(address, pages[i].path)) + "</loc><lastmod>" +
           pages[i].lastmod + "</lastmod></url>\n";
  }
  xml += "</urlset>\n";
  return xml;
}

}  // namespace

std::string pageUrl(std::string_view address, std::string_view path) {
  constexpr std::string_view index = "index.html";
  // "index.html" alone becomes the address itself and "blog/index.html" becomes "blog/", but
  // "myindex.html" stays whole, as no slash stands before the ending.
  if (path == index) {
    path = {};
  } else if (path.size() > index.size() && path.substr(path.size() - index.size()) == index &&
             path[path.size() - index.size() - 1] == '/') {
    path.remove_suffix(index.size());
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string url = withSlash(address);
  for (char c : path) {
    // Unsigned, so that both halves index digits from 0 to 15: the byte 0xC3 gives %C3.
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += c;
    } else {
      url += '%';
      url += digits[byte >> 4];
      url += digits[byte & 15];
    }
  }
  return url;
}

std::vector<std::pair<std::string, std::string>> sitemapFiles(std::string_view address,
                                                              const std::vector<SitemapPage>& pages,
                                                              std::size_t perFile) {
  // An empty list ends here too, as one urlset without entries.
  if (pages.size() <= perFile) return {{"sitemap.xml", urlSet(address, pages, 0, pages.size())}};
  std::vector<std::pair<std::string, std::string>> files;
  std::string index(xmlStart);
  index += "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  // With 120,000 pages and 50,000 a file, the ranges start at 0, 50,000 and 100,000, and min ends
  // the last at 120,000. perFile is the step, so it must be at least 1.
  for (std::size_t from = 0, n = 1; from < pages.size(); from += perFile, ++n) {
    std::string name = "sitemap-" + std::to_string(n) + ".xml";
    files.emplace_back(name, urlSet(address, pages, from, std::min(from + perFile, pages.size())));
    index += "  <sitemap><loc>" + xmlEscaped(withSlash(address) + name) + "</loc></sitemap>\n";
  }
  index += "</sitemapindex>\n";
  files.insert(files.begin(), {"sitemap.xml", index});
  return files;
}

namespace {

// Whether a page has a robots tag that holds noindex, as a browser reads
// it: a tag in a comment, a script or a style is none.
class RobotsTag : public HtmlVisitor {
 public:
  void startTag(std::size_t /*at*/, std::string_view name,
                std::span<const HtmlAttribute> attributes) override {
    if (name != "meta") return;
    bool robots = false;
    bool noindex = false;
    std::string scratch;
    for (const HtmlAttribute& a : attributes) {
      if (a.name == "name") robots = lowered(htmlValue(a.value, scratch)) == "robots";
      if (a.name == "content") {
        noindex = lowered(htmlValue(a.value, scratch)).find("noindex") != std::string::npos;
      }
    }
    // Judged after all attributes, as content may come before name; once set, a later tag does not
    // clear it.
    asks = asks || (robots && noindex);
  }

  bool asks = false;
};

}  // namespace

bool asksNotToIndex(std::string_view page) {
  RobotsTag tag;
  readHtml(page, tag);
  return tag.asks;
}

}  // namespace pavimero
