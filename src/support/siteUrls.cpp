/*
 * Builds a page's address and its way back to the root from the named parts of its path, so
 * "./a//b.html" counts as "a/b.html".
 */
#include "siteUrls.h"

#include <vector>

#include "paths.h"

namespace pavimero {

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
  // One step up for each folder: "posts/hello/index.html" has three parts and gives "../../".
  for (std::size_t k = 1; k < parts.size(); ++k) root += "../";
  return root;
}

}  // namespace pavimero
