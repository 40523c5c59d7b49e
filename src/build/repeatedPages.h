// repeatedPages: the repeated-pages phase, one page per entry of a data
// file, each filled from one page template.
//
// For each record, in order, the template is read, then the data file; each
// entry gives one work item that fills the template from it (templating.h)
// and writes the page to the output folder under the record's "output"
// pattern filled from the entry, a pattern ending with "/" getting
// "index.html". Without a pattern, edition 1 writes pageName + "Page.html",
// gives each entry's index line and map line, and warns about entries
// without a pageName together, once per record; edition 2 writes pageName +
// ".html". A pattern's name that is empty, keeps a "{{", ends with "/" only
// by a value, or leaves the output folder stops the build at the entry's
// place in the data file: the member to blame where there is one, else the
// entry's first byte. A record without htmlPage or data, or with a NUL byte
// in a name, stops at the record's place in the configuration. The first
// error ends the phase and is returned.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "errors.h"
#include "linkCheck.h"
#include "outputClaims.h"
#include "readPavimeroConfig.h"
#include "templating.h"
#include "workItems.h"

namespace pavimero {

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
  MarkdownLists& markdownLists;
  std::size_t& expectedPages;            // grows by each record's entries, for the count
  DataEntry site;                        // the site values every template may use
  bool drafts;                           // drafts get pages
  std::size_t& draftsLeftOut;            // grows by each record's drafts left out
  std::vector<std::string>& draftPages;  // grows by the pages of drafts, when drafts get pages
  std::vector<LinkBook>* links;          // by build thread, while links are checked; else nullptr
  const LinkRecords* linkRecords;        // the links read by earlier builds, while they are
};

// The phase over `records`, whose places in the configuration are `places`.
Error buildRepeatedPages(const RepeatedPagesContext& context, std::span<const RepeatedPage> records,
                         std::span<const std::size_t> places);

}  // namespace pavimero
