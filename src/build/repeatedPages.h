// repeatedPages: the repeated-pages phase, one page per entry of a data
// file, each filled from one page template.
//
// For each record, in order, the template is read, then the data file,
// whose entries take the record's "defaults" for the keys they lack (after
// those of _defaults.yaml files, markdownFiles.h), before its rules; each
// entry gives one work item that fills the template from it (templating.h)
// and writes the page to the output folder under the record's "output"
// pattern filled from the entry, a pattern ending with "/" getting
// "index.html"; the page knows its place and its neighbours among the
// record's pages (pageValues.h). Without a pattern, edition 1 writes
// pageName + "Page.html", gives each entry's index line and map line, and
// warns about entries without a pageName together, once per record; edition
// 2 writes pageName + ".html". A pattern's name that is empty, keeps a "{{", ends with "/" only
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

#include "buildSession.h"
#include "errors.h"
#include "readPavimeroConfig.h"

namespace pavimero {

// The phase over `records`, whose places in the configuration are `places`.
Error buildRepeatedPages(BuildSession& session, std::span<const RepeatedPage> records,
                         std::span<const std::size_t> places);

}  // namespace pavimero
