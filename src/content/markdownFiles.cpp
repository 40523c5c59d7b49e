#include "markdownFiles.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "entryLists.h"
#include "fileOperations.h"
#include "globNames.h"
#include "jsonInput.h"
#include "markdown.h"
#include "onThreads.h"
#include "places.h"
#include "text.h"

namespace pavimero {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// What one file gives: its fields, where its body begins, its warnings, or
// the error that stops the build.
struct Post {
  std::vector<std::pair<std::string, std::string>> fields;  // as read
  std::unique_ptr<char[]> block;                            // the entry's texts, once made
  std::vector<DataField> entry;                             // into `block`, in key order
  std::vector<Error> warnings;
  std::size_t bodyAt = 0;
  bool bodySet = false;  // the front matter sets `body`
  bool tocSet = false;   // or `toc`, or `summary`, which then are not rendered
  bool summarySet = false;
  Error error;
};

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

// One parser of YAML for the posts of one thread: made once, reset for each.
class FrontMatterReader {
 public:
  FrontMatterReader() { open(); }
  ~FrontMatterReader() { close(); }
  FrontMatterReader(const FrontMatterReader&) = delete;
  FrontMatterReader& operator=(const FrontMatterReader&) = delete;

  // Reads the YAML `yaml`, which stands at line `firstLine` of the file
  // `path` whose text is `text`, into `post`.
  void read(std::string_view path, std::string_view text, std::string_view yaml,
            std::size_t firstLine, Post& post) {
    readWith(path, text, yaml, firstLine, post);
    // libfyaml leaves a parser that met an error in no state to be reset, and
    // its diagnostics keep the error: the next post gets a parser of its own.
    if (!post.error.empty()) {
      close();
      open();
    }
  }

 private:
  void open() {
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
  void close() {
    if (parser_ != nullptr) fy_parser_destroy(parser_);
    if (diag_ != nullptr) fy_diag_destroy(diag_);
    parser_ = nullptr;
    diag_ = nullptr;
  }

  void readWith(std::string_view path, std::string_view text, std::string_view yaml,
                std::size_t firstLine, Post& post) {
    if (parser_ == nullptr) throw std::bad_alloc();
    path_ = path;
    text_ = text;
    firstLine_ = firstLine;
    fy_parser_reset(parser_);
    if (fy_parser_set_string(parser_, yaml.data(), yaml.size()) != 0) throw std::bad_alloc();
    Events events(parser_);
    // The stream, a document, then the mapping of keys, if there is any.
    fy_event* e = events.next();
    while (e != nullptr && (e->type == FYET_STREAM_START || e->type == FYET_DOCUMENT_START)) {
      e = events.next();
    }
    if (e != nullptr && e->type == FYET_MAPPING_START) {
      readMapping(events, post);
      e = events.next();
    } else if (e != nullptr && e->type != FYET_STREAM_END && e->type != FYET_DOCUMENT_END) {
      post.error = errorAt(Kind::malformed, path_, text_, placeOf(e),
                           "front matter must be keys with their values (a YAML mapping)");
      return;
    }
    while (e != nullptr) e = events.next();
    if (post.error.empty() && fy_parser_get_stream_error(parser_)) post.error = yamlError();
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

  std::size_t placeOf(fy_event* e) const {
    const fy_mark* mark = fy_event_start_mark(e);
    if (mark == nullptr) return offsetOf(text_, firstLine_, 1);
    return offsetOf(text_, firstLine_ + static_cast<std::size_t>(mark->line),
                    static_cast<std::size_t>(mark->column) + 1);
  }

  static std::string textOf(fy_event* e) {
    std::size_t length = 0;
    const char* text = e->scalar.value ? fy_token_get_text(e->scalar.value, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
  }

  // Passes over the rest of the collection that `e` opened.
  static void skip(Events& events, fy_event* e) {
    for (int depth = 1; depth > 0 && (e = events.next()) != nullptr;) {
      if (e->type == FYET_MAPPING_START || e->type == FYET_SEQUENCE_START) ++depth;
      if (e->type == FYET_MAPPING_END || e->type == FYET_SEQUENCE_END) --depth;
    }
  }

  void deeper(std::string_view key, std::size_t at, Post& post) {
    post.warnings.push_back(
        errorAt(Kind::malformed, path_, text_, at,
                "front matter key " + quoted(key) +
                    " holds a value deeper than a list of texts; it is the empty text"));
  }

  void readMapping(Events& events, Post& post) {
    std::unordered_set<std::string> keys;
    for (fy_event* e; (e = events.next()) != nullptr && e->type != FYET_MAPPING_END;) {
      if (e->type != FYET_SCALAR) {
        std::size_t at = placeOf(e);
        if (e->type == FYET_MAPPING_START || e->type == FYET_SEQUENCE_START) skip(events, e);
        post.warnings.push_back(errorAt(Kind::malformed, path_, text_, at,
                                        "a front matter key must be a text; this one is left out"));
        e = events.next();  // its value
        if (e != nullptr && (e->type == FYET_MAPPING_START || e->type == FYET_SEQUENCE_START)) {
          skip(events, e);
        }
        continue;
      }
      std::string key = textOf(e);
      std::size_t keyAt = placeOf(e);
      fy_event* v = events.next();
      if (v == nullptr) return;
      std::size_t valueAt = placeOf(v);
      std::string value;
      if (v->type == FYET_SCALAR) {
        value = textOf(v);
        // A draft the build cannot tell is built, and said so: a typo must not
        // publish silently, nor keep back what was meant to ship.
        if (key == "draft" && draftValue(value) == DraftValue::neither) {
          post.warnings.push_back(
              errorAt(Kind::unclear, path_, text_, valueAt,
                      "draft: " + quoted(value) + " is neither true nor false; the post is built"));
        }
      } else if (v->type == FYET_SEQUENCE_START) {
        bool flat = true;
        for (fy_event* item;
             (item = events.next()) != nullptr && item->type != FYET_SEQUENCE_END;) {
          if (item->type == FYET_SCALAR) {
            if (flat) value += (value.empty() ? "" : ", ") + textOf(item);
          } else {
            flat = false;
            if (item->type == FYET_MAPPING_START || item->type == FYET_SEQUENCE_START) {
              skip(events, item);
            }
          }
        }
        if (!flat) {
          value.clear();
          deeper(key, keyAt, post);
        }
      } else if (v->type == FYET_MAPPING_START) {
        skip(events, v);
        deeper(key, keyAt, post);
      }
      if (key == "body") post.bodySet = true;
      if (key == "toc") post.tocSet = true;
      if (key == "summary") post.summarySet = true;
      // The later value counts, as in a data file; but a key written twice is
      // mostly one forgotten higher up.
      if (!keys.insert(key).second) {
        post.warnings.push_back(errorAt(
            Kind::writtenTwice, path_, text_, keyAt,
            "front matter key " + quoted(key) + " is given again; this later value counts"));
      }
      post.fields.emplace_back(std::move(key), std::move(value));
    }
  }

  Error yamlError() const {
    void* iterator = nullptr;
    fy_diag_error* error = diag_ ? fy_diag_errors_iterate(diag_, &iterator) : nullptr;
    if (error == nullptr) {
      return errorAt(Kind::malformed, path_, text_, offsetOf(text_, firstLine_, 1),
                     "the front matter is no YAML");
    }
    std::size_t at = offsetOf(text_, firstLine_ + static_cast<std::size_t>(error->line) - 1,
                              static_cast<std::size_t>(error->column));
    return errorAt(Kind::malformed, path_, text_, at, std::string("front matter: ") + error->msg);
  }

  fy_diag* diag_ = nullptr;
  fy_parser* parser_ = nullptr;
  std::string_view path_;
  std::string_view text_;
  std::size_t firstLine_ = 1;
};

// Where the line that starts at `at` ends, without its line feed and a
// carriage return before it, and where the next begins.
std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next) {
  std::size_t feed = text.find('\n', at);
  next = feed == std::string_view::npos ? text.size() : feed + 1;
  std::string_view line =
      text.substr(at, (feed == std::string_view::npos ? text.size() : feed) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads the post `text` of the file `path` into `post`.
void parsePost(FrontMatterReader& reader, const std::string& path, std::string_view text,
               Post& post) {
  std::size_t bad = firstInvalidUtf8(text);
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos && nul < bad) {
    post.error = errorAt(Kind::malformed, path, text, nul,
                         "a Markdown file holds no NUL byte, found byte 0x00");
  } else if (bad != std::string::npos) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[bad]));
    post.error =
        errorAt(Kind::malformed, path, text, bad, std::string("invalid UTF-8, found byte ") + hex);
  }
  if (!post.error.empty()) {
    if (looksLikeUtf16(text)) {
      Error hinted = std::move(post.error).hint(utf16Hint);
      post.error = std::move(hinted);
    }
    return;
  }
  std::size_t start = text.compare(0, byteOrderMark.size(), byteOrderMark) == 0 ? 3 : 0;
  std::size_t next = 0;
  if (lineAt(text, start, next) != "---") {
    post.bodyAt = start;
    return;
  }
  std::size_t yamlStart = next;
  for (std::size_t at = next; at < text.size(); at = next) {
    if (lineAt(text, at, next) == "---") {
      reader.read(path, text, text.substr(yamlStart, at - yamlStart), 2, post);
      post.bodyAt = next;
      return;
    }
  }
  post.error = errorAt(Kind::malformed, path, text, start,
                       "the front matter opened here is never closed by a line \"---\"");
}

void readPost(FrontMatterReader& reader, const std::string& path, Post& post) {
  std::string text;
  post.error = readFile(path, text);
  if (post.error.empty()) parsePost(reader, path, text, post);
}

// The folder of a glob that holds every match: its parts before the first
// one with '*' or '?'.
std::string fixedFolderOf(std::string_view pattern) {
  std::string folder;
  std::size_t from = 0;
  for (;;) {
    std::size_t slash = pattern.find('/', from);
    if (slash == std::string_view::npos) return folder;
    std::string_view part = pattern.substr(from, slash - from);
    if (isGlob(part)) return folder;
    folder = std::string(pattern.substr(0, slash));
    from = slash + 1;
  }
}

std::string withoutMarkdownSuffix(std::string_view name) {
  return std::string(name.substr(0, name.size() - 3));
}

// Gives `post` the keys of its file, `match` below the glob's `folder`, where
// its front matter does not set them, and makes its entry: one block holds
// the texts, its fields in key order.
void makeEntry(const std::string& match, const std::string& folder, Post& post) {
  std::string_view name = std::string_view(match).substr(match.rfind('/') + 1);
  std::string below = folder.empty() ? match : match.substr(folder.size() + 1);
  std::pair<std::string, std::string> derived[] = {
      {"body", ""},    {"toc", ""},
      {"summary", ""}, {"slug", withoutMarkdownSuffix(name)},
      {"path", match}, {"pageName", withoutMarkdownSuffix(below)}};
  for (auto& field : derived) {
    bool set = std::any_of(post.fields.begin(), post.fields.end(),
                           [&](const auto& given) { return given.first == field.first; });
    if (!set) post.fields.emplace_back(field.first, std::move(field.second));
  }
  std::stable_sort(post.fields.begin(), post.fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t size = 0;
  for (const auto& [key, value] : post.fields) size += key.size() + value.size();
  post.block = std::make_unique<char[]>(std::max<std::size_t>(size, 1));
  char* p = post.block.get();
  for (std::size_t f = 0; f < post.fields.size(); ++f) {
    const auto& [key, value] = post.fields[f];
    // Of a key given twice, the later counts.
    if (f + 1 < post.fields.size() && post.fields[f + 1].first == key) continue;
    std::copy_n(key.data(), key.size(), p);
    std::string_view k(p, key.size());
    p += key.size();
    std::copy_n(value.data(), value.size(), p);
    post.entry.push_back({k, std::string_view(p, value.size())});
    p += value.size();
  }
  post.fields = {};
}

}  // namespace

bool namesMarkdownFiles(std::string_view name) {
  return isGlob(name) && name.size() > 3 && name.substr(name.size() - 3) == ".md";
}

Error readMarkdownFiles(std::string_view inputFolder, std::string_view pattern,
                        std::string_view shownPath, std::size_t threads, DataEntries& entries) {
  entries = DataEntries();
  entries.fromMarkdown = true;
  std::vector<std::string> matches = globMatches(inputFolder, pattern, GlobMatches::files);
  if (matches.empty()) {
    entries.warnings.emplace_back(Kind::notFound,
                                  std::string(shownPath) + " matches no Markdown file");
    return {};
  }
  std::vector<Post> posts(matches.size());
  std::size_t pieces = std::max<std::size_t>(1, std::min(threads, matches.size() / 64));
  std::string folder = fixedFolderOf(pattern);
  onThreads(pieces, [&](std::size_t k) {
    FrontMatterReader reader;
    for (std::size_t i = matches.size() * k / pieces; i < matches.size() * (k + 1) / pieces; ++i) {
      readPost(reader, joinPath(inputFolder, matches[i]), posts[i]);
      if (posts[i].error.empty()) makeEntry(matches[i], folder, posts[i]);
    }
  });
  for (Post& post : posts) {
    if (!post.error.empty()) return std::move(post.error);
  }
  std::vector<std::size_t> ends;
  std::size_t fieldCount = 0;
  for (const Post& post : posts) fieldCount += post.entry.size();
  entries.fields.reserve(fieldCount);
  entries.decoded.reserve(posts.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    Post& post = posts[i];
    entries.fields.insert(entries.fields.end(), post.entry.begin(), post.entry.end());
    entries.decoded.push_back(std::move(post.block));
    ends.push_back(entries.fields.size());
    entries.files.push_back(joinPath(inputFolder, matches[i]));
    entries.bodyAt.push_back(post.bodyAt);
    // A body of the front matter's own is not Markdown of the file, nor are
    // its contents and summary.
    char rendered = 0;
    if (!post.bodySet) {
      rendered = renderedBody;
      if (!post.tocSet) rendered |= renderedToc;
      if (!post.summarySet) rendered |= renderedSummary;
    }
    entries.bodyFromFile.push_back(rendered);
    for (Error& warning : post.warnings) entries.warnings.push_back(std::move(warning));
  }
  entries.list.resize(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    entries.list[i] = {entries.fields.data() + begin, ends[i] - begin};
  }
  return {};
}

Error readMarkdownTexts(std::span<const std::string_view> texts, std::size_t& fields) {
  FrontMatterReader reader;
  fields = 0;
  Error first;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string match = "posts/" + std::to_string(i) + ".md";
    Post post;
    parsePost(reader, match, texts[i], post);
    if (post.error.empty()) {
      makeEntry(match, "posts", post);
      fields += post.entry.size();
    } else if (first.empty()) {
      first = std::move(post.error);
    }
  }
  return first;
}

Error withBody(const DataEntries& entries, std::size_t i, std::vector<DataField>& fields,
               RenderedMarkdown& body) {
  std::string text;
  Error e = readFile(entries.files[i], text);
  if (!e.empty()) return e;
  std::size_t from = std::min(entries.bodyAt[i], text.size());
  // md4c's time and memory grow with how deep a post nests.
  std::size_t deep = nestedPast(std::string_view(text).substr(from), maxMarkdownDepth);
  if (deep != std::string_view::npos) {
    return errorAt(Kind::limit, entries.files[i], text, from + deep,
                   "lists and block quotes nested deeper than " + std::to_string(maxMarkdownDepth) +
                       " levels");
  }
  std::size_t at = from;
  body = renderMarkdown(std::string_view(text).substr(at));
  if (entries.plainCode != nullptr) {
    for (const RenderedMarkdown::PlainCode& code : body.plainCode) {
      entries.plainCode->note(code.language, entries.files[i], i, text, at + code.at);
    }
  }
  DataEntry entry = entries[i];
  fields.assign(entry.begin(), entry.end());
  char rendered = entries.bodyFromFile[i];
  for (DataField& field : fields) {
    if (field.key == "body" && (rendered & renderedBody) != 0) field.value = body.html;
    if (field.key == "toc" && (rendered & renderedToc) != 0) field.value = body.toc;
    if (field.key == "summary" && (rendered & renderedSummary) != 0) field.value = body.summary;
  }
  return {};
}

void PlainCodeBlocks::note(const std::string& language, const std::string& path, std::size_t post,
                           std::string_view text, std::size_t at) {
  MutexLock lock(mutex_);
  auto [found, added] = first_.try_emplace(language);
  First& first = found->second;
  if (!added && (first.post < post || (first.post == post && first.at <= at))) return;
  first = {post, at,
           errorAt(Kind::unknownName, path, text, at,
                   "no highlighting for " + quoted(language) + "; the block is plain code")};
}

Error PlainCodeBlocks::warn(Diagnostics& diagnostics) {
  std::vector<First> all;
  {
    MutexLock lock(mutex_);
    for (auto& [language, first] : first_) all.push_back(std::move(first));
    first_.clear();
  }
  std::stable_sort(all.begin(), all.end(), [](const First& a, const First& b) {
    return a.post != b.post ? a.post < b.post : a.at < b.at;
  });
  for (First& first : all) {
    Error e = diagnostics.warn(std::move(first.warning));
    if (!e.empty()) return e;
  }
  return {};
}

Error MarkdownLists::get(std::string_view inputFolder, std::string_view pattern,
                         std::string_view shownPath, std::size_t threads,
                         std::shared_ptr<const DataEntries>& entries) {
  return posts_.get(joinPath(inputFolder, pattern), entries,
                    [&](std::shared_ptr<DataEntries>& read) {
                      read = std::make_shared<DataEntries>();
                      Error e = readMarkdownFiles(inputFolder, pattern, shownPath, threads, *read);
                      read->plainCode = std::make_shared<PlainCodeBlocks>();
                      {
                        MutexLock lock(mutex_);
                        plainCode_.push_back(read->plainCode);
                      }
                      if (e.empty() && inputs != nullptr) {
                        for (const std::string& file : read->files) inputs->note(file);
                      }
                      return e;
                    });
}

Error MarkdownLists::warnPlainCode(Diagnostics& diagnostics) {
  std::vector<std::shared_ptr<PlainCodeBlocks>> lists;
  {
    MutexLock lock(mutex_);
    lists = plainCode_;
  }
  for (const std::shared_ptr<PlainCodeBlocks>& list : lists) {
    Error e = list->warn(diagnostics);
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
