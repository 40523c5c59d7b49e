#include "siteUrls.h"

namespace pavimero {

std::string siteUrlOf(std::string_view name) {
  constexpr std::string_view index = "index.html";
  if (name == index) return "/";
  if (name.ends_with(index) && name[name.size() - index.size() - 1] == '/') {
    name.remove_suffix(index.size());
  }
  return "/" + std::string(name);
}

}  // namespace pavimero
