/*
 * Collects a page's links, anchor names and base address, and packs them into a byte record that
 * can be read back. readPageLinks lets gumbo parse the page into a ParseMemory, walks the tree
 * with Reader, then empties that memory in one go. Each link carries the byte offset in the page
 * where its text begins. encodedPageLinks and decodePageLinks must agree on the order and width of
 * every field, and the hash and size given to both decide whether a record still fits.
 */
#include "pageLinks.h"

#include <gumbo.h>

#include <cstring>
#include <memory>

namespace pavimero {

namespace {

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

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

struct Reader {
  const char* start;
  PageLinks& out;

  // Where the value of `a` begins in the page: after its quote, and after
  // the white space a browser trims.
  std::size_t rawStart(const GumboAttribute& a) const {
    std::string_view raw(a.original_value.data, a.original_value.length);
    if (a.original_value.data == nullptr) {
      return static_cast<std::size_t>(a.original_name.data - start);
    }
    // gumbo's original value includes the quotes, so for a quoted value with one leading space the
    // skip is 2.
    std::size_t skip = !raw.empty() && (raw.front() == '"' || raw.front() == '\'') ? 1 : 0;
    while (skip < raw.size() && isHtmlSpace(raw[skip])) ++skip;
    return static_cast<std::size_t>(a.original_value.data - start) + skip;
  }

  void addUrl(const GumboAttribute& a) {
    std::string_view value = a.value;
    while (!value.empty() && isHtmlSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isHtmlSpace(value.back())) value.remove_suffix(1);
    // The text is the decoded value, while the offset points into the page as written.
    out.links.push_back({std::string(value), rawStart(a)});
  }

  // Each candidate of a srcset, placed where its text begins; where
  // character references make the written text read otherwise, all at the
  // attribute's start.
  void addSrcset(const GumboAttribute& a) {
    // Read twice: the decoded value gives the URLs, the written text gives their offsets. For
    // "a.png 1x, b.png 2x" the candidates lie 0 and 10 bytes after the quote.
    std::vector<FoundLink> read = srcsetCandidates(a.value);
    std::size_t base = rawStart(a);
    std::string_view raw(a.original_value.data, a.original_value.length);
    std::size_t quote = !raw.empty() && (raw.front() == '"' || raw.front() == '\'') ? 1 : 0;
    if (quote == 1 && raw.size() >= 2) raw = raw.substr(1, raw.size() - 2);
    std::vector<FoundLink> written = srcsetCandidates(raw);
    std::size_t rawAt = static_cast<std::size_t>(a.original_value.data - start) + quote;
    // The counts differ when, say, a separating comma is written as a character reference;
    // written[k] could then lie past the end, so base is used instead.
    bool same = written.size() == read.size();
    for (std::size_t k = 0; k < read.size(); ++k) {
      std::size_t at = same ? rawAt + written[k].at : base;
      out.links.push_back({std::move(read[k].url), at});
    }
  }

  void element(const GumboElement& e) {
    const char* link = linkAttribute(e.tag);
    bool srcset = e.tag == GUMBO_TAG_IMG || e.tag == GUMBO_TAG_SOURCE;
    for (unsigned k = 0; k < e.attributes.length; ++k) {
      const auto& a = *static_cast<const GumboAttribute*>(e.attributes.data[k]);
      std::string_view name = a.name;
      if (link != nullptr && name == link) {
        addUrl(a);
      } else if (srcset && name == "srcset") {
        addSrcset(a);
      } else if (e.tag == GUMBO_TAG_VIDEO && name == "poster") {
        addUrl(a);
      }
      // An anchor with both id and name adds two entries, even when they are equal.
      if (name == "id" || (e.tag == GUMBO_TAG_A && name == "name")) out.names.emplace_back(a.value);
      // The first <base href> sets the base of every link of the page.
      if (e.tag == GUMBO_TAG_BASE && name == "href" && !out.hasBase) {
        // Set even for an empty href, so that a later base element cannot take its place.
        out.hasBase = true;
        std::string_view value = a.value;
        while (!value.empty() && isHtmlSpace(value.front())) value.remove_prefix(1);
        while (!value.empty() && isHtmlSpace(value.back())) value.remove_suffix(1);
        out.base = value;
      }
    }
  }

  // The tree in document order, without recursion: a page may nest deeply.
  void tree(const GumboNode* root) {
    // Each entry holds a node and the index of its next child to visit. The root is handled here
    // because the loop only calls element() on children.
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
    element(root->v.element);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const GumboVector& children = node->v.element.children;
      if (next == children.length) {
        stack.pop_back();
        continue;
      }
      // The index moves on before emplace_back below, which may move the stack's storage and leave
      // `node` and `next` dangling; neither may be used after it.
      const auto* child = static_cast<const GumboNode*>(children.data[next++]);
      if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
        element(child->v.element);
        stack.emplace_back(child, 0);
      }
    }
  }
};

}  // namespace

// A URL runs to the next white space, so a comma inside it stays: "a,b.png 1x" gives "a,b.png". It
// never starts with a comma, so stripping commas from its end cannot empty it.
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
    // A comma at the URL's end closes the candidate without descriptors: in "a.png, b.png 2x" the
    // second URL starts at 7.
    if (ended) continue;
    // The descriptors, up to the comma that ends the candidate.
    int depth = 0;
    // Commas within parentheses do not end a candidate. The loop stops on the closing comma, and
    // the outer loop skips it.
    for (; i < value.size(); ++i) {
      if (value[i] == '(') ++depth;
      if (value[i] == ')' && depth > 0) --depth;
      if (value[i] == ',' && depth == 0) break;
    }
  }
  return out;
}

void* ParseMemory::take(std::size_t size) {
  // Rounded up to a multiple of 16, so 20 becomes 32 and the next piece in the block stays
  // aligned.
  size = (size + 15) & ~std::size_t{15};
  // Large pieces get their own allocation. The others are at most a quarter of a block, so they
  // always fit a fresh one and leave less than a quarter unused at the end of the old.
  if (size > blockSize / 4) {
    large_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    return large_.back().get();
  }
  if (offset_ + size > blockSize) {
    // Blocks kept by an earlier clear() are used again before a new one is allocated.
    if (used_ == blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
    ++used_;
    offset_ = 0;
  }
  void* piece = blocks_[used_ - 1].get() + offset_;
  offset_ += size;
  return piece;
}

// Ends the life of every piece handed out. The large ones are freed, while the blocks stay for the
// next page.
void ParseMemory::clear() {
  large_.clear();
  used_ = 0;
  // A full offset makes the next take() open the first block; with used_ at 0 there is no current
  // block to index.
  offset_ = blockSize;
}

PageLinks readPageLinks(std::string_view html, ParseMemory& memory) {
  PageLinks out;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are not looked at
  options.userdata = &memory;
  options.allocator = [](void* m, std::size_t size) {
    return static_cast<ParseMemory*>(m)->take(size);
  };
  // Freeing single pieces does nothing, since clear() drops the whole tree at once.
  options.deallocator = [](void*, void*) {};
  GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
  if (parsed != nullptr && parsed->root != nullptr) Reader{html.data(), out}.tree(parsed->root);
  // Only after the walk, as the nodes and attribute values lie in this memory. The caller must
  // hold nothing else taken from it.
  memory.clear();
  return out;
}

namespace {

// A record that starts otherwise is refused, so a change of layout needs a new mark.
constexpr std::string_view recordMark = "pavimero links 1\n";

template <typename T>
void put(std::string& out, T value) {
  // The bytes keep the machine's own order, so a record suits only machines that share it.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads what put and putText wrote, never past the end.
struct RecordReader {
  std::string_view rest;
  bool ok = true;

  // On too few bytes it returns zero and clears ok, which is never set again, so callers may check
  // once after several reads.
  template <typename T>
  T take() {
    T value{};
    if (rest.size() < sizeof value) {
      ok = false;
      return value;
    }
    // Copied rather than cast, as a field after a text may start at any address.
    std::memcpy(&value, rest.data(), sizeof value);
    rest.remove_prefix(sizeof value);
    return value;
  }

  std::string text() {
    auto size = take<std::uint32_t>();
    if (!ok || rest.size() < size) {
      ok = false;
      return {};
    }
    std::string out(rest.substr(0, size));
    rest.remove_prefix(size);
    return out;
  }
};

}  // namespace

std::string encodedPageLinks(const PageLinks& links, std::uint64_t hash, std::size_t size) {
  std::string out(recordMark);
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

// Leaves `links` untouched unless the whole record is good.
bool decodePageLinks(std::string_view bytes, std::uint64_t hash, std::size_t size,
                     PageLinks& links) {
  if (bytes.substr(0, recordMark.size()) != recordMark) return false;
  RecordReader r{bytes.substr(recordMark.size())};
  if (r.take<std::uint64_t>() != hash || r.take<std::uint64_t>() != size || !r.ok) return false;
  PageLinks read;
  read.hasBase = r.take<std::uint8_t>() != 0;
  read.base = r.text();
  auto count = r.take<std::uint32_t>();
  // The count comes from the record and is not used to reserve space; a count too high ends once
  // the bytes run out.
  for (std::uint32_t k = 0; r.ok && k < count; ++k) {
    auto at = r.take<std::uint64_t>();
    std::string url = r.text();
    // An offset may equal the size but not pass it.
    if (at > size) r.ok = false;
    read.links.push_back({std::move(url), static_cast<std::size_t>(at)});
  }
  count = r.take<std::uint32_t>();
  for (std::uint32_t k = 0; r.ok && k < count; ++k) read.names.push_back(r.text());
  // Bytes left over also refuse the record.
  if (!r.ok || !r.rest.empty()) return false;
  links = std::move(read);
  return true;
}

PageLinks readPageLinks(std::string_view html) {
  // Allocates afresh for each call; for many pages, passing one ParseMemory reuses its blocks.
  ParseMemory memory;
  return readPageLinks(html, memory);
}

}  // namespace pavimero
