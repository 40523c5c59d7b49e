// Pages made from one shape read through its probe as the parser reads them:
// the input is a template, its parts parted by \x02 (a part of \x01 alone is
// a fill), then \x03 and the fills, parted by \x02. Three pages are made,
// each taking the fills in turn from another place, then three pages each of
// a file of its own; a page read through the probe that differs from the
// parser's reading aborts. The input is also read as a record of links,
// which never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pageLinks.h"
#include "pageShapes.h"

namespace pavimero {

namespace {

std::vector<std::string_view> parted(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(by, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool same(const PageLinks& a, const PageLinks& b) {
  if (a.hasBase != b.hasBase || a.base != b.base || a.names != b.names ||
      a.links.size() != b.links.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.links.size(); ++k) {
    if (a.links[k].url != b.links[k].url || a.links[k].at != b.links[k].at) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  PageLinks decoded;
  (void)decodePageLinks(text, 0, size, decoded);

  std::size_t split = text.find('\x03');
  std::vector<std::string_view> parts = parted(text.substr(0, split), '\x02');
  std::vector<std::string_view> fills = split == std::string_view::npos
                                            ? std::vector<std::string_view>{"x"}
                                            : parted(text.substr(split + 1), '\x02');
  if (parts.size() > 64) return 0;
  TemplateFile file;
  file.id = 1;
  ShapeMemo memo;
  for (std::size_t page = 0; page < 6; ++page) {
    // Pages 3 to 5 are pages of files: each made from a file of its own,
    // its first part one of the fills, freed after the page as the build
    // frees it, so the next may be made where it was.
    auto own = std::make_unique<TemplateFile>();
    own->id = 2 + page;
    bool ofItsOwn = page >= 3;
    std::string bytes;
    std::vector<TextOrigin> origins;
    std::size_t next = page;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      TextOrigin o;
      o.outAt = bytes.size();
      if (ofItsOwn && k == 0) {
        o.file = own.get();
        bytes += fills[page % fills.size()];
      } else if (parts[k] == "\x01") {
        o.variable = true;
        bytes += fills[next++ % fills.size()];
      } else {
        o.file = ofItsOwn ? own.get() : &file;
        o.fileAt = k * 100000;
        bytes += parts[k];
      }
      origins.push_back(o);
    }
    PageLinks fromShape;
    if (memo.linksOf(bytes, origins, fromShape) && !same(fromShape, readPageLinks(bytes))) {
      std::abort();
    }
  }
  return 0;
}

}  // namespace pavimero
