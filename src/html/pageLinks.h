// pageLinks: the links a page holds and the names its elements carry, read
// as a browser reads them (htmlReader).
//
// A link is the URL of an attribute that makes the browser fetch or go to
// another address: href of a, area and link; src of img, script, iframe,
// audio, video, source, track and embed; each candidate of srcset of img and
// source; poster of video; action of form; data of object. Its text is the
// attribute's value as the browser sees it (character references decoded,
// white space around it trimmed), and `at` is where it begins in the page's
// bytes, so a message can show it. The content of <template> is read like
// any other markup; text of <script>, <style> and <textarea>, and comments,
// are text and hold no links. Names are every id, and the name of every a,
// that a #fragment can lead to. A page of any bytes reads, in time linear
// in them; there is no failure. What was read can be kept as bytes beside
// the page, and is read back only for a page of the same size and hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

struct FoundLink {
  std::string url;
  std::size_t at = 0;  // the offset in the page of the URL's first byte
};

struct PageLinks {
  std::vector<FoundLink> links;  // in the order of the page
  std::vector<std::string> names;
  bool hasBase = false;  // the page has a <base href>
  std::string base;      // its value, trimmed
};

// What an attribute's value is to the links: the URL of a link, a srcset,
// a name a fragment can lead to, a <base href>, or nothing.
enum class LinkRole { other, url, srcset, name, base };

// What the attribute `name` of an element named `tag` (both in lower case)
// is to the links.
LinkRole attributeRole(std::string_view tag, std::string_view name);

// What `html` links to and names.
PageLinks readPageLinks(std::string_view html);

// `piece` after its size, as records are written; and the first such piece
// of `rest` taken off it, false when `rest` does not begin with a whole one.
void appendSized(std::string& out, std::string_view piece);
bool takeSized(std::string_view& rest, std::string_view& piece);

// `links`, read from a page of `size` bytes whose hash is `hash`, as bytes
// to keep beside the page; and those bytes read back, when they are whole
// and were made from a page of that size and hash (else false).
std::string encodedPageLinks(const PageLinks& links, std::uint64_t hash, std::size_t size);
bool decodePageLinks(std::string_view bytes, std::uint64_t hash, std::size_t size,
                     PageLinks& links);

// The candidates of a srcset value: each one's URL and where it begins in
// `value`.
std::vector<FoundLink> srcsetCandidates(std::string_view value);

}  // namespace pavimero
