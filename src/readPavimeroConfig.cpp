/*
 * Turns the site's JSON configuration into a PavimeroConfig. readPavimeroConfig loads the file and
 * passes its text to parsePavimeroConfig, which parses it and gives the root object to a
 * ConfigReader. The reader's methods look up each key through findMember and share one path and
 * one Diagnostics for their warnings. A value of the wrong type only causes a warning, while
 * malformed JSON or a root that is not an object comes back as an Error.
 */
#include "readPavimeroConfig.h"

#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>

#include "errors.h"
#include "fileOperations.h"
#include "jsonInput.h"

namespace json = boost::json;

namespace {

// Folds ASCII letters only, by adding 32 ('T' is 84, 't' is 116); other bytes, such as those of
// accented letters, must be equal.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member for `key`: an exact match first, otherwise the last member that
// matches regardless of case. Sets `writtenKey` to the key as written.
const json::value* findMember(const json::object& object, std::string_view key,
                              std::string& writtenKey) {
  const json::value* folded = nullptr;
  for (const auto& member : object) {
    std::string_view name(member.key().data(), member.key().size());
    if (name == key) {
      writtenKey = name;
      return &member.value();
    }
    // The scan goes on after a folded match, since a later exact one must win. For "title", the
    // keys "TITLE", "title", "Title" give the second; without it, "Title" would be taken.
    if (equalIgnoringCase(name, key)) {
      writtenKey = name;
      folded = &member.value();
    }
  }
  return folded;
}

// Holds a view and a reference, so it must not outlive the path and diagnostics it was made from.
struct ConfigReader {
  std::string_view path;
  Diagnostics& diagnostics;

  void warnType(const std::string& what, std::string_view expected, const json::value& found,
                std::string_view outcome) {
    diagnostics.warn(std::string(path) + ": " + what + " must be " + std::string(expected) +
                     ", found " + std::string(jsonKindName(found.kind())) + "; " +
                     std::string(outcome));
  }

  // A missing key gives an empty string silently; a wrong type gives the same with a warning.
  // `where` is put before the key in that warning, to place a member inside a list element.
  std::string text(const json::object& object, std::string_view key, const std::string& where) {
    std::string written;
    const json::value* v = findMember(object, key, written);
    if (v == nullptr) return {};
    if (!v->is_string()) {
      warnType(where + quoted(written), "a text", *v, "it is left empty");
      return {};
    }
    return std::string(v->get_string());
  }

  std::vector<std::string> names(const json::object& object, std::string_view key) {
    std::vector<std::string> result;
    std::string written;
    const json::value* v = findMember(object, key, written);
    if (v == nullptr) return result;
    if (!v->is_array()) {
      warnType(quoted(written), "a list of names", *v, "it is ignored");
      return result;
    }
    const json::array& list = v->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string element = quoted(written) + " element " + std::to_string(i);
      if (!list[i].is_string()) {
        warnType(element, "a name", list[i], "it is skipped");
        // The empty name keeps later elements at their own index: ["a", 5, "b"] becomes "a", "",
        // "b". The continue avoids a second warning about an empty name.
        result.emplace_back();
        continue;
      }
      result.emplace_back(list[i].get_string());
      if (result.back().empty()) {
        diagnostics.warn(std::string(path) + ": " + element + " is an empty name; it is skipped");
      }
    }
    return result;
  }

  std::vector<RepeatedPage> repeatPages(const json::object& object) {
    std::vector<RepeatedPage> result;
    std::string written;
    const json::value* v = findMember(object, "RepeatPages", written);
    if (v == nullptr) return result;
    if (!v->is_array()) {
      warnType(quoted(written), "a list of records", *v, "it is ignored");
      return result;
    }
    const json::array& list = v->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string element = quoted(written) + " element " + std::to_string(i);
      // Added before the type check, so a bad element still takes its place and record numbers
      // match the list. The reference is good only until the next emplace_back, hence a new one
      // each round.
      RepeatedPage& record = result.emplace_back();
      if (!list[i].is_object()) {
        warnType(element, "a record of htmlPage and data", list[i], "it is left empty");
        continue;
      }
      const json::object& fields = list[i].get_object();
      record.HtmlPage = text(fields, "htmlPage", element + " member ");
      record.Data = text(fields, "data", element + " member ");
    }
    return result;
  }
};

}  // namespace

Error parsePavimeroConfig(std::string_view text, std::string_view path, PavimeroConfig& config,
                          Diagnostics& diagnostics) {
  config = PavimeroConfig();
  // Kept because the parser sees the text without the byte order mark, while error positions count
  // from the start of the whole text.
  std::size_t start = byteOrderMarkLength(text);
  std::string_view document = text.substr(start);
  if (isJsonBlank(document)) return {};

  json::parser parser(json::storage_ptr(), jsonParseOptions());
  json::error_code ec;
  std::size_t used = parser.write_some(document.data(), document.size(), ec);
  // write_some can succeed after one complete value with input left over, so `{} {}` would pass
  // unless the rest were made an error here.
  if (!ec && used < document.size()) ec = json::error::extra_data;
  // With a mark of 3 bytes and 10 bytes used, the error is placed at offset 13 of the text.
  if (ec) return {jsonErrorText(path, text, start + used, ec)};
  json::value root = parser.release();
  if (!root.is_object()) {
    return {jsonPosition(path, text, skipJsonBlanks(text, start)) +
            ": the configuration must be a JSON object, found " +
            std::string(jsonKindName(root.kind()))};
  }

  const json::object& object = root.get_object();
  ConfigReader reader{path, diagnostics};
  config.Title = reader.text(object, "title", "");
  config.Author = reader.text(object, "author", "");
  config.Github = reader.text(object, "github", "");
  config.Website = reader.text(object, "website", "");
  config.Files = reader.names(object, "files");
  config.RepeatPages = reader.repeatPages(object);
  config.CopyRaw = reader.names(object, "copyRaw");
  return {};
}

Error readPavimeroConfig(std::string_view path, PavimeroConfig& config, Diagnostics& diagnostics) {
  // Cleared here too, because a failed read returns before parsePavimeroConfig would do it.
  config = PavimeroConfig();
  std::string content;
  Error e = readFile(path, content);
  if (!e.empty()) {
    diagnostics.line("error: " + e.text);
    // An empty Error means success to the caller, so an unreadable file does not stop the build;
    // only errors from parsing are passed on.
    return {};
  }
  BuildStep step("reading configuration " + std::string(path));
  return parsePavimeroConfig(content, path, config, diagnostics);
}
