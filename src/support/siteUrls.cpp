#include "siteUrls.h"

#include <vector>

namespace pavimero {

namespace {

// The parts of `path` that name something: neither empty nor ".".
std::vector<std::string_view> namedParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back(part);
    from = slash + 1;
  }
  return parts;
}

}  // namespace

std::string siteUrlOf(std::string_view outputPath) {
  std::vector<std::string_view> parts = namedParts(outputPath);
  bool index = !parts.empty() && parts.back() == "index.html";
  if (index) parts.pop_back();
  std::string url = "/";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    url.append(parts[k]);
    if (k + 1 < parts.size() || index) url += '/';
  }
  return url;
}

std::string siteRootOf(std::string_view outputPath) {
  std::vector<std::string_view> parts = namedParts(outputPath);
  std::string root;
  for (std::size_t k = 1; k < parts.size(); ++k) root += "../";
  return root;
}

}  // namespace pavimero
