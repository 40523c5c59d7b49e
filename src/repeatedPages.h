// repeatedPages: the repeated-pages phase, one page per entry of a data
// file, each filled from one page template.
//
// For each record, in order, the template is read, then the data file; each
// entry gives one work item that fills the template from it and writes the
// page to the output folder + the entry's pageName + "Page.html", with the
// entry's index line and map line. A record without htmlPage or data, or
// with a NUL byte in either, stops at the record's place in the
// configuration; a pageName that leaves the output folder stops at its place
// in the data file. Entries without a pageName are warned about together,
// once per record. The first error ends the phase and is returned.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "errors.h"
#include "outputClaims.h"
#include "readPavimeroConfig.h"
#include "templating.h"
#include "workItems.h"

// What the phase reads from and hands its work to.
struct RepeatedPagesContext {
  std::string_view input;       // the input folder, which names are relative to
  std::string_view output;      // the output folder
  std::string_view configPath;  // shown where a record cannot be used
  std::string_view configText;
  std::size_t threads;  // to decode a large data file on
  Edition edition;
  WorkRunner& runner;
  OutputClaims& claims;
  std::vector<PageMemo>& memos;  // by build thread
  TemplateCache& templates;
};

// The phase over `records`, whose places in the configuration are `places`.
Error buildRepeatedPages(const RepeatedPagesContext& context, std::span<const RepeatedPage> records,
                         std::span<const std::size_t> places);
