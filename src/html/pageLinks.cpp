#include "pageLinks.h"

#include <cstring>

#include "htmlReader.h"
#include "text.h"

namespace pavimero {

namespace {

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && isHtmlSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isHtmlSpace(value.back())) value.remove_suffix(1);
  return value;
}

// What the attributes of an element of one name are to the links, worked
// out once for all of them.
struct TagRoles {
  std::string_view link;  // the attribute that is a link, or empty
  bool srcset = false;    // img and source: srcset
  bool poster = false;    // video: poster
  bool named = false;     // a: name is a name
  bool base = false;      // base: href is the base

  explicit TagRoles(std::string_view tag) {
    if (tag == "a" || tag == "area" || tag == "link") {
      link = "href";
    } else if (tag == "img" || tag == "script" || tag == "iframe" || tag == "audio" ||
               tag == "video" || tag == "source" || tag == "track" || tag == "embed") {
      link = "src";
    } else if (tag == "form") {
      link = "action";
    } else if (tag == "object") {
      link = "data";
    }
    srcset = tag == "img" || tag == "source";
    poster = tag == "video";
    named = tag == "a";
    base = tag == "base";
  }

  LinkRole of(std::string_view name) const {
    if ((!link.empty() && name == link) || (poster && name == "poster")) return LinkRole::url;
    if (srcset && name == "srcset") return LinkRole::srcset;
    if (name == "id" || (named && name == "name")) return LinkRole::name;
    if (base && name == "href") return LinkRole::base;
    return LinkRole::other;
  }
};

// The links and names of a page, as the reader tells its start tags.
class LinkCollector : public HtmlVisitor {
 public:
  explicit LinkCollector(PageLinks& out) : out_(out) {}

  void startTag(std::size_t /*at*/, std::string_view tag,
                std::span<const HtmlAttribute> attributes) override {
    if (attributes.empty()) return;
    TagRoles roles(tag);
    for (const HtmlAttribute& a : attributes) {
      LinkRole role = roles.of(a.name);
      if (role == LinkRole::other) continue;
      value(role, a.at, a.hasValue ? a.value : std::string_view(), htmlValue(a.value, scratch_));
    }
  }

 private:
  // The value `raw` written at `at`, read by the browser as `decoded`.
  void value(LinkRole role, std::size_t at, std::string_view raw, std::string_view decoded) {
    switch (role) {
      case LinkRole::url: {
        std::size_t skip = 0;
        while (skip < raw.size() && isHtmlSpace(raw[skip])) ++skip;
        out_.links.push_back({std::string(trimmed(decoded)), at + skip});
        break;
      }
      case LinkRole::srcset: {
        // Each candidate placed where its text begins; where character
        // references make the written text read otherwise, all at the
        // attribute's start.
        std::vector<FoundLink> read = srcsetCandidates(decoded);
        std::vector<FoundLink> written = srcsetCandidates(raw);
        std::size_t skip = 0;
        while (skip < raw.size() && isHtmlSpace(raw[skip])) ++skip;
        bool same = written.size() == read.size();
        for (std::size_t k = 0; k < read.size(); ++k) {
          out_.links.push_back({std::move(read[k].url), same ? at + written[k].at : at + skip});
        }
        break;
      }
      case LinkRole::name:
        out_.names.emplace_back(decoded);
        break;
      case LinkRole::base:
        // The first <base href> sets the base of every link of the page.
        if (!out_.hasBase) {
          out_.hasBase = true;
          out_.base = trimmed(decoded);
        }
        break;
      case LinkRole::other:
        break;
    }
  }

  PageLinks& out_;
  std::string scratch_;
};

}  // namespace

LinkRole attributeRole(std::string_view tag, std::string_view name) {
  return TagRoles(tag).of(name);
}

std::vector<FoundLink> srcsetCandidates(std::string_view value) {
  std::vector<FoundLink> out;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (isHtmlSpace(value[i]) || value[i] == ',')) ++i;
    if (i == value.size()) break;
    std::size_t begin = i;
    while (i < value.size() && !isHtmlSpace(value[i])) ++i;
    std::string_view url = value.substr(begin, i - begin);
    bool ended = false;
    while (!url.empty() && url.back() == ',') {
      url.remove_suffix(1);
      ended = true;
    }
    out.push_back({std::string(url), begin});
    if (ended) continue;
    // The descriptors, up to the comma that ends the candidate.
    int depth = 0;
    for (; i < value.size(); ++i) {
      if (value[i] == '(') ++depth;
      if (value[i] == ')' && depth > 0) --depth;
      if (value[i] == ',' && depth == 0) break;
    }
  }
  return out;
}

PageLinks readPageLinks(std::string_view html) {
  PageLinks out;
  LinkCollector collector(out);
  readHtml(html, collector);
  return out;
}

namespace {

// The reader the record was read by: a record of another reads anew.
constexpr std::string_view recordMark = "pavimero links 2\n";

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) { appendSized(out, text); }

// Reads what put and putText wrote, never past the end.
struct RecordReader {
  std::string_view rest;
  bool ok = true;

  template <typename T>
  T take() {
    T value{};
    if (rest.size() < sizeof value) {
      ok = false;
      return value;
    }
    std::memcpy(&value, rest.data(), sizeof value);
    rest.remove_prefix(sizeof value);
    return value;
  }

  std::string text() {
    std::string_view piece;
    ok = ok && takeSized(rest, piece);
    return ok ? std::string(piece) : std::string();
  }
};

}  // namespace

void appendSized(std::string& out, std::string_view piece) {
  auto size = static_cast<std::uint32_t>(piece.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(piece);
}

bool takeSized(std::string_view& rest, std::string_view& piece) {
  std::uint32_t size = 0;
  if (rest.size() < sizeof size) return false;
  std::memcpy(&size, rest.data(), sizeof size);
  if (rest.size() - sizeof size < size) return false;
  piece = rest.substr(sizeof size, size);
  rest.remove_prefix(sizeof size + size);
  return true;
}

std::string encodedPageLinks(const PageLinks& links, std::uint64_t hash, std::size_t size) {
  // Made at its size: a build keeps one for each page it parsed.
  std::size_t bytes = recordMark.size() + 8 + 8 + 1 + 4 + links.base.size() + 4 + 4;
  for (const FoundLink& link : links.links) bytes += 8 + 4 + link.url.size();
  for (const std::string& name : links.names) bytes += 4 + name.size();
  std::string out;
  out.reserve(bytes);
  out += recordMark;
  put(out, hash);
  put(out, static_cast<std::uint64_t>(size));
  put(out, static_cast<std::uint8_t>(links.hasBase ? 1 : 0));
  putText(out, links.base);
  put(out, static_cast<std::uint32_t>(links.links.size()));
  for (const FoundLink& link : links.links) {
    put(out, static_cast<std::uint64_t>(link.at));
    putText(out, link.url);
  }
  put(out, static_cast<std::uint32_t>(links.names.size()));
  for (const std::string& name : links.names) putText(out, name);
  return out;
}

bool decodePageLinks(std::string_view bytes, std::uint64_t hash, std::size_t size,
                     PageLinks& links) {
  if (bytes.substr(0, recordMark.size()) != recordMark) return false;
  RecordReader r{bytes.substr(recordMark.size())};
  if (r.take<std::uint64_t>() != hash || r.take<std::uint64_t>() != size || !r.ok) return false;
  PageLinks read;
  read.hasBase = r.take<std::uint8_t>() != 0;
  read.base = r.text();
  auto count = r.take<std::uint32_t>();
  for (std::uint32_t k = 0; r.ok && k < count; ++k) {
    auto at = r.take<std::uint64_t>();
    std::string url = r.text();
    if (at > size) r.ok = false;
    read.links.push_back({std::move(url), static_cast<std::size_t>(at)});
  }
  count = r.take<std::uint32_t>();
  for (std::uint32_t k = 0; r.ok && k < count; ++k) read.names.push_back(r.text());
  if (!r.ok || !r.rest.empty()) return false;
  links = std::move(read);
  return true;
}

}  // namespace pavimero
