#include "pageLinks.h"

#include <gumbo.h>

#include <cstring>
#include <memory>

#include "text.h"

namespace pavimero {

namespace {

// Which attribute of an element of `tag` is a link, or nullptr; srcset is
// read apart.
const char* linkAttribute(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_LINK:
      return "href";
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_EMBED:
      return "src";
    case GUMBO_TAG_FORM:
      return "action";
    case GUMBO_TAG_OBJECT:
      return "data";
    default:
      return nullptr;
  }
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && isHtmlSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isHtmlSpace(value.back())) value.remove_suffix(1);
  return value;
}

struct Walker {
  const char* start;
  PageVisitor& visitor;

  std::size_t offsetOf(const char* p) const { return static_cast<std::size_t>(p - start); }

  void element(const GumboElement& e) {
    const char* link = linkAttribute(e.tag);
    bool srcset = e.tag == GUMBO_TAG_IMG || e.tag == GUMBO_TAG_SOURCE;
    for (unsigned k = 0; k < e.attributes.length; ++k) {
      const auto& a = *static_cast<const GumboAttribute*>(e.attributes.data[k]);
      std::string_view name = a.name;
      using Role = PageVisitor::Role;
      Role role = Role::other;
      if ((link != nullptr && name == link) || (e.tag == GUMBO_TAG_VIDEO && name == "poster")) {
        role = Role::url;
      } else if (srcset && name == "srcset") {
        role = Role::srcset;
      } else if (name == "id" || (e.tag == GUMBO_TAG_A && name == "name")) {
        role = Role::name;
      } else if (e.tag == GUMBO_TAG_BASE && name == "href") {
        role = Role::base;
      }
      std::string_view raw(a.original_value.data, a.original_value.length);
      // Without a value, gumbo points its written value at its name.
      if (a.original_value.data == nullptr || a.original_value.data == a.original_name.data) {
        visitor.value(role, offsetOf(a.original_name.data), {}, false, a.value);
        continue;
      }
      bool quoted = !raw.empty() && (raw.front() == '"' || raw.front() == '\'');
      if (quoted) raw = raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
      visitor.value(role, offsetOf(raw.data()), raw, quoted, a.value);
    }
  }

  void text(const GumboNode& node, const GumboNode& parent) {
    const GumboText& t = node.v.text;
    if (t.original_text.data == nullptr) return;
    using Text = PageVisitor::Text;
    Text kind = Text::data;
    if (node.type == GUMBO_NODE_COMMENT) kind = Text::comment;
    if (node.type == GUMBO_NODE_CDATA) kind = Text::cdata;
    if (kind == Text::data && parent.type == GUMBO_NODE_ELEMENT &&
        parent.v.element.tag == GUMBO_TAG_SCRIPT) {
      kind = Text::script;
    }
    visitor.text(offsetOf(t.original_text.data), t.original_text.length, kind,
                 t.text != nullptr ? std::string_view(t.text) : std::string_view());
  }

  // The tree in document order, without recursion: a page may nest deeply.
  void tree(const GumboNode* document) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{document, 0}};
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const GumboVector& children =
          node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
      if (next == children.length) {
        stack.pop_back();
        continue;
      }
      const GumboNode* parent = node;
      const auto* child = static_cast<const GumboNode*>(children.data[next++]);
      if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
        element(child->v.element);
        stack.emplace_back(child, 0);
      } else {
        text(*child, *parent);
      }
    }
  }
};

// The links and names of a page, as a visitor of its parse.
class LinkCollector : public PageVisitor {
 public:
  explicit LinkCollector(PageLinks& out) : out_(out) {}

  void value(Role role, std::size_t at, std::string_view raw, bool /*quoted*/,
             std::string_view decoded) override {
    switch (role) {
      case Role::url: {
        std::size_t skip = 0;
        while (skip < raw.size() && isHtmlSpace(raw[skip])) ++skip;
        out_.links.push_back({std::string(trimmed(decoded)), at + skip});
        break;
      }
      case Role::srcset: {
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
      case Role::name:
        out_.names.emplace_back(decoded);
        break;
      case Role::base:
        // The first <base href> sets the base of every link of the page.
        if (!out_.hasBase) {
          out_.hasBase = true;
          out_.base = trimmed(decoded);
        }
        break;
      case Role::other:
        break;
    }
  }

 private:
  PageLinks& out_;
};

}  // namespace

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

void* ParseMemory::take(std::size_t size) {
  size = (size + 15) & ~std::size_t{15};
  if (size > blockSize / 4) {
    large_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    return large_.back().get();
  }
  if (offset_ + size > blockSize) {
    if (used_ == blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
    ++used_;
    offset_ = 0;
  }
  void* piece = blocks_[used_ - 1].get() + offset_;
  offset_ += size;
  return piece;
}

void ParseMemory::clear() {
  large_.clear();
  used_ = 0;
  offset_ = blockSize;
}

void walkPage(std::string_view html, ParseMemory& memory, PageVisitor& visitor) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are not looked at
  options.userdata = &memory;
  options.allocator = [](void* m, std::size_t size) {
    return static_cast<ParseMemory*>(m)->take(size);
  };
  options.deallocator = [](void*, void*) {};
  GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
  if (parsed != nullptr && parsed->document != nullptr) {
    Walker{html.data(), visitor}.tree(parsed->document);
  }
  memory.clear();
}

PageLinks readPageLinks(std::string_view html, ParseMemory& memory) {
  PageLinks out;
  LinkCollector collector(out);
  walkPage(html, memory, collector);
  return out;
}

void collectValue(PageLinks& links, PageVisitor::Role role, std::size_t at, std::string_view raw,
                  bool quoted, std::string_view decoded) {
  LinkCollector(links).value(role, at, raw, quoted, decoded);
}

namespace {

constexpr std::string_view recordMark = "pavimero links 1\n";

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

PageLinks readPageLinks(std::string_view html) {
  ParseMemory memory;
  return readPageLinks(html, memory);
}

}  // namespace pavimero
