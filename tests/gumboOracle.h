// gumboOracle: what the link check reads of a page, as gumbo, the HTML5
// parser the program read pages with before it had htmlReader, reads it:
// the oracle the reader is checked against by the table of tricky pages
// and the differential fuzz target.
//
// A reading is every value that matters to the links (a URL, a srcset, a
// name, a base), each with its place, its text as written and as read. The
// reader must read every value the oracle does, alike; it may read more
// only in a tag of which gumbo's tree has no element (a tag the tree
// builder leaves out: a table's part outside a table, a form in a form),
// and gumbo's formatting elements made again are one value. Gumbo places
// a bare value that begins with a reference somewhere after that reference,
// and keeps no written text of it. Pages the
// reader is not held to gumbo on are told apart: svg and math, which it
// follows only while their elements are closed in order; <frameset>,
// after which gumbo also drops what came before; <isindex>, which gumbo
// still makes a form of; and numeric references past 32 bits, which gumbo
// wraps around.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

struct OracleValue {
  int role = 0;        // a LinkRole
  std::size_t at = 0;  // of the value as written (of its name when it has none)
  std::string raw;
  std::string decoded;
  std::size_t tagAt = 0;  // where its tag begins
  bool bare = false;      // written without quotes
  bool operator==(const OracleValue&) const = default;
};

// The values of `html` as gumbo reads them, and where the tags of the
// elements of its tree begin.
std::vector<OracleValue> gumboValues(std::string_view html, std::vector<std::size_t>& tagsAt);

// The values of `html` as htmlReader reads them.
std::vector<OracleValue> readerValues(std::string_view html);

// Whether the reader is held to gumbo on `html` (see above).
bool heldToGumbo(std::string_view html);

// What differs between the reader's reading of `html` and gumbo's beyond
// what is allowed, one line each; empty when nothing does.
std::string differences(std::string_view html);

}  // namespace pavimero
