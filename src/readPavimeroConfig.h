// readPavimeroConfig: the site configuration and the one record of it that
// the whole build reads.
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

#include "errors.h"

struct RepeatPages {
  std::string HtmlPage;
  std::string Data;
};

struct PavimeroConfig {
  std::string Title;
  std::string Author;
  std::string Github;
  std::string Website;
  std::vector<std::string> Files;
  std::vector<::RepeatPages> RepeatPages;
  std::vector<std::string> CopyRaw;
};

// The configuration of this process: empty until readPavimeroConfig fills it,
// read only afterwards.
extern PavimeroConfig pavimeroConfig;

// Fills `config` with what the document `text` (the content of the file at
// `path`) describes; an empty or blank document gives an empty record. Warns
// as described above; returns the error that would stop the build, leaving
// `config` unspecified.
Error parsePavimeroConfig(std::string_view text, std::string_view path, PavimeroConfig& config);

// Fills pavimeroConfig from the file at `path`. A file that cannot be read is
// reported as one plain "error: " line on standard output and leaves the
// record empty.
void readPavimeroConfig(std::string_view path);
