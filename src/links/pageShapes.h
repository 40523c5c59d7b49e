// pageShapes: the links of many pages made from the same text, read by the
// HTML parser once for all of them.
//
// Pages made from one template differ only in the pieces their entries
// fill. A page's shape is the sequence of its pieces (TextOrigin): the
// template text of each fixed piece, and where each filled piece stands.
// The second time a shape is seen, a probe of it (its fixed pieces, each
// filled piece replaced by a marker of letters) is parsed with pageLinks,
// and the probe tells, for each filled piece, what it stands in: text,
// <script> text, a comment, or an attribute's value, quoted or not. A
// filled piece that stands anywhere else (in a tag's name, in an attribute
// name, after "<" or "&" of the text before it, in CDATA), an attribute
// holding a marker and a character reference, a <frameset> or math's
// <annotation-xml> (whose encoding decides how its content reads) make the
// shape one that is always parsed. A page of a usable shape whose filled
// pieces hold nothing that could be markup where they stand ("<", "&", no
// control bytes, valid UTF-8; and no quote in an attribute, no white space,
// "=", ">" or "`" in an unquoted one, no "-", "!" or ">" in a comment or a
// script) reads exactly as its probe, its pieces put back: its links are
// the probe's, moved and filled. Any other page is parsed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pageLinks.h"
#include "templating.h"

namespace pavimero {

class ShapeMemo {
 public:
  // Sets `links` to those of `page`, whose pieces are `origins`, as
  // readPageLinks gives them, when a probe of its shape can tell them;
  // false when the page is to be parsed.
  bool linksOf(std::string_view page, std::span<const TextOrigin> origins, PageLinks& links);

  // How many pages were read from a probe, for the tests.
  std::size_t fromProbes() const { return fromProbes_; }

  struct Probe;  // in the source

 private:
  struct Piece {
    std::uint64_t file;  // the TemplateFile's id; 0: a filled piece
    std::size_t fileAt;
    std::size_t size;  // of a fixed piece
    bool operator==(const Piece&) const = default;
  };
  struct Shape {
    std::vector<Piece> pieces;
    std::size_t seen = 0;
    std::shared_ptr<const Probe> probe;  // from the second page on; null when unusable
  };

  std::unordered_map<std::uint64_t, std::vector<Shape>> shapes_;
  std::size_t count_ = 0;
  std::size_t fromProbes_ = 0;
  std::vector<Piece> scratch_;
  std::vector<std::size_t> starts_;
};

}  // namespace pavimero
