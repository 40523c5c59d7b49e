// pageLinks: the links a page holds and the names its elements carry, read
// with an HTML5 parser (gumbo) as a browser reads them.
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
// that a #fragment can lead to. A page of any bytes reads; there is no
// failure.
#pragma once

#include <cstddef>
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

// What `html` links to and names.
PageLinks readPageLinks(std::string_view html);

// The candidates of a srcset value: each one's URL and where it begins in
// `value`.
std::vector<FoundLink> srcsetCandidates(std::string_view value);

}  // namespace pavimero
