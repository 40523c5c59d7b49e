// readPavimeroConfig: the site configuration, its reader, and the list of
// its keys that the reader and the schema for editors (configSchema.h) share.
//
// Keys match a field exactly or, failing that, regardless of letter case (the
// last such member counts). A key that matches no field is ignored with a
// warning that names the nearest field when one is near; "$schema" is
// accepted silently. A member or list element of the wrong type leaves its
// field or element empty, with a warning naming the key and the type
// expected; an "edition" other than the JSON integer 1 or 2 is an error at
// its value, quoted as written; an empty name in a list is warned about once, here, and the phases
// skip it silently. Every warning starts "path:line:column: ". A
// configuration that is not well-formed JSON, or not an object, is an error
// with file, line, column and reason.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "edition.h"
#include "errors.h"

namespace pavimero {

// One record of the RepeatPages list: a page template repeated over a data file.
struct RepeatedPage {
  std::string HtmlPage;
  std::string Data;
  std::string Output;        // the pattern of the pages' names; empty: the edition's
  std::size_t outputAt = 0;  // where Output is written, when it is
  // The list's rules (sort, limit, offset, where) as written: a text, or a
  // number's digits; read where the pages are made.
  struct Rule {
    std::string name;
    std::string value;
    std::size_t at;  // the value's first byte
  };
  std::vector<Rule> Rules;
  // The values an entry takes for the keys it lacks, in the order written.
  std::vector<std::pair<std::string, std::string>> Defaults;
  // A page per distinct value of this key over the entries, when not empty.
  std::string GroupBy;
  std::size_t groupByAt = 0;
  // The entries this many to a page, when not 0; page 1 named by
  // FirstOutput when it is given, else by Output.
  std::size_t PageSize = 0;
  std::string FirstOutput;
  std::size_t firstOutputAt = 0;
};

// Where the names and records of a configuration stand in its text, for
// messages about them: offsets of the list elements, in list order.
struct ConfigPlaces {
  std::string text;  // the configuration as read
  std::vector<std::size_t> files;
  std::vector<std::size_t> repeatPages;
  std::vector<std::size_t> copyRaw;
};

struct PavimeroConfig {
  Edition edition = Edition::one;
  bool editionWritten = false;  // the configuration names its edition
  std::string Title;
  std::string Author;
  std::string Github;
  std::string Website;
  std::string BaseUrl;  // an absolute http or https address; empty: no sitemap
  // Whether internal links are checked, as written; unwritten, the edition
  // decides (linksChecked).
  std::optional<bool> CheckLinks;
  std::vector<std::string> Files;
  std::vector<RepeatedPage> RepeatPages;
  std::vector<std::string> CopyRaw;
  // The members of "site" whose values are texts, in the order written.
  std::vector<std::pair<std::string, std::string>> Site;
  ConfigPlaces places;
};

// Whether the build checks its internal links: as the configuration says,
// else in edition 2 only, so that an edition 1 site gives the lines it
// always gave.
inline bool linksChecked(const PavimeroConfig& config) {
  return config.CheckLinks.value_or(config.edition == Edition::two);
}

// The keys of the configuration and of a RepeatPages record, in the
// reader's order, with the kind of value each takes.
struct ConfigKey {
  enum class Kind { edition, flag, text, count, pageSize, texts, names, records };
  std::string_view key;
  Kind kind;
  std::string_view meaning;
};
std::span<const ConfigKey> configKeys();
std::span<const ConfigKey> repeatedPageKeys();

// Fills `config` with what the document `text` (the content of the file at
// `path`) describes; an empty or blank document gives an empty record. Warns
// as described above; returns the error that would stop the build, leaving
// `config` unspecified.
Error parsePavimeroConfig(std::string_view text, std::string_view path, PavimeroConfig& config,
                          Diagnostics& diagnostics);

// Fills `config` from the file at `path`. A file that cannot be read is an
// error; one that does not exist says how to find or start a site; one that
// lists nothing to build is warned about.
Error readPavimeroConfig(std::string_view path, PavimeroConfig& config, Diagnostics& diagnostics);

}  // namespace pavimero
