#include "yamlEntries.h"

#include <libfyaml.h>

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>

#include "dataEntries.h"
#include "entryLists.h"

namespace pavimero {

namespace {

// The offset of line `line` (from 1), column `column` (from 1) of `text`.
std::size_t offsetOf(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line && at < text.size(); ++l) {
    std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) return text.size();
    at = feed + 1;
  }
  return std::min(text.size(), at + (column > 0 ? column - 1 : 0));
}

// The events of a parser, each freed when the next is taken.
class Events {
 public:
  explicit Events(fy_parser* parser) : parser_(parser) {}
  ~Events() { release(); }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;
  fy_event* next() {
    release();
    current_ = fy_parser_parse(parser_);
    return current_;
  }

 private:
  void release() {
    if (current_ != nullptr) fy_parser_event_free(parser_, current_);
    current_ = nullptr;
  }
  fy_parser* parser_;
  fy_event* current_ = nullptr;
};

bool opens(const fy_event* e) {
  return e->type == FYET_MAPPING_START || e->type == FYET_SEQUENCE_START;
}

// Passes over the rest of the collection that `e` opened.
void skip(Events& events, fy_event* e) {
  for (int depth = 1; depth > 0 && (e = events.next()) != nullptr;) {
    if (opens(e)) ++depth;
    if (e->type == FYET_MAPPING_END || e->type == FYET_SEQUENCE_END) --depth;
  }
}

std::string textOf(fy_event* e) {
  std::size_t length = 0;
  const char* text = e->scalar.value ? fy_token_get_text(e->scalar.value, &length) : nullptr;
  return text ? std::string(text, length) : std::string();
}

// A field as the mapping gives it, before keys given again and paths that
// an own key wins over are taken out.
struct ReadField {
  std::string key;
  std::string value;
  std::size_t depth;     // the mappings it is inside, below the top one
  bool gone = false;     // its key was given again, in its mapping or one above
  bool nothing = false;  // YAML's false or null, written plain
};

// Reads the YAML of one file: the mappings of front matter or a data file.
class MappingReader {
 public:
  MappingReader(std::string_view path, std::string_view text, std::size_t firstLine,
                bool frontMatter)
      : path_(path), text_(text), firstLine_(firstLine), frontMatter_(frontMatter) {}

  std::size_t placeOf(fy_event* e) const {
    const fy_mark* mark = fy_event_start_mark(e);
    if (mark == nullptr) return offsetOf(text_, firstLine_, 1);
    return offsetOf(text_, firstLine_ + static_cast<std::size_t>(mark->line),
                    static_cast<std::size_t>(mark->column) + 1);
  }

  // Reads the mapping whose start was the last event into `out`.
  void readEntry(Events& events, YamlFields& out) {
    std::vector<ReadField> fields;
    readMapping(events, "", 0, fields, out.warnings);
    // Of fields of one key, the one of fewest mappings counts (a key
    // written whole over a path), then the later.
    std::map<std::string_view, std::size_t> winner;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].gone) continue;
      auto [it, fresh] = winner.try_emplace(fields[i].key, i);
      if (!fresh && fields[i].depth <= fields[it->second].depth) it->second = i;
    }
    std::vector<char> counts(fields.size(), 0);
    for (const auto& [key, i] : winner) counts[i] = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (counts[i] == 0) continue;
      if (fields[i].nothing) out.nothing.push_back(fields[i].key);
      out.fields.emplace_back(std::move(fields[i].key), std::move(fields[i].value));
    }
  }

 private:
  std::string keyWord() const { return frontMatter_ ? "front matter key " : "key "; }

  // Reads the items of the list `key`, `depth` mappings below the top one,
  // up to its end: each a field named by its index ("tags.0"), a mapping's
  // members and a list's items below it. Returns the list as text: its items
  // joined by ", " when all are texts, else the empty text.
  std::string readSequence(Events& events, const std::string& key, std::size_t depth,
                           std::vector<ReadField>& fields, std::vector<Error>& warnings) {
    std::string joined;
    bool flat = true;
    std::size_t n = 0;
    for (fy_event* item; (item = events.next()) != nullptr && item->type != FYET_SEQUENCE_END;
         ++n) {
      std::string itemKey = key + "." + std::to_string(n);
      if (item->type == FYET_SCALAR) {
        std::string value = textOf(item);
        if (flat) joined += (n == 0 ? "" : ", ") + value;
        fields.push_back({std::move(itemKey), std::move(value), depth + 1});
      } else if (item->type == FYET_MAPPING_START) {
        flat = false;
        fields.push_back({itemKey, {}, depth + 1});
        readMapping(events, itemKey + ".", depth + 2, fields, warnings);
      } else if (item->type == FYET_SEQUENCE_START) {
        flat = false;
        std::size_t self = fields.size();
        fields.push_back({itemKey, {}, depth + 1});
        fields[self].value = readSequence(events, itemKey, depth + 1, fields, warnings);
      } else {
        flat = false;  // an alias
      }
    }
    if (!flat) joined.clear();
    return joined;
  }

  // Reads the members of the mapping that `prefix` names, `depth` mappings
  // below the top one, up to its end.
  void readMapping(Events& events, const std::string& prefix, std::size_t depth,
                   std::vector<ReadField>& fields, std::vector<Error>& warnings) {
    std::unordered_map<std::string, std::size_t> given;  // each key's first field of this mapping
    for (fy_event* e; (e = events.next()) != nullptr && e->type != FYET_MAPPING_END;) {
      if (e->type != FYET_SCALAR) {
        std::size_t at = placeOf(e);
        if (opens(e)) skip(events, e);
        warnings.push_back(errorAt(Kind::malformed, path_, text_, at,
                                   "a " + std::string(frontMatter_ ? "front matter " : "") +
                                       "key must be a text; this one is left out"));
        e = events.next();  // its value
        if (e != nullptr && opens(e)) skip(events, e);
        continue;
      }
      std::string key = prefix + textOf(e);
      std::size_t keyAt = placeOf(e);
      fy_event* v = events.next();
      if (v == nullptr) return;
      // The later value counts, as in a data file; but a key written twice
      // is mostly one forgotten higher up.
      auto [earlier, fresh] = given.try_emplace(key, fields.size());
      if (!fresh) {
        for (std::size_t k = earlier->second; k < fields.size(); ++k) {
          // The key itself, and the members of the mapping it held.
          bool itself = fields[k].key == key && fields[k].depth == depth;
          bool member = fields[k].depth > depth && fields[k].key.rfind(key + ".", 0) == 0;
          if (itself || member) fields[k].gone = true;
        }
        earlier->second = fields.size();
        warnings.push_back(
            errorAt(Kind::writtenTwice, path_, text_, keyAt,
                    keyWord() + quoted(key) + " is given again; this later value counts"));
      }
      std::size_t valueAt = placeOf(v);
      std::string value;
      bool nothing = false;
      if (v->type == FYET_SCALAR) {
        value = textOf(v);
        nothing = !nothingWritten(value).empty() && v->scalar.value != nullptr &&
                  fy_token_scalar_style(v->scalar.value) == FYSS_PLAIN;
        // A draft the build cannot tell is built, and said so: a typo must not
        // publish silently, nor keep back what was meant to ship.
        if (depth == 0 && key == "draft" && draftValue(value) == DraftValue::neither) {
          warnings.push_back(errorAt(Kind::unclear, path_, text_, valueAt,
                                     "draft: " + quoted(value) +
                                         " is neither true nor false; the " +
                                         (frontMatter_ ? "post" : "entry") + " is built"));
        }
      } else if (v->type == FYET_SEQUENCE_START) {
        std::size_t self = fields.size();
        fields.push_back({key, {}, depth});
        fields[self].value = readSequence(events, key, depth, fields, warnings);
        continue;
      } else if (v->type == FYET_MAPPING_START) {
        fields.push_back({key, {}, depth});
        readMapping(events, key + ".", depth + 1, fields, warnings);
        continue;
      }
      fields.push_back({std::move(key), std::move(value), depth, false, nothing});
    }
  }

  std::string_view path_;
  std::string_view text_;
  std::size_t firstLine_;
  bool frontMatter_;
};

// The item of a list whose name a message gives it.
std::string_view kindOf(const fy_event* e) {
  switch (e->type) {
    case FYET_SEQUENCE_START:
      return "a list";
    case FYET_ALIAS:
      return "an alias";
    default:
      return "a text";
  }
}

}  // namespace

YamlReader::YamlReader() { open(); }
YamlReader::~YamlReader() { close(); }

void YamlReader::open() {
  fy_diag_cfg cfg;
  fy_diag_cfg_default(&cfg);
  cfg.fp = nullptr;
  cfg.level = FYET_ERROR;
  diag_ = fy_diag_create(&cfg);
  if (diag_ != nullptr) fy_diag_set_collect_errors(diag_, true);
  fy_parse_cfg parse{nullptr, static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG),
                     nullptr, diag_};
  parser_ = fy_parser_create(&parse);
}

void YamlReader::close() {
  if (parser_ != nullptr) fy_parser_destroy(parser_);
  if (diag_ != nullptr) fy_diag_destroy(diag_);
  parser_ = nullptr;
  diag_ = nullptr;
}

Error YamlReader::readFrontMatter(std::string_view path, std::string_view text,
                                  std::string_view yaml, std::size_t firstLine, YamlFields& out) {
  std::vector<YamlFields> entries;
  std::vector<Error> warnings;
  Error e = read(path, text, yaml, firstLine, false, entries, warnings);
  if (!entries.empty()) out = std::move(entries.front());
  return e;
}

Error YamlReader::readDataFile(std::string_view path, std::string_view text,
                               std::vector<YamlFields>& entries, std::vector<Error>& warnings) {
  return read(path, text, text, 1, true, entries, warnings);
}

Error YamlReader::read(std::string_view path, std::string_view text, std::string_view yaml,
                       std::size_t firstLine, bool list, std::vector<YamlFields>& entries,
                       std::vector<Error>& warnings) {
  if (parser_ == nullptr) throw std::bad_alloc();
  fy_parser_reset(parser_);
  if (fy_parser_set_string(parser_, yaml.data(), yaml.size()) != 0) throw std::bad_alloc();
  MappingReader reader(path, text, firstLine, !list);
  Error error;
  {
    Events events(parser_);
    // The stream, a document, then its mapping, or its list of them.
    fy_event* e = events.next();
    while (e != nullptr && (e->type == FYET_STREAM_START || e->type == FYET_DOCUMENT_START)) {
      e = events.next();
    }
    bool empty = e == nullptr || e->type == FYET_STREAM_END || e->type == FYET_DOCUMENT_END ||
                 (list && e->type == FYET_SCALAR && textOf(e).empty());
    if (!empty && !list && e->type == FYET_MAPPING_START) {
      reader.readEntry(events, entries.emplace_back());
    } else if (!empty && !list) {
      error = errorAt(Kind::malformed, path, text, reader.placeOf(e),
                      "front matter must be keys with their values (a YAML mapping)");
    } else if (!empty && e->type == FYET_SEQUENCE_START) {
      for (fy_event* item; (item = events.next()) != nullptr && item->type != FYET_SEQUENCE_END;) {
        YamlFields& entry = entries.emplace_back();
        entry.at = reader.placeOf(item);
        if (item->type == FYET_MAPPING_START) {
          reader.readEntry(events, entry);
          for (Error& w : entry.warnings) warnings.push_back(std::move(w));
          entry.warnings.clear();
          continue;
        }
        warnings.push_back(errorAt(Kind::malformed, path, text, reader.placeOf(item),
                                   "element " + std::to_string(entries.size() - 1) + " is " +
                                       std::string(kindOf(item)) +
                                       ", not a mapping; its entry has no keys"));
        if (opens(item)) skip(events, item);
      }
    } else if (!empty) {
      error = errorAt(Kind::malformed, path, text, reader.placeOf(e),
                      "a data file must hold a list of mappings, found " +
                          std::string(e->type == FYET_MAPPING_START ? "a mapping" : kindOf(e)));
    }
    while (e != nullptr) e = events.next();
  }
  if (error.empty() && fy_parser_get_stream_error(parser_)) {
    void* iterator = nullptr;
    fy_diag_error* failure = diag_ ? fy_diag_errors_iterate(diag_, &iterator) : nullptr;
    std::string prefix = list ? "" : "front matter: ";
    if (failure == nullptr) {
      error = errorAt(Kind::malformed, path, text, offsetOf(text, firstLine, 1),
                      list ? "the file is no YAML" : "the front matter is no YAML");
    } else {
      std::size_t at = offsetOf(text, firstLine + static_cast<std::size_t>(failure->line) - 1,
                                static_cast<std::size_t>(failure->column));
      error = errorAt(Kind::malformed, path, text, at, prefix + failure->msg);
    }
  }
  // libfyaml leaves a parser that met an error in no state to be reset, and
  // its diagnostics keep the error: the next text gets a parser of its own.
  if (!error.empty()) {
    close();
    open();
  }
  return error;
}

std::size_t yamlValuePlace(std::string_view text, std::string_view yaml, std::size_t firstLine,
                           std::size_t item, std::string_view key) {
  fy_parse_cfg parse{nullptr, FYPCF_QUIET, nullptr, nullptr};
  fy_parser* parser = fy_parser_create(&parse);
  if (parser == nullptr) throw std::bad_alloc();
  std::size_t place = std::string_view::npos;
  if (fy_parser_set_string(parser, yaml.data(), yaml.size()) == 0) {
    Events events(parser);
    MappingReader marks("", text, firstLine, true);
    fy_event* e = events.next();
    while (e != nullptr && (e->type == FYET_STREAM_START || e->type == FYET_DOCUMENT_START)) {
      e = events.next();
    }
    // Into the item, when the YAML is a list.
    if (e != nullptr && item != std::string_view::npos) {
      e = e->type == FYET_SEQUENCE_START ? events.next() : nullptr;
      for (std::size_t k = 0; e != nullptr && e->type != FYET_SEQUENCE_END && k < item; ++k) {
        if (opens(e)) skip(events, e);
        e = events.next();
      }
      if (e != nullptr && e->type == FYET_SEQUENCE_END) e = nullptr;
    }
    // Then down the mappings, one key of the path at a time.
    std::string path;
    bool inMapping = e != nullptr && e->type == FYET_MAPPING_START;
    while (inMapping && place == std::string_view::npos) {
      inMapping = false;
      for (fy_event* k = events.next(); k != nullptr && k->type != FYET_MAPPING_END;
           k = events.next()) {
        bool named = k->type == FYET_SCALAR;
        std::string full = path + (named ? textOf(k) : std::string());
        if (opens(k)) skip(events, k);
        fy_event* v = events.next();
        if (v == nullptr) break;
        if (named && full == key) {
          place = marks.placeOf(v);
          break;
        }
        if (named && v->type == FYET_MAPPING_START &&
            key.substr(0, full.size() + 1) == full + ".") {
          path = full + ".";
          inMapping = true;
          break;
        }
        if (opens(v)) skip(events, v);
      }
    }
  }
  fy_parser_destroy(parser);
  return place;
}

}  // namespace pavimero
