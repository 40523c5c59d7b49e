// substitution: filling templates from data entries by plain text
// replacement.
//
// A template is scanned once from the left. At each "{{" that starts the
// placeholder "{{" + key + "}}" of one of the entry's keys, the placeholder is
// replaced by the key's value and the scan goes on after it, so inserted
// values are never scanned again for placeholders. Where placeholders of two
// keys start at the same place (a key holding "}}"), the longer one wins.
// Where no key of the entry fits, a site value does ("{{site.title}}"), so
// an entry's own key of a site value's name wins. Then filters: where no
// key's placeholder starts at a "{{", "{{" + key + "|html}}" is the key's
// value with &, <, >, " and ' written as HTML character references, so that
// data from outside can go into text and quoted attributes safely,
// "{{" + key + "|markdown}}" the value rendered from Markdown to HTML,
// "{{" + key + "|toc}}" the contents of its headings (markdown.h), and any
// other chain of filters (filters.h) after the longest key before a "|" the
// value through them, from the left. Placeholders of keys the entry lacks
// stay as they are, unless a filter gives them a value (default), and so do
// those whose filters are malformed. The result does not depend on the order
// in which a data file lists an entry's keys.
//
// "[[i]]" (the entry's position in its list, from 0), "[[n]]" (from 1) and
// "[[count]]" (the entries in the list) are filled in the same pass where a
// template is prepared with marks (edition 2), or replaced in each filled
// copy, values included (edition 1's tags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"
#include "diagnostics.h"
#include "errors.h"
#include "filters.h"
#include "textOut.h"

namespace pavimero {

// A placeholder whose date filter met a value that is no date, which it
// filled as written.
struct NotADate {
  std::size_t at;                    // the placeholder's "{{" in the prepared text
  const DataField* field = nullptr;  // the entry's field; nullptr: a site value
};

// What every copy of a template may use besides its entry.
struct FillExtras {
  std::size_t index = 0;   // "[[i]]"; "[[n]]" is one more
  std::size_t count = 0;   // "[[count]]"
  bool positioned = true;  // false: the text stands in no list, its marks stay
  bool keepIndex =
      false;  // "[[i]]" stays (edition 1's repeated pages)
              // A placeholder of a key the entry lacks (a name of letters, digits, '_',
  // '-' and '.', with no filters or well-formed ones) is the empty text
  // through its filters (edition 2); else it stays as written, unless its
  // filters give it a value.
  bool missingEmpty = false;
  DataEntry site;  // the site values, by key ("site.title"), in key order
  // What the site values' keys are, in order, as a number (a page's own
  // values, pageValues.h): a plan made for the same number fills any values
  // of those keys, wherever they stand; 0 tells the values by where they are.
  std::uint64_t siteStamp = 0;
  std::vector<NotADate>* notDates =
      nullptr;  // where values that are no dates are told, if anywhere
};

// The template filled once per entry, the copies one after another. In each
// copy, after its placeholders are filled, every "[[i]]" (values included) is
// replaced by the entry's index, counted from 0.
std::string generateFromTemplateAndData(std::string_view templateContent,
                                        const DataEntries& entries);

// Appends what generateFromTemplateAndData gives to `out`, giving up early
// once `out` has failed.
void appendGenerated(TextOut& out, std::string_view templateContent, const DataEntries& entries);

// A template scanned once for its "{{" places, and where asked for its
// "[[i]]", "[[n]]" and "[[count]]" places, to be filled from many entries.
struct PreparedTemplate {
  enum class Mark : char { braces, index, number, count };
  struct Opening {
    std::size_t at;      // where "{{" or the mark starts
    std::size_t keyEnd;  // where the first "}}" after "{{" starts, or npos
    Mark mark = Mark::braces;
  };
  std::string_view text;
  std::vector<Opening> openings;  // in the order of the text
};

// `templateContent` prepared for filling; with `marks`, "[[i]]", "[[n]]" and
// "[[count]]" are among its placeholders (edition 2).
PreparedTemplate prepareTemplate(std::string_view templateContent, bool marks = false);

// What fills each opening of a prepared template (an entry's field, a site
// value, a mark, or nothing) and through which filter, worked out for one
// list of keys. Entries of one data file mostly share their keys, so the
// next entry with the same keys reuses it instead of looking each key up. A
// plan belongs to the prepared template it was made for, and owns its keys:
// it outlives the entries it was made from.
struct FillPlan {
  const PreparedTemplate* madeFor = nullptr;
  const DataField* site = nullptr;  // the site values it was made with
  std::uint64_t siteStamp = 0;
  bool missingEmpty = false;  // and the rule for missing keys
  std::vector<std::string> keys;
  std::vector<int> fieldOf;
  std::vector<char> filter;  // 0: as written, 1: "|html", 2: "|markdown", 3: "|toc", 4: a chain
  std::vector<FilterChain> chains;     // the chains of filters, in the order of the openings
  std::vector<std::uint32_t> chainOf;  // by opening, where any has a chain
  bool computed = false;               // some opening renders Markdown or filters its value
};

// Warns, once per build for the pair of files (Diagnostics::warnOnce), about
// each distinct placeholder of `templateText` (the file `templatePath`) that
// no entry of the data file `dataPath` nor site value can fill, when at least
// one entry has keys: a "{{NAME}}" or "{{NAME|FILTER}}" whose NAME is made of
// letters, digits, '_', '-' and '.' and is no entry's key, with the nearest
// key where one is near; a "{{site.NAME}}" that names no site value, with
// the nearest; a filter that is none, with the nearest; and a "{{ NAME }}"
// written with spaces around a key. A placeholder whose filter's argument
// is malformed is warned of at the argument once per template, whatever
// fills it; one that a default fills is no missing key. Returns the warning
// that stops a strict build.
//
// With `missingFilledEmpty` (edition 2, where a placeholder of a key an
// entry lacks is filled with the empty text), a placeholder of a key that
// some entries have and some lack is warned of too, counting every entry but
// the drafts a build leaves out (`draftsLeftOut`), whatever list the
// template fills, so that the words are those of the pair of files:
// "{{title|html}}: 3 entries have no "title", the first
// ./webInput/posts/a.md; did you mean "tilte"?", the near name being one of
// that first entry's keys.
Error warnUnmatchedPlaceholders(std::string_view templatePath, std::string_view templateText,
                                std::string_view dataPath, const DataEntries& entries,
                                Diagnostics& diagnostics, DataEntry site = {},
                                bool missingFilledEmpty = false, bool draftsLeftOut = false);

// Warns of each distinct placeholder of a page that is filled from no entry
// (edition 2) and that no site value fills, at its first place: "{{site.x}}
// names no site value" or "{{title}}: a page has no entry", with the nearest
// site value; and of filters that are malformed or none, as
// warnUnmatchedPlaceholders does. Returns the warning that stops a strict
// build.
Error warnPagePlaceholders(std::string_view pagePath, std::string_view pageText,
                           Diagnostics& diagnostics, DataEntry site);

// Where a piece of a filled copy came from: the text of the template at
// `templateAt` (of the prepared text), or the value of `field` of the entry.
struct FillPiece {
  std::size_t outAt;  // where in `out` the piece begins
  std::size_t templateAt;
  const DataField* field = nullptr;  // the entry's field; nullptr: the template's text
};

// Appends the template filled from `entry` to `out`, remaking `plan` when it
// was made for another template, other keys or other site values. The marks
// are filled from `extras` where the template was prepared with them. With
// `pieces`, each piece written is added to it, in order (a mark or a site
// value counts as the template's text at its placeholder).
void appendFilled(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                  DataEntry entry, const FillExtras& extras = {},
                  std::vector<FillPiece>* pieces = nullptr);

// Edition 1's copy of a template for an entry of a tag's data file: filled,
// then every "[[i]]", "[[n]]" and "[[count]]" of the copy, values included,
// replaced. `scratch` holds the copy meanwhile.
void appendFilledThenIndexed(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                             DataEntry entry, const FillExtras& extras, std::string& scratch,
                             std::vector<FillPiece>* pieces = nullptr);

// `text` filled in one pass from `entry` and `extras` (an attribute value of
// a tag, filled from the entry of where the tag stands).
std::string filledInOnePass(std::string_view text, DataEntry entry, const FillExtras& extras);

}  // namespace pavimero
