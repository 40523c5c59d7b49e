// pageValues: what every template of a page may use of the page it stands
// in, beside the site values.
//
// A page knows `url` (its URL from the site root) and `root` (the way back
// to the site root), siteUrls.h; a repeated page knows besides its
// neighbours in its record's order: `prev.KEY` and `next.KEY` their keys,
// `prev.url` and `next.url` their pages' URLs, the empty text at the ends
// (where each key of the page's own entry is the empty text too, so a
// template fills alike in both editions). `page.KEY` is a key of the page
// itself: the repeated page's entry, or its `url` and `root`. `page.url`,
// `page.root`, `prev.url` and `next.url` are always where the pages are,
// whatever keys the entries have; `{{url}}` and `{{root}}` are an entry's
// own keys where it has them, as an entry's key counts over a site value.
//
// These values fill a placeholder where the entry being filled lacks the
// key, as site values do, so an included navigation filled per item of a
// data file still reaches the page it stands in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"

namespace pavimero {

// A repeated page's neighbour, or none.
struct PageNeighbour {
  bool present = false;
  DataEntry entry;
  std::string_view url;  // its page's URL from the site root, kept by the caller
};

// The values of one page, the site values among them, in key order.
struct PageValues {
  std::string url;      // the page's, from the site root
  std::string root;     // the way back to the site root
  std::string keyText;  // the keys made for the page, one after another
  std::vector<DataField> fields;
  // Its keys, in order, as a number never 0: pages of the same keys share
  // their fill plans (FillExtras::siteStamp).
  std::uint64_t keysStamp = 1;
};

// The values of the page at `outputPath` (relative to the output folder)
// filled from `entry`, with the site values `site`; they point into `out`,
// `site`, `entry` and the neighbours, and live as long as all of them. A repeated page gives its
// neighbours; a page of `files` gives none (`repeated` false).
void makePageValues(DataEntry site, std::string_view outputPath, DataEntry entry, bool repeated,
                    const PageNeighbour& prev, const PageNeighbour& next, PageValues& out);

// Whether the placeholder name `name` is filled from what the build says of
// the page it stands in, which differs from page to page, so that no check
// of a template's placeholders can tell it is missing.
bool isPageValueName(std::string_view name);

}  // namespace pavimero
