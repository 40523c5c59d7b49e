// templating: HTML pages with template tag lines, and the inputs of repeated
// pages.
//
// A tag line is a line holding both "<pavimero-template" and
// "</pavimero-template>". It is replaced, line ending included, by its
// template filled once per entry of its data file; every other line reaches
// the page exactly as written, with its own line ending. Template and data
// paths are relative to the input folder. A tag without an html or data
// value is an error naming the page, line and column; text beside a tag is
// dropped with a warning, and so is a line that looks like a tag but is not
// one. A value may be written in double quotes, in single quotes (as HTML
// reads them) or bare. Every function returns the first error it meets.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "dataEntries.h"
#include "diagnostics.h"
#include "readPavimeroConfig.h"
#include "substitution.h"
#include "textOut.h"

// What one build thread keeps from page to page.
struct PageMemo {
  DataFileMemo dataFiles;
  FillPlan plan;
  std::set<std::string> checkedPairs;  // the placeholder checks this thread made
};

// What building pages needs besides the page itself.
struct PageContext {
  std::string_view inputFolder;  // what template and data paths are relative to
  DataFileMemo& dataFiles;       // a data file used by several tags is decoded once
  Diagnostics& diagnostics;
  // The template and data pairs whose placeholders were checked already.
  std::set<std::string>& checkedPairs;
};

// Appends the built page inputFolder + "/" + `filename` to `out` (which may
// hand the page on as it grows).
Error putTemplates(const PageContext& context, std::string_view filename, TextOut& out);

// Appends to `out` the page `text`, read from `pagePath`, with its tag lines
// replaced.
Error appendBuiltPage(const PageContext& context, std::string_view pagePath, std::string_view text,
                      TextOut& out);
