// yamlEntries: YAML read as the keys and values of entries, by libfyaml's
// events: the front matter of a Markdown post, and a data file written in
// YAML, a list of mappings.
//
// A mapping gives a field for each of its keys: a scalar as YAML reads it,
// as text (a quoted one without its quotes, its escapes resolved; a plain
// one exactly as written, so a timestamp is the text of its date); a list
// its items joined by ", " when all are scalars, else the empty text. A
// mapping's members and a list's items, at any depth, are fields of their
// own, each named by its path, the keys and indices joined by "."
// ("author.name", "tags.0", "links.1.url"), besides the mapping's or the
// list's own field: a value deeper than text is held by the paths to what
// it holds (listItems.h reads a list back from them). A key given again in one
// mapping counts with its later value (its earlier members gone), with a
// warning there; a key that holds a dot wins over a path of the same name
// ("a.b: x" over "a: {b: y}"), so a key written whole always fills as
// written. A key that is no text is left out, with a warning; a "draft" that
// is neither true nor false is warned of. Every place is one of the file the
// YAML stands in; malformed YAML stops at its line and column, with
// libfyaml's reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"

struct fy_diag;
struct fy_parser;

namespace pavimero {

// The fields of one mapping, in the order of the text, each key once.
struct YamlFields {
  std::vector<std::pair<std::string, std::string>> fields;
  // The keys whose values are YAML's false or null, written plain.
  std::vector<std::string> nothing;
  bool saysNothing(std::string_view key) const {
    return !nothing.empty() && std::find(nothing.begin(), nothing.end(), key) != nothing.end();
  }
  std::vector<Error> warnings;
  std::size_t at = 0;  // where an item of a data file begins in its text
};

// A parser of YAML, made once for many texts (the posts of one thread).
class YamlReader {
 public:
  YamlReader();
  ~YamlReader();
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  // Reads `yaml`, which stands from line `firstLine` of the file `path`
  // whose text is `text`, as the front matter of a post: one mapping, or
  // nothing. Returns the error that stops the build.
  Error readFrontMatter(std::string_view path, std::string_view text, std::string_view yaml,
                        std::size_t firstLine, YamlFields& out);

  // Reads `text`, the whole of the data file `path`, as a list of mappings:
  // one entry each, in order; an item that is no mapping gives an entry
  // without keys and a warning in `warnings`. An empty file gives none.
  // Returns the error that stops the build.
  Error readDataFile(std::string_view path, std::string_view text, std::vector<YamlFields>& entries,
                     std::vector<Error>& warnings);

 private:
  void open();
  void close();
  Error read(std::string_view path, std::string_view text, std::string_view yaml,
             std::size_t firstLine, bool list, std::vector<YamlFields>& entries,
             std::vector<Error>& warnings);

  fy_diag* diag_ = nullptr;
  fy_parser* parser_ = nullptr;
};

// Where the value of `key` (a path of keys joined by ".") is written in
// `yaml`, which stands from line `firstLine` of `text`: in its mapping, or,
// when `item` is not npos, in item `item` of its list. npos where the YAML
// holds no such value (or is malformed).
std::size_t yamlValuePlace(std::string_view text, std::string_view yaml, std::size_t firstLine,
                           std::size_t item, std::string_view key);

}  // namespace pavimero
