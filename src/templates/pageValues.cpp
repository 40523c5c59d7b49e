#include "pageValues.h"

#include <algorithm>

#include "hashing.h"
#include "siteUrls.h"

namespace pavimero {

namespace {

// The keys made of a prefix and an entry's keys, written into one text
// before any view is taken into it.
struct PrefixedKeys {
  struct Key {
    std::size_t at;
    std::size_t size;
    std::string_view value;
  };
  std::vector<Key> keys;

  // `prefix` + each key of `entry`, with its value, or with the empty text.
  void add(std::string& text, std::string_view prefix, DataEntry entry, bool values) {
    for (const DataField& f : entry) {
      keys.push_back(
          {text.size(), prefix.size() + f.key.size(), values ? f.value : std::string_view()});
      text.append(prefix);
      text.append(f.key);
    }
  }
};

}  // namespace

void makePageValues(DataEntry site, std::string_view outputPath, DataEntry entry, bool repeated,
                    const PageNeighbour& prev, const PageNeighbour& next, PageValues& out) {
  out.fields.clear();
  out.keyText.clear();
  out.url = siteUrlOf(outputPath);
  out.root = siteRootOf(outputPath);
  PrefixedKeys prefixed;
  prefixed.add(out.keyText, "page.", entry, true);
  // A neighbour's page's URL counts over a "url" key of its own; at an end
  // the page's own keys stand for its neighbour's, empty.
  if (repeated) {
    prefixed.add(out.keyText, "prev.", prev.present ? prev.entry : entry, prev.present);
    prefixed.add(out.keyText, "next.", next.present ? next.entry : entry, next.present);
  }
  out.fields.reserve(site.size() + 6 + prefixed.keys.size());
  out.fields.insert(out.fields.end(), site.begin(), site.end());
  out.fields.push_back({"page.url", out.url});
  out.fields.push_back({"page.root", out.root});
  out.fields.push_back({"url", out.url});
  out.fields.push_back({"root", out.root});
  if (repeated) {
    out.fields.push_back({"prev.url", prev.present ? prev.url : std::string_view()});
    out.fields.push_back({"next.url", next.present ? next.url : std::string_view()});
  }
  std::string_view text = out.keyText;
  for (const PrefixedKeys::Key& key : prefixed.keys) {
    out.fields.push_back({text.substr(key.at, key.size), key.value});
  }
  // Of a key given twice, the first counts: where the page is over an
  // entry's own key of that name.
  std::stable_sort(out.fields.begin(), out.fields.end(),
                   [](const DataField& a, const DataField& b) { return a.key < b.key; });
  out.fields.erase(
      std::unique(out.fields.begin(), out.fields.end(),
                  [](const DataField& a, const DataField& b) { return a.key == b.key; }),
      out.fields.end());
  std::string keys;
  for (const DataField& f : out.fields) {
    keys.append(f.key);
    keys += '\0';
  }
  out.keysStamp = std::max<std::uint64_t>(stableHash(keys), 1);
}

bool isPageValueName(std::string_view name) {
  return name == "url" || name == "root" || name.rfind("page.", 0) == 0 ||
         name.rfind("prev.", 0) == 0 || name.rfind("next.", 0) == 0;
}

}  // namespace pavimero
