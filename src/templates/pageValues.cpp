#include "pageValues.h"

#include <algorithm>

#include "siteUrls.h"

namespace pavimero {

namespace {

// `text`, kept for as long as the page's values are.
std::string_view kept(PageValues& out, std::string text) {
  out.texts.push_back(std::move(text));
  return out.texts.back();
}

// `prefix` + each key of `entry`, with its value, or with the empty text.
void addPrefixed(PageValues& out, std::string_view prefix, DataEntry entry, bool values) {
  for (const DataField& f : entry) {
    std::string key(prefix);
    key.append(f.key);
    out.fields.push_back({kept(out, std::move(key)), values ? f.value : std::string_view()});
  }
}

void addNeighbour(PageValues& out, std::string_view prefix, DataEntry own,
                  const PageNeighbour& neighbour) {
  std::string urlKey(prefix);
  urlKey += "url";
  // Its page's URL counts over a "url" key of its own.
  out.fields.push_back({kept(out, std::move(urlKey)), neighbour.present
                                                          ? kept(out, std::string(neighbour.url))
                                                          : std::string_view()});
  addPrefixed(out, prefix, neighbour.present ? neighbour.entry : own, neighbour.present);
}

}  // namespace

void makePageValues(DataEntry site, std::string_view outputPath, DataEntry entry, bool repeated,
                    const PageNeighbour& prev, const PageNeighbour& next, PageValues& out) {
  out.texts.clear();
  out.fields.clear();
  out.fields.reserve(site.size() + 4 + entry.size() * 3);
  out.fields.insert(out.fields.end(), site.begin(), site.end());
  std::string_view url = kept(out, siteUrlOf(outputPath));
  std::string_view root = kept(out, siteRootOf(outputPath));
  out.fields.push_back({"page.url", url});
  out.fields.push_back({"page.root", root});
  addPrefixed(out, "page.", entry, true);
  out.fields.push_back({"url", url});
  out.fields.push_back({"root", root});
  if (repeated) {
    addNeighbour(out, "prev.", entry, prev);
    addNeighbour(out, "next.", entry, next);
  }
  // Of a key given twice, the first counts: where the page is over an
  // entry's own key of that name.
  std::stable_sort(out.fields.begin(), out.fields.end(),
                   [](const DataField& a, const DataField& b) { return a.key < b.key; });
  out.fields.erase(
      std::unique(out.fields.begin(), out.fields.end(),
                  [](const DataField& a, const DataField& b) { return a.key == b.key; }),
      out.fields.end());
}

bool isPageValueName(std::string_view name) {
  return name == "url" || name == "root" || name.rfind("page.", 0) == 0 ||
         name.rfind("prev.", 0) == 0 || name.rfind("next.", 0) == 0;
}

}  // namespace pavimero
