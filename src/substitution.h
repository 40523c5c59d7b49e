// substitution: filling templates from data entries by plain text
// replacement.
//
// A template is scanned once from the left. At each "{{" that starts the
// placeholder "{{" + key + "}}" of one of the entry's keys, the placeholder is
// replaced by the key's value and the scan goes on after it, so inserted
// values are never scanned again for placeholders. Where placeholders of two
// keys start at the same place (a key holding "}}"), the longer one wins.
// Placeholders of keys the entry lacks stay as they are. Where no key's
// placeholder starts at a "{{", "{{" + key + "|html}}" is the key's value with
// &, <, >, " and ' written as HTML character references, so that data from
// outside can go into text and quoted attributes safely. The result does not
// depend on the order in which a data file lists an entry's keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"
#include "diagnostics.h"
#include "errors.h"
#include "textOut.h"

namespace pavimero {

// The template filled once per entry, the copies one after another. In each
// copy, after its placeholders are filled, every "[[i]]" (values included) is
// replaced by the entry's index, counted from 0.
std::string generateFromTemplateAndData(std::string_view templateContent,
                                        const DataEntries& entries);

// Appends what generateFromTemplateAndData gives to `out`, giving up early
// once `out` has failed.
void appendGenerated(TextOut& out, std::string_view templateContent, const DataEntries& entries);

// The template filled from one entry; "[[i]]" stays as it is.
std::string generatePageFromTemplateAndData(std::string_view templateContent, DataEntry entry);

// `value` as "{{key|html}}" writes it: &, <, >, " and ' escaped, fit for HTML
// text and quoted attributes.
std::string escapedHtml(std::string_view value);

// A template scanned once for its "{{" places, and where asked for its
// "[[i]]" places, to be filled from many entries.
struct PreparedTemplate {
  struct Opening {
    std::size_t at;      // where "{{" or "[[i]]" starts
    std::size_t keyEnd;  // where the first "}}" after "{{" starts, or npos
    bool index = false;  // the opening is "[[i]]"
  };
  std::string_view text;
  std::vector<Opening> openings;  // in the order of the text
};

// `templateContent` prepared for filling; with `indexMarks`, "[[i]]" is one
// of its placeholders, filled in the same pass as the keys (edition 2).
PreparedTemplate prepareTemplate(std::string_view templateContent, bool indexMarks = false);

// Which field fills each opening of a prepared template (-1: none, -2: the
// index), worked out for one list of keys. Entries of one data file mostly
// share their keys, so the next entry with the same keys reuses it instead
// of looking each key up. A plan belongs to the prepared template it was
// made for, and owns its keys: it outlives the entries it was made from.
struct FillPlan {
  const PreparedTemplate* madeFor = nullptr;
  std::vector<std::string> keys;
  std::vector<int> fieldOf;
  std::vector<char> escaped;  // 1 where the opening is "{{" + key + "|html}}"
};

// Warns, once per build for the pair of files (Diagnostics::warnOnce), about
// each distinct placeholder of `templateText` (the file
// `templatePath`) that no entry of the data file `dataPath` can fill, when at
// least one entry has keys: a "{{NAME}}" or "{{NAME|html}}" whose NAME is
// made of letters, digits, '_', '-' and '.' and is no entry's key, with the
// nearest key where one is near, and a "{{ NAME }}" written with spaces
// around a key. Returns the warning that stops a strict build.
Error warnUnmatchedPlaceholders(std::string_view templatePath, std::string_view templateText,
                                std::string_view dataPath, const DataEntries& entries,
                                Diagnostics& diagnostics);

// Appends the template filled from `entry` to `out`, remaking `plan` when it
// was made for another template or other keys. `index` fills "[[i]]" where
// the template was prepared with index marks.
void appendFilled(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                  DataEntry entry, std::size_t index = 0);

// Edition 1's copy of a template for entry `index` of a tag's data file:
// filled, then every "[[i]]" of the copy, values included, replaced by the
// index. `scratch` holds the copy meanwhile.
void appendFilledThenIndexed(std::string& out, const PreparedTemplate& prepared, FillPlan& plan,
                             DataEntry entry, std::size_t index, std::string& scratch);

// `text` filled in one pass from `entry`, "[[i]]" by `index` (an attribute
// value of a tag, filled from the entry of where the tag stands).
std::string filledInOnePass(std::string_view text, DataEntry entry, std::size_t index);

}  // namespace pavimero
