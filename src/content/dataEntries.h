// dataEntries: data entry files, the JSON arrays whose elements fill
// templates.
//
// A file is read, decoded and checked whole before any of its entries is
// used. Each array element gives one entry, in order: an object gives one key
// per member, a text value as decoded, a number, true or false exactly as
// written in the file, and null or an array the empty text; an object the
// empty text too, and each of its members, at any depth, a key of its own
// named by its path, the keys joined by "." ("author.name"). Read with
// lists (edition 2), an array is a list as front matter gives one: its
// items joined by ", " when all are no arrays or objects, else the empty
// text, and each item a key of its own named by its index ("tags.0",
// "links.1.url"; listItems.h). Of a key given
// twice in one object the later value counts (the members of the earlier
// gone with it); a key that holds a dot wins over a path of the same name,
// so a key written whole fills as it always did. An element that is not an object
// gives an entry without keys and a warning. A file that is not well-formed
// JSON, or whose top level is not an array, is an error; an empty or blank
// file gives no entries.
//
// A data file named ".yaml" or ".yml" is read as YAML (yamlEntries.h): a
// list of mappings, one entry each, as front matter gives its keys; an item
// that is not a mapping gives an entry without keys and a warning at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"
#include "inputLog.h"

namespace pavimero {

class PlainCodeBlocks;

struct DataField {
  std::string_view key;
  std::string_view value;
};

// One entry: its fields in ascending byte order of their keys, keys unique.
using DataEntry = std::span<const DataField>;

// The entries of one data file. Keys and values are views into the file's own
// text where the file writes them plainly, or into decoded copies held here,
// so the entries stay valid for as long as this record lives, moves included.
struct DataEntries {
  FileText source;
  std::vector<std::unique_ptr<char[]>> decoded;
  std::vector<DataField> fields;
  std::vector<std::size_t> ends;  // while decoding: one past the last field of each entry
  // The fields of a file decoded in pieces, each piece's where it was decoded.
  std::vector<std::vector<DataField>> pieceFields;
  std::vector<DataEntry> list;  // the entries, once decoded
  std::vector<Error> warnings;  // about elements that are not objects
  // The entries of a YAML file: where each begins in it.
  bool fromYaml = false;
  std::vector<std::size_t> yamlAt;
  // The entries of Markdown files (markdownFiles.h): each file's path, where
  // its body begins, which of body, toc and summary are rendered from it,
  // and where the code blocks whose language has no highlighting are noted.
  bool fromMarkdown = false;
  std::vector<std::string> files;
  std::vector<std::size_t> bodyAt;
  std::vector<char> bodyFromFile;
  std::shared_ptr<PlainCodeBlocks> plainCode;
  std::vector<std::string> alsoRead;  // the files of defaults they were given keys from

  std::size_t size() const { return list.size(); }
  bool empty() const { return list.empty(); }
  DataEntry operator[](std::size_t i) const { return list[i]; }
};

// How JSON's false and YAML's false and null (plain, not quoted) are written.
// A value that is one of them points here rather than into its file, so that
// any copy of its view tells it from the same text quoted.
inline constexpr std::string_view writtenNothing[] = {"false", "False", "FALSE", "null",
                                                      "Null",  "NULL",  "~"};

// The value of writtenNothing that is `text`, or an empty view.
inline std::string_view nothingWritten(std::string_view text) {
  for (std::string_view w : writtenNothing) {
    if (w == text) return w;
  }
  return {};
}

// Whether a value says nothing: the empty text (what JSON's null, an array,
// an empty list give) or one of writtenNothing; the text "false" and 0 say
// something.
inline bool isEmptyValue(std::string_view value) {
  if (value.empty()) return true;
  for (std::string_view w : writtenNothing) {
    if (value.data() == w.data() && value.size() == w.size()) return true;
  }
  return false;
}

// The field of `entry` with exactly `key`, or nullptr.
const DataField* findField(DataEntry entry, std::string_view key);

// Gives each entry of `entries` the fields of `defaults` (in key order, each
// key once) whose keys it lacks; an entry's own key counts, an empty value
// of its own included. The new fields point into `defaults`, which must live
// as long as the entries.
void addDefaults(DataEntries& entries, DataEntry defaults);

// Where in the data file entry `index` begins (its first byte), or npos.
std::size_t entryPlace(const DataEntries& entries, std::size_t index);

// Where in the data file the member of `field` begins (its key's quote),
// when the file writes the key plainly; npos otherwise. In a YAML file,
// where its value is written.
std::size_t fieldPlace(const DataEntries& entries, const DataField& field);

// Whether the data file at `path` is read as YAML.
bool namesYamlFile(std::string_view path);

// Fills `entries` with what `text`, the content of the data file at `path`
// (JSON, or YAML by its name), holds, and its warnings, which it leaves to
// the caller to give. Returns the
// error that would stop the build, leaving `entries` unspecified. A large
// file may be decoded in pieces on up to `threads` threads; the entries,
// warnings and errors are those of one thread (an error is always found by
// decoding the file whole).
Error parseDataEntries(FileText text, std::string_view path, DataEntries& entries,
                       std::size_t threads = 1, bool lists = false);
inline Error parseDataEntries(std::string_view text, std::string_view path, DataEntries& entries,
                              std::size_t threads = 1, bool lists = false) {
  return parseDataEntries(FileText(text), path, entries, threads, lists);
}

// The error that a data file of `path` whose first bytes are `start` has in
// them, as the whole file's decoding would tell it, or empty when they do
// not show one: so that a large file that is not JSON stops at once.
Error startProblem(std::string_view path, std::string_view start);

// Fills `entries` from the data file at `path` and gives its warnings.
Error getDataFromJson(std::string_view path, Diagnostics& diagnostics, DataEntries& entries,
                      std::size_t threads = 1, bool lists = false);

// getDataFromJson for a build that uses data files many times: each load
// reads the file anew and gives its warnings again, but decodes it only when
// its bytes differ from those of its last load. The few files loaded last
// are remembered; entries a caller holds stay valid however many files are
// loaded after them.
class DataFileMemo {
 public:
  Error load(std::string_view path, Diagnostics& diagnostics,
             std::shared_ptr<const DataEntries>& entries);
  std::size_t threads = 1;     // to decode a large file on
  bool lists = false;          // JSON arrays are read as lists
  InputLog* inputs = nullptr;  // where each file read is noted, once per thread, if anywhere

 private:
  struct Kept {
    std::string path;
    std::shared_ptr<const DataEntries> entries;
    std::uint64_t used = 0;
  };
  static constexpr std::size_t remembered = 8;
  std::vector<Kept> kept_;
  std::set<std::string, std::less<>> noted_;
  std::uint64_t loads_ = 0;
};

}  // namespace pavimero
