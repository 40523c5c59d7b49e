/*
 * Turns the text of the configuration into a PavimeroConfig. Boost.JSON first checks the whole
 * document; TreeReader then walks the same text again to build nodes that know their byte offsets,
 * so that a diagnostic can point at its place. ConfigReader takes the known keys out of that tree,
 * and the first Error that is not empty ends the reading. A value of the wrong kind mostly brings
 * a warning and is dropped, while a bad edition, baseUrl, checkLinks or pageSize is an error.
 * readPavimeroConfig wraps this with the reading of the file and with hints for a build started in
 * the wrong folder.
 */
#include "readPavimeroConfig.h"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <charconv>
#include <climits>

#include "fileOperations.h"
#include "jsonInput.h"
#include "nearNames.h"
#include "places.h"
#include "text.h"

namespace pavimero {

namespace json = boost::json;

namespace {

// The list behind both the unknown-key warnings and the schema. A key added here also needs its
// own read call in parsePavimeroConfig; without one it would be accepted in silence and have no
// effect.
constexpr ConfigKey topKeys[] = {
    {"edition", ConfigKey::Kind::edition,
     "The rules the site is built by: 1 (the first rules, the default) or 2 (tags anywhere, "
     "includes in every file, one pass of filling, a short report)."},
    {"title", ConfigKey::Kind::text, "The site's title; read and kept, no page uses it."},
    {"author", ConfigKey::Kind::text, "The site's author; read and kept, no page uses it."},
    {"github", ConfigKey::Kind::text, "The site's repository; read and kept, no page uses it."},
    {"website", ConfigKey::Kind::text, "The site's address; read and kept, no page uses it."},
    {"baseUrl", ConfigKey::Kind::text,
     "The site's absolute http or https address (\"https://example.org/\"): the build writes "
     "webOutput/sitemap.xml of every page below it."},
    {"checkLinks", ConfigKey::Kind::flag,
     "Whether the build checks that every internal link of its pages leads to a file of "
     "webOutput/ (and each #fragment to an element of its page): true by default in edition 2, "
     "false in edition 1."},
    {"files", ConfigKey::Kind::names,
     "Pages relative to webInput/: .html pages are built with their template tags, .css pages "
     "copied."},
    {"RepeatPages", ConfigKey::Kind::records,
     "Page templates repeated over data files: one page per entry, named after its pageName."},
    {"copyRaw", ConfigKey::Kind::names,
     "Files and folders relative to webInput/, copied byte for byte."},
    {"site", ConfigKey::Kind::texts,
     "Values every template may use as {{site.KEY}} ({{site.description}}), besides "
     "{{site.title}}, {{site.author}}, {{site.github}}, {{site.website}}, {{site.buildDate}} and "
     "{{site.buildTime}}."},
};

// The keys of one element of RepeatPages. The kinds given here do not steer the reading:
// readRecords chooses how each member is read, and a new key needs a call there too.
constexpr ConfigKey recordKeys[] = {
    {"htmlPage", ConfigKey::Kind::text, "The page template, relative to webInput/."},
    {"data", ConfigKey::Kind::text, "The data entry file, a JSON array of objects."},
    {"output", ConfigKey::Kind::text,
     "The name of each page in webOutput/, filled from its entry like a template "
     "(\"blog/{{pageName}}/index.html\"); a name ending in / gets index.html. Default: "
     "{{pageName}}Page.html in edition 1, {{pageName}}.html in edition 2."},
    {"sort", ConfigKey::Kind::text,
     "The key the entries are sorted by (\"date\"), or \"-KEY\" to descend: as numbers when "
     "every value is one, else as text; entries without the key last."},
    {"limit", ConfigKey::Kind::count, "How many entries, after sorting, get a page."},
    {"offset", ConfigKey::Kind::count, "How many entries, after sorting, are skipped first."},
    {"where", ConfigKey::Kind::text,
     "Which entries get a page: \"KEY=VALUE\", or \"KEY!=VALUE\" for all others; "
     "\"KEY~=ITEM\" those whose list KEY holds ITEM, or \"KEY!~=ITEM\" all others."},
    {"defaults", ConfigKey::Kind::texts,
     "Values for the keys an entry lacks ({\"author\": \"Ann\"}), after those of the "
     "_defaults.yaml files of a glob's folders."},
    {"groupBy", ConfigKey::Kind::text,
     "A page per distinct value of this key over the entries (each item of a list counts), "
     "in byte order of the values, filled from name, slug, count and entries (the group's "
     "entries, listed with each=\"entries\"): \"tags\" with the output \"tags/{{slug}}/\"."},
    {"pageSize", ConfigKey::Kind::pageSize,
     "The entries this many to a page rather than one page each, the pages filled from "
     "pageNumber, pageCount, prevUrl, nextUrl and entries (listed with each=\"entries\"); "
     "with groupBy, each group's entries."},
    {"firstOutput", ConfigKey::Kind::text,
     "The name of page 1 of a record with pageSize (\"blog/\"), the others named by output "
     "(\"blog/page/{{pageNumber}}/\")."},
};

// A value of a well-formed document, with where it stands.
struct Node;

struct Member {
  std::string key;
  std::size_t at;           // the key's opening quote
  // A vector because Node is still incomplete at this point: a plain Node member would not
  // compile, and Node in turn holds Members.
  std::vector<Node> value;  // exactly one
};

struct Node {
  // TreeReader gives every number the kind double_, whole or not. Code that needs the number
  // itself reads the bytes from at to end.
  json::kind kind = json::kind::null;
  std::size_t at = 0;           // its first byte
  std::size_t end = 0;          // one past its last
  std::string text;             // a string's decoded text
  std::vector<Member> members;  // of an object, in document order
  std::vector<Node> elements;   // of an array
};

// Reads the tree of a document that the JSON parser has found well-formed,
// so that it needs no checks of its own.
class TreeReader {
 public:
  // Takes the whole text and the offset where the document starts, rather than the document alone,
  // so that the offsets in the nodes count from the first byte of the file even after a byte order
  // mark.
  TreeReader(std::string_view text, std::size_t start) : t_(text), i_(start) {}

  // Reads the value at i_ and leaves i_ one past its last byte, calling itself for members and
  // elements. In {"a": 1} the key starts at byte 1, the colon is at 4, the number runs from 6 to
  // 7, and the object ends at 8.
  Node value() {
    blanks();
    Node node;
    node.at = i_;
    char c = t_[i_];
    if (c == '{') {
      node.kind = json::kind::object;
      ++i_;
      // next() skips blanks and looks at the byte without stepping over it, so an empty object
      // ends the loop at once.
      while (next() != '}') {
        Member member;
        member.at = i_;
        member.key = string();
        next();  // ':'
        ++i_;
        member.value.push_back(value());
        node.members.push_back(std::move(member));
        if (next() == ',') ++i_;
      }
      ++i_;
    } else if (c == '[') {
      node.kind = json::kind::array;
      ++i_;
      while (next() != ']') {
        node.elements.push_back(value());
        if (next() == ',') ++i_;
      }
      ++i_;
    } else if (c == '"') {
      node.kind = json::kind::string;
      node.text = string();
    } else if (c == 't' || c == 'f') {
      node.kind = json::kind::bool_;
      i_ += c == 't' ? 4 : 5;
    } else if (c == 'n') {
      node.kind = json::kind::null;
      i_ += 4;
    } else {
      node.kind = json::kind::double_;
      // The bound matters when the whole document is one number, as no closing byte follows it.
      // The order of the characters needs no check, since the parser has accepted the number.
      while (i_ < t_.size() &&
             std::string_view("+-.eE0123456789").find(t_[i_]) != std::string_view::npos) {
        ++i_;
      }
    }
    node.end = i_;
    return node;
  }

 private:
  char next() {
    blanks();
    return t_[i_];
  }
  void blanks() { i_ = skipJsonBlanks(t_, i_); }

  // The decoded text of the string that starts at the current byte.
  std::string string() {
    // A backslash takes the byte after it along, so an escaped quote does not end the string. In
    // "a\"b" the backslash at byte 2 carries the loop over the quote at 3, and it stops at the
    // quote at 5.
    std::size_t start = i_++;
    bool escaped = false;
    while (t_[i_] != '"') {
      if (t_[i_] == '\\') {
        escaped = true;
        ++i_;
      }
      ++i_;
    }
    ++i_;
    std::string_view token = t_.substr(start, i_ - start);
    // Without escapes the text is the token less its two quotes. Otherwise the token, a complete
    // JSON document by itself, goes to the parser, which decodes the escapes.
    if (!escaped) return std::string(token.substr(1, token.size() - 2));
    return std::string(json::parse(token).as_string());
  }

  // A view of the caller's text, which must outlive the reader; the nodes hold copies of their
  // strings and do not depend on it.
  std::string_view t_;
  std::size_t i_;
};

// Reads members of the tree into the caller's fields. A missing key leaves its field as it was, so
// the field's default stands. The text must be the one the tree was read from, because the offsets
// of the nodes index into it.
struct ConfigReader {
  std::string_view path;
  std::string_view text;
  Diagnostics& diagnostics;

  // The diagnostic `what` of `kind` at `offset` of the configuration.
  Error placed(Kind kind, std::size_t offset, const std::string& what) const {
    return errorAt(kind, path, text, offset, what);
  }

  // The outcome is only wording: the caller itself has to drop the value. The caller must also
  // pass on a result that is not empty, since that is how a warning can end the reading.
  Error warnType(std::size_t at, const std::string& what, std::string_view expected,
                 const Node& found, std::string_view outcome) {
    return diagnostics.warn(placed(Kind::malformed, at,
                                   what + " must be " + std::string(expected) + ", found " +
                                       std::string(jsonKindName(found.kind)) + "; " +
                                       std::string(outcome)));
  }

  // Warns about each member whose key matches none of `keys`.
  Error warnUnknownKeys(const Node& object, std::span<const ConfigKey> keys) {
    std::vector<std::string_view> names;
    for (const ConfigKey& k : keys) names.push_back(k.key);
    for (const Member& member : object.members) {
      // Names the schema for editors and has no meaning for the build. The comparison is exact, so
      // $Schema would be warned about.
      if (member.key == "$schema") continue;
      bool known = false;
      for (std::string_view name : names) known = known || equalIgnoringCase(member.key, name);
      if (known) continue;
      std::string message = "unknown key " + quoted(member.key) + " is ignored";
      std::size_t near = nearestName(member.key, names);
      if (near != std::string_view::npos) message += "; did you mean " + quoted(names[near]) + "?";
      Error e = diagnostics.warn(placed(Kind::unknownName, member.at, message));
      if (!e.empty()) return e;
    }
    return {};
  }

  // The member for `key`: the last whose key is exactly `key`, otherwise the
  // last that matches regardless of case.
  static const Member* findMember(const Node& object, std::string_view key) {
    // Duplicate keys bring no diagnostic here. Given Files, files and FILES in this order, a
    // search for files returns the second; without that one it returns FILES, the last match.
    const Member* exact = nullptr;
    const Member* folded = nullptr;
    for (const Member& member : object.members) {
      if (member.key == key) exact = &member;
      if (equalIgnoringCase(member.key, key)) folded = &member;
    }
    return exact != nullptr ? exact : folded;
  }

  // The text in where goes before the key in the warning and says which record it is in; it is
  // empty for top keys. The warning quotes the key as the user spelled it, not as the list has it.
  Error readText(const Node& object, std::string_view key, const std::string& where,
                 std::string& out) {
    const Member* m = findMember(object, key);
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind != json::kind::string) {
      return warnType(m->at, where + quoted(m->key), "a text", v, "it is left empty");
    }
    out = v.text;
    return {};
  }

  // An address the sitemap names pages below; anything else stops, since a
  // sitemap of wrong URLs would be published.
  Error readAddress(const Node& object, std::string_view key, std::string& out) {
    const Member* m = findMember(object, key);
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind != json::kind::string || !isSiteAddress(v.text)) {
      // The value is shown as it is written in the file, cut to 80 bytes, so that a long list or
      // object put here by mistake does not flood the message.
      return placed(Kind::malformed, v.at,
                    quoted(m->key) + " must be an absolute http or https address, found " +
                        std::string(text.substr(v.at, std::min<std::size_t>(v.end - v.at, 80))))
          .hint("write it as \"https://example.org/\"");
    }
    out = v.text;
    return {};
  }

  // Keeps out and places in step: element i of the list has entry i in both, even when it is
  // skipped. A skipped element leaves an empty text, so ["a.html", 5] gives a.html and an empty
  // name, and code that uses the list has to expect empty names.
  Error readNames(const Node& object, std::string_view key, std::vector<std::string>& out,
                  std::vector<std::size_t>& places) {
    const Member* m = findMember(object, key);
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind != json::kind::array) {
      // One name where a list belongs is the likeliest slip.
      std::string outcome = "it is ignored";
      if (v.kind == json::kind::string) {
        outcome += "; write it as a list: " + quoted(m->key) + ": [" +
                   std::string(text.substr(v.at, v.end - v.at)) + "]";
      }
      return warnType(m->at, quoted(m->key), "a list of names", v, outcome);
    }
    for (std::size_t i = 0; i < v.elements.size(); ++i) {
      const Node& element = v.elements[i];
      std::string what = quoted(m->key) + " element " + std::to_string(i);
      // Both lists grow before the element is checked, which keeps their indexes equal to those of
      // the document.
      places.push_back(element.at);
      out.emplace_back();
      Error e;
      if (element.kind != json::kind::string) {
        e = warnType(element.at, what, "a name", element, "it is skipped");
      } else if (element.text.empty()) {
        e = diagnostics.warn(
            placed(Kind::missingValue, element.at, what + " is an empty name; it is skipped"));
      } else {
        out.back() = element.text;
      }
      if (!e.empty()) return e;
    }
    return {};
  }

  // The texts of an object of texts; a member of another kind is left out.
  Error readTexts(const Node& object, std::string_view key,
                  std::vector<std::pair<std::string, std::string>>& out) {
    const Member* m = findMember(object, key);
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind != json::kind::object) {
      return warnType(m->at, quoted(m->key), "an object of texts", v, "it is ignored");
    }
    for (const Member& member : v.members) {
      const Node& value = member.value.front();
      if (value.kind != json::kind::string) {
        Error e = warnType(member.at, quoted(m->key) + " member " + quoted(member.key), "a text",
                           value, "it is left out");
        if (!e.empty()) return e;
        continue;
      }
      // Members stay in document order, and a repeated key gives a repeated pair; the choice
      // findMember makes between duplicates does not apply inside this object.
      out.emplace_back(member.key, value.text);
    }
    return {};
  }

  // The edition: the JSON integer 1 or 2, written so.
  Error readEdition(const Node& object, PavimeroConfig& config) {
    const Member* m = findMember(object, "edition");
    if (m == nullptr) return {};
    // Set before the value is checked; it tells a written 1 from the default.
    config.editionWritten = true;
    const Node& v = m->value.front();
    std::string_view written = text.substr(v.at, v.end - v.at);
    // Comparing the written bytes, not a number, refuses 1.0 and 1e0, and also the text "1", as
    // its quotes belong to the written form.
    if (written == "1" || written == "2") {
      config.edition = written == "1" ? Edition::one : Edition::two;
      return {};
    }
    return placed(Kind::unknownName, v.at,
                  "unknown edition " + std::string(written) + "; the editions are 1 and 2");
  }

  // A switch: the JSON literal true or false; anything else stops at its
  // place, since a build that silently checks less than asked would mislead.
  Error readFlag(const Node& object, std::string_view key, std::optional<bool>& out) {
    const Member* m = findMember(object, key);
    // An absent key leaves out without a value, which stays distinct from a written false.
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind == json::kind::bool_) {
      // The kind is already known, so four bytes settle it: they are either true or fals.
      out = text.substr(v.at, 4) == "true";
      return {};
    }
    return placed(Kind::unclear, v.at,
                  "unknown " + std::string(key) + " value " +
                      std::string(text.substr(v.at, v.end - v.at)) + "; write true or false");
  }

  // A record's pageSize: a JSON number that is a whole number from 1 up;
  // anything else stops, since the pages it would write are not the ones
  // asked for.
  Error readPageSize(const Node& element, const std::string& what, RepeatedPage& record) {
    const Member* m = findMember(element, "pageSize");
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    std::string_view written = text.substr(v.at, v.end - v.at);
    std::size_t n = 0;
    // Signs, fractions and exponents share the kind double_ with whole numbers, so the digits are
    // checked in the written form.
    bool digits = !written.empty() && written.find_first_not_of("0123456789") == std::string::npos;
    auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), n);
    // 10 passes and is stored. 0 fails the last test, 1.5 and -3 fail the digits test, "10" in
    // quotes has the wrong kind, and a number too large for size_t is reported by from_chars
    // through ec.
    if (v.kind == json::kind::double_ && digits && ec == std::errc() &&
        end == written.data() + written.size() && n > 0) {
      record.PageSize = n;
      return {};
    }
    return placed(Kind::malformed, v.at,
                  what + " member " + quoted(m->key) +
                      " must be a whole number of entries from 1 up, found " +
                      std::string(written.substr(0, 80)))
        .hint("write it as a number: \"pageSize\": 10");
  }

  // Adds one record and one place for each element, even for one that is not an object, so that
  // index i means the same element in out, in places and in the document. The variable e carries
  // the first error past the remaining reads to the return at the end of the element.
  Error readRecords(const Node& object, std::vector<RepeatedPage>& out,
                    std::vector<std::size_t>& places) {
    const Member* m = findMember(object, "RepeatPages");
    if (m == nullptr) return {};
    const Node& v = m->value.front();
    if (v.kind != json::kind::array) {
      std::string outcome = "it is ignored";
      if (v.kind == json::kind::object) outcome += "; write it as a list: [{...}]";
      return warnType(m->at, quoted(m->key), "a list of records", v, outcome);
    }
    for (std::size_t i = 0; i < v.elements.size(); ++i) {
      const Node& element = v.elements[i];
      std::string what = quoted(m->key) + " element " + std::to_string(i);
      // The reference stays valid through this pass of the loop, as out grows only when the next
      // element starts.
      RepeatedPage& record = out.emplace_back();
      places.push_back(element.at);
      if (element.kind != json::kind::object) {
        Error e = warnType(element.at, what, "a record of htmlPage and data", element,
                           "it is left empty");
        if (!e.empty()) return e;
        continue;
      }
      Error e = warnUnknownKeys(element, recordKeys);
      if (e.empty()) e = readText(element, "htmlPage", what + " member ", record.HtmlPage);
      if (e.empty()) e = readText(element, "data", what + " member ", record.Data);
      if (e.empty()) e = readText(element, "output", what + " member ", record.Output);
      // The place is that of the value, not of the key, and is kept whatever the value's kind, so
      // it can be set while Output is still empty.
      if (const Member* output = findMember(element, "output")) {
        record.outputAt = output->value.front().at;
      }
      if (e.empty()) e = readTexts(element, "defaults", record.Defaults);
      if (e.empty()) e = readText(element, "groupBy", what + " member ", record.GroupBy);
      if (const Member* groupBy = findMember(element, "groupBy")) {
        record.groupByAt = groupBy->value.front().at;
      }
      if (e.empty()) e = readText(element, "firstOutput", what + " member ", record.FirstOutput);
      if (const Member* firstOutput = findMember(element, "firstOutput")) {
        record.firstOutputAt = firstOutput->value.front().at;
      }
      if (e.empty()) e = readPageSize(element, what, record);
      // Rules are stored in this order, whatever their order in the file, and each at most once.
      // {"limit": 5, "sort": "-date"} gives sort with -date, then limit with 5.
      for (std::string_view rule : {"sort", "limit", "offset", "where"}) {
        const Member* member = findMember(element, rule);
        if (member == nullptr || !e.empty()) continue;
        const Node& value = member->value.front();
        // A number is stored as its written text, so 5 and "5" give the same rule. The content of
        // a rule is not judged here; its place is stored along with it.
        if (value.kind == json::kind::string) {
          record.Rules.push_back({std::string(rule), value.text, value.at});
        } else if (value.kind == json::kind::double_) {
          record.Rules.push_back({std::string(rule),
                                  std::string(text.substr(value.at, value.end - value.at)),
                                  value.at});
        } else {
          e = warnType(member->at, what + " member " + quoted(member->key),
                       rule == "limit" || rule == "offset" ? "a number" : "a text", value,
                       "it is ignored");
        }
      }
      if (!e.empty()) return e;
    }
    return {};
  }
};

// Whether the build runs in a folder named webInput that holds a
// configuration: run one folder too deep.
bool runInsideInputFolder() {
  // When the path does not fit or cannot be found, getcwd fails and the caller falls back to its
  // general hint.
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return false;
  std::string_view folder = here;
  // Keeps the name after the last slash: /home/site/webInput gives webInput, and the root folder
  // gives an empty name.
  folder = folder.substr(folder.rfind('/') + 1);
  return folder == "webInput" && ::access("pavimeroConfig.json", F_OK) == 0;
}

}  // namespace

// The span refers to a constant array of static storage, so callers may keep it, and the key
// texts, for as long as the program runs.
std::span<const ConfigKey> configKeys() { return topKeys; }

std::span<const ConfigKey> repeatedPageKeys() { return recordKeys; }

Error parsePavimeroConfig(std::string_view text, std::string_view path, PavimeroConfig& config,
                          Diagnostics& diagnostics) {
  // Clears what an earlier parse left. On an error the config keeps the keys read up to that
  // point, so a caller must look at the Error before using it.
  config = PavimeroConfig();
  config.places.text = text;
  std::size_t start = byteOrderMarkLength(text);
  std::string_view document = text.substr(start);
  // An empty or blank document counts as a configuration without keys. The parser would refuse it,
  // so this has to come first.
  if (isJsonBlank(document)) return {};

  json::parser parser(json::storage_ptr(), jsonParseOptions());
  json::error_code ec;
  // write_some is content with one complete value and tells how many bytes it took. Text after
  // that value, as in {} x, becomes an error only through the next line.
  std::size_t used = parser.write_some(document.data(), document.size(), ec);
  if (!ec && used < document.size()) ec = json::error::extra_data;
  // used counts from the start of the document, so start is added to get an offset in the file:
  // after a byte order mark of 3 bytes, 5 bytes used means offset 8.
  if (ec) return jsonError(path, text, start, start + used, ec);
  // This must come after the parser's check, because TreeReader looks for closing quotes and
  // brackets without testing for the end of the text.
  Node root = TreeReader(text, start).value();
  if (root.kind != json::kind::object) {
    std::size_t at = skipJsonBlanks(text, start);
    return errorAt(
        Kind::malformed, path, text, at,
        "the configuration must be a JSON object, found " + std::string(jsonKindName(root.kind)));
  }

  ConfigReader reader{path, text, diagnostics};
  ConfigPlaces& places = config.places;
  // The edition comes first, so a wrong one ends the reading before any warning is made. From here
  // on, the order of the calls, not that of the file, sets the order of the warnings.
  Error e = reader.readEdition(root, config);
  if (e.empty()) e = reader.warnUnknownKeys(root, topKeys);
  if (e.empty()) e = reader.readText(root, "title", "", config.Title);
  if (e.empty()) e = reader.readText(root, "author", "", config.Author);
  if (e.empty()) e = reader.readText(root, "github", "", config.Github);
  if (e.empty()) e = reader.readText(root, "website", "", config.Website);
  if (e.empty()) e = reader.readAddress(root, "baseUrl", config.BaseUrl);
  if (e.empty()) e = reader.readFlag(root, "checkLinks", config.CheckLinks);
  if (e.empty()) e = reader.readNames(root, "files", config.Files, places.files);
  if (e.empty()) e = reader.readRecords(root, config.RepeatPages, places.repeatPages);
  if (e.empty()) e = reader.readNames(root, "copyRaw", config.CopyRaw, places.copyRaw);
  if (e.empty()) e = reader.readTexts(root, "site", config.Site);
  return e;
}

Error readPavimeroConfig(std::string_view path, PavimeroConfig& config, Diagnostics& diagnostics) {
  config = PavimeroConfig();
  BuildStep step("reading configuration " + std::string(path));
  std::string content;
  Error e = readFile(path, content);
  if (!e.empty()) {
    // Only a missing file suggests the wrong folder; other failures to read are returned without a
    // hint.
    if (e.kind == Kind::notFound) {
      if (runInsideInputFolder()) {
        return std::move(e).hint(
            "you are inside webInput/; run pavimero in the folder above it, or pavimero -C ..");
      }
      return std::move(e).hint(
          "pavimero builds ./webInput in the current folder; run it in the folder that holds "
          "webInput/, use -C DIR, or start a site with pavimero init");
    }
    return e;
  }
  e = parsePavimeroConfig(content, path, config, diagnostics);
  // Counts entries, not usable names: {"files": [5]} leaves an empty name in Files, so the user
  // sees only the warning about that element.
  if (e.empty() && config.Files.empty() && config.RepeatPages.empty() && config.CopyRaw.empty()) {
    std::size_t at = skipJsonBlanks(content, byteOrderMarkLength(content));
    std::string what = "nothing to build: the configuration lists no files, RepeatPages or copyRaw";
    // The warning points at the first byte that is not blank, the opening brace. An empty or blank
    // file has no such byte, so there the warning names the file alone.
    e = diagnostics.warn(at < content.size() ? errorAt(Kind::missingValue, path, content, at, what)
                                             : errorIn(Kind::missingValue, path, what));
  }
  return e;
}

}  // namespace pavimero
