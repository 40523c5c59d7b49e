// readPavimeroConfig: the site configuration and its reader.
//
// Keys match a field exactly or, failing that, regardless of letter case (the
// last such member counts). A member or list element of the wrong type leaves
// its field or element empty, with a warning naming the key and the type
// expected; an empty name in a list is warned about once, here, and the phases
// skip it silently. A configuration that is not well-formed JSON, or not an
// object, is an error with file, line, column and reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "errors.h"

// One record of the RepeatPages list: a page template repeated over a data file.
struct RepeatedPage {
  std::string HtmlPage;
  std::string Data;
};

struct PavimeroConfig {
  std::string Title;
  std::string Author;
  std::string Github;
  std::string Website;
  std::vector<std::string> Files;
  std::vector<RepeatedPage> RepeatPages;
  std::vector<std::string> CopyRaw;
};

// Fills `config` with what the document `text` (the content of the file at
// `path`) describes; an empty or blank document gives an empty record. Warns
// as described above; returns the error that would stop the build, leaving
// `config` unspecified.
Error parsePavimeroConfig(std::string_view text, std::string_view path, PavimeroConfig& config,
                          Diagnostics& diagnostics);

// Fills `config` from the file at `path`. A file that cannot be read is
// reported as one plain "error: " line and leaves the record empty.
Error readPavimeroConfig(std::string_view path, PavimeroConfig& config, Diagnostics& diagnostics);
