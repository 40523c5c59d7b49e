#include "sitemap.h"

#include <algorithm>
#include <cctype>

namespace pavimero {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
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

std::string urlSet(std::string_view address, const std::vector<SitemapPage>& pages,
                   std::size_t from, std::size_t to) {
  std::string xml(xmlStart);
  xml += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (std::size_t i = from; i < to; ++i) {
    xml += "  <url><loc>" + xmlEscaped(pageUrl(address, pages[i].path)) + "</loc><lastmod>" +
           pages[i].lastmod + "</lastmod></url>\n";
  }
  xml += "</urlset>\n";
  return xml;
}

}  // namespace

std::string pageUrl(std::string_view address, std::string_view path) {
  constexpr std::string_view index = "index.html";
  if (path == index) {
    path = {};
  } else if (path.size() > index.size() && path.substr(path.size() - index.size()) == index &&
             path[path.size() - index.size() - 1] == '/') {
    path.remove_suffix(index.size());
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string url = withSlash(address);
  for (char c : path) {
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
  if (pages.size() <= perFile) return {{"sitemap.xml", urlSet(address, pages, 0, pages.size())}};
  std::vector<std::pair<std::string, std::string>> files;
  std::string index(xmlStart);
  index += "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (std::size_t from = 0, n = 1; from < pages.size(); from += perFile, ++n) {
    std::string name = "sitemap-" + std::to_string(n) + ".xml";
    files.emplace_back(name, urlSet(address, pages, from, std::min(from + perFile, pages.size())));
    index += "  <sitemap><loc>" + xmlEscaped(withSlash(address) + name) + "</loc></sitemap>\n";
  }
  index += "</sitemapindex>\n";
  files.insert(files.begin(), {"sitemap.xml", index});
  return files;
}

bool asksNotToIndex(std::string_view page) {
  std::string low = lowered(page);
  for (std::size_t at = low.find("<meta"); at != std::string::npos;
       at = low.find("<meta", at + 5)) {
    std::size_t end = low.find('>', at);
    std::string_view tag =
        std::string_view(low).substr(at, end == std::string::npos ? end : end - at);
    bool robots = tag.find("name=\"robots\"") != std::string_view::npos ||
                  tag.find("name='robots'") != std::string_view::npos ||
                  tag.find("name=robots") != std::string_view::npos;
    if (robots && tag.find("noindex") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace pavimero
