/*
 * Turns the files a glob matches into entries: each file is checked, its front matter read and the
 * keys it lacks filled in, and the texts packed into one block that the entry's fields point into.
 * Posts are read on several threads, while the defaults before them and the merging after them run
 * on one, so the result does not depend on timing. A body is not kept, only the place where it
 * begins; withBody reads the file again and renders it when an entry is wanted whole. Rendering
 * notes code blocks without highlighting in PlainCodeBlocks, which warnPlainCode empties, so it
 * belongs after the rendering.
 */
#include "markdownFiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fileOperations.h"
#include "globNames.h"
#include "jsonInput.h"
#include "markdown.h"
#include "onThreads.h"
#include "places.h"
#include "text.h"
#include "yamlEntries.h"

namespace pavimero {

namespace {

// Three bytes long, which is the 3 that parsePost and frontMatterOf start at when a text begins
// with it.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// What one file gives: its fields (as read) and their warnings, where its
// body begins, or the error that stops the build.
struct Post : YamlFields {
  // `entry` holds views into this block, so it must live as long as they do. Moving the pointer
  // leaves the texts where they are.
  std::unique_ptr<char[]> block;  // the entry's texts, once made
  std::vector<DataField> entry;   // into `block`, in key order
  // Counted in bytes from the start of the file, byte order mark and front matter included, so
  // that it still fits when withBody reads the file again.
  std::size_t bodyAt = 0;
  bool bodySet = false;  // the front matter sets `body`
  bool tocSet = false;   // or `toc`, or `summary`, which then are not rendered
  bool summarySet = false;
  Error error;
};

// Where the line that starts at `at` ends, without its line feed and a
// carriage return before it, and where the next begins.
std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next) {
  // For "a\r\nb" at 0 the line is "a" and `next` is 3. A last line without a line feed gives
  // `next` = text.size(), which ends the callers' loops.
  std::size_t feed = text.find('\n', at);
  next = feed == std::string_view::npos ? text.size() : feed + 1;
  std::string_view line =
      text.substr(at, (feed == std::string_view::npos ? text.size() : feed) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads the post `text` of the file `path` into `post`.
void parsePost(YamlReader& reader, const std::string& path, std::string_view text, Post& post) {
  std::size_t bad = firstInvalidUtf8(text);
  std::size_t nul = text.find('\0');
  // npos is the greatest value, so this also holds when the UTF-8 is valid. When both faults
  // occur, the one nearer the start is told.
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
  // Only the very first line can open front matter. Without it the whole text is body, less a byte
  // order mark, which would otherwise be rendered.
  if (lineAt(text, start, next) != "---") {
    post.bodyAt = start;
    return;
  }
  std::size_t yamlStart = next;
  // For "---\ntitle: A\n---\nHi" the YAML is bytes 4 to 13, the closing line begins at 13 and the
  // body at 17. The first later line that is exactly "---" closes it, even if more follow in the
  // body.
  for (std::size_t at = next; at < text.size(); at = next) {
    if (lineAt(text, at, next) == "---") {
      post.error =
          reader.readFrontMatter(path, text, text.substr(yamlStart, at - yamlStart), 2, post);
      auto sets = [&](std::string_view key) {
        return std::any_of(post.fields.begin(), post.fields.end(),
                           [&](const auto& field) { return field.first == key; });
      };
      post.bodySet = sets("body");
      post.tocSet = sets("toc");
      post.summarySet = sets("summary");
      post.bodyAt = next;
      return;
    }
  }
  post.error = errorAt(Kind::malformed, path, text, start,
                       "the front matter opened here is never closed by a line \"---\"");
}

// Where the front matter of the post `text` is: its YAML and the line it
// begins at; false for a post without one.
bool frontMatterOf(std::string_view text, std::string_view& yaml, std::size_t& firstLine) {
  // Finds the front matter by the same steps as parsePost; the two must change together, or places
  // would be told for YAML that was not the one read. An opening line that is never closed gives
  // false here, where parsePost gives an error.
  std::size_t start = text.compare(0, byteOrderMark.size(), byteOrderMark) == 0 ? 3 : 0;
  std::size_t next = 0;
  if (lineAt(text, start, next) != "---") return false;
  std::size_t yamlStart = next;
  for (std::size_t at = next; at < text.size(); at = next) {
    if (lineAt(text, at, next) == "---") {
      yaml = text.substr(yamlStart, at - yamlStart);
      firstLine = 2;
      return true;
    }
  }
  return false;
}

// The text is freed on return, so the memory held for many posts does not grow with their bodies.
void readPost(YamlReader& reader, const std::string& path, Post& post) {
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

// The name must end in ".md": the last three characters are cut off unchecked.
std::string withoutMarkdownSuffix(std::string_view name) {
  return std::string(name.substr(0, name.size() - 3));
}

// Gives `post` the keys of its file, `match` below the glob's `folder`, where
// its front matter does not set them, then those of `defaults` (the nearest
// first) that it still lacks, and makes its entry: one block holds the
// texts, its fields in key order.
void makeEntry(const std::string& match, const std::string& folder, Post& post,
               std::span<const YamlFields* const> defaults = {}) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole match is the name.
  std::string_view name = std::string_view(match).substr(match.rfind('/') + 1);
  std::string below = folder.empty() ? match : match.substr(folder.size() + 1);
  // For "blog/2024/a.md" under "blog", `slug` is "a", `path` the whole match and `pageName`
  // "2024/a". The first three stay empty until withBody fills them in.
  std::pair<std::string, std::string> derived[] = {
      {"body", ""},    {"toc", ""},
      {"summary", ""}, {"slug", withoutMarkdownSuffix(name)},
      {"path", match}, {"pageName", withoutMarkdownSuffix(below)}};
  // These come before the defaults, so a _defaults.yaml cannot change them: by then the post has
  // each of these keys.
  for (auto& field : derived) {
    bool set = std::any_of(post.fields.begin(), post.fields.end(),
                           [&](const auto& given) { return given.first == field.first; });
    if (!set) post.fields.emplace_back(field.first, std::move(field.second));
  }
  for (const YamlFields* given : defaults) {
    // Only the fields present before this file of defaults count as set. A key the file gives
    // twice is thus added twice, and its later value wins below, as in front matter.
    std::size_t own = post.fields.size();
    for (const auto& field : given->fields) {
      auto end = post.fields.begin() + static_cast<std::ptrdiff_t>(own);
      bool set = std::any_of(post.fields.begin(), end,
                             [&](const auto& has) { return has.first == field.first; });
      if (set) continue;
      post.fields.push_back(field);
      // The mark is kept by key apart from the value, so it has to be carried over with the field.
      if (given->saysNothing(field.first)) post.nothing.push_back(field.first);
    }
  }
  // The sort must be stable: fields of one key stay in the order given, and the loop below keeps
  // the last of them.
  std::stable_sort(post.fields.begin(), post.fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t size = 0;
  // Counts repeated keys too, though they are not copied, so the block is never too small. It
  // cannot grow later, since views already point into it.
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
    if (post.saysNothing(key)) post.entry.back().value = nothingWritten(value);
    p += value.size();
  }
  // The entry now points only into the block, so the separate strings can go.
  post.fields = {};
}

// The file of defaults a folder may hold for the posts in and below it.
constexpr std::string_view defaultsName = "_defaults.yaml";

// The folders from the glob's `folder` down to the one that holds `match`,
// the glob's first.
std::vector<std::string> foldersDownTo(const std::string& folder, const std::string& match) {
  // For "blog/2024/05/a.md" under "blog" this gives "blog", "blog/2024" and "blog/2024/05". With
  // an empty `folder` the first is the input folder itself.
  std::vector<std::string> folders{folder};
  std::size_t from = folder.empty() ? 0 : folder.size() + 1;
  for (std::size_t slash = match.find('/', from); slash != std::string::npos;
       slash = match.find('/', slash + 1)) {
    folders.push_back(match.substr(0, slash));
  }
  return folders;
}

// Reads the _defaults.yaml of each folder of `folders` not read yet (below
// the input folder) into `read`: a folder without one gives no fields.
Error readDefaults(std::string_view inputFolder, const std::vector<std::string>& folders,
                   YamlReader& reader, std::map<std::string, YamlFields>& read,
                   DataEntries& entries) {
  for (const std::string& folder : folders) {
    if (read.count(folder) != 0) continue;
    // This makes a record even when the folder turns out to have no file, so it is not tried
    // again. References into a std::map stay valid as it grows, which the caller's pointers rely
    // on.
    YamlFields& fields = read[folder];
    std::string path = joinPath(
        inputFolder, folder.empty() ? std::string(defaultsName) : joinPath(folder, defaultsName));
    std::string text;
    Error e = readFile(path, text);
    // Only a missing file is passed over; one that is there but cannot be read stops the reading.
    if (e.kind == Kind::notFound) continue;
    // The file is YAML from its first line, so text and YAML are the same and lines count from 1.
    if (e.empty()) e = reader.readFrontMatter(path, text, text, 1, fields);
    if (!e.empty()) return e;
    entries.alsoRead.push_back(path);
    // Moved out here, once per file, so that a warning is not repeated for each post that takes
    // the defaults.
    for (Error& warning : fields.warnings) entries.warnings.push_back(std::move(warning));
    fields.warnings.clear();
  }
  return {};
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
  // A piece gets at least 64 files, unless there are fewer in all. 200 files on 8 threads make 3
  // pieces: 0 to 66, 66 to 133 and 133 to 200.
  std::size_t pieces = std::max<std::size_t>(1, std::min(threads, matches.size() / 64));
  std::string folder = fixedFolderOf(pattern);
  // Each post's defaults, read before the posts.
  std::map<std::string, YamlFields> defaults;
  // Points into `defaults`, which is filled before the threads start and only read by them.
  std::vector<std::vector<const YamlFields*>> defaultsOf(matches.size());
  {
    YamlReader reader;
    std::string lastFolder = "\n";  // no folder's name
    for (std::size_t i = 0; i < matches.size(); ++i) {
      std::string own = matches[i].substr(0, matches[i].rfind('/') + 1);
      // A post in the same folder as the one before it has the same defaults, so the folders are
      // not walked again.
      if (own == lastFolder && i > 0) {
        defaultsOf[i] = defaultsOf[i - 1];
        continue;
      }
      lastFolder = own;
      std::vector<std::string> folders = foldersDownTo(folder, matches[i]);
      Error e = readDefaults(inputFolder, folders, reader, defaults, entries);
      if (!e.empty()) return e;
      // The nearest first.
      for (std::size_t f = folders.size(); f-- > 0;) {
        const YamlFields& given = defaults[folders[f]];
        if (!given.fields.empty()) defaultsOf[i].push_back(&given);
      }
    }
  }
  onThreads(pieces, [&](std::size_t k) {
    // Each piece has a reader of its own, and each post is written by one piece only, so no lock
    // is needed.
    YamlReader reader;
    for (std::size_t i = matches.size() * k / pieces; i < matches.size() * (k + 1) / pieces; ++i) {
      readPost(reader, joinPath(inputFolder, matches[i]), posts[i]);
      if (posts[i].error.empty()) makeEntry(matches[i], folder, posts[i], defaultsOf[i]);
    }
  });
  // Looked at in path order once all pieces are done, so the same error is returned however the
  // threads ran.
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
    // Posts of 7 and 9 fields give ends 7 and 16, so the second one's fields begin at 7.
    ends.push_back(entries.fields.size());
    entries.files.push_back(joinPath(inputFolder, matches[i]));
    entries.bodyAt.push_back(post.bodyAt);
    // A body of the front matter's own is not Markdown of the file, nor are
    // its contents and summary.
    char rendered = 0;
    // With nothing set in the front matter this comes to 7, with only `toc` set to 5. When `body`
    // is set it stays 0, and needsBody then skips the rendering.
    if (!post.bodySet) {
      rendered = renderedBody;
      if (!post.tocSet) rendered |= renderedToc;
      if (!post.summarySet) rendered |= renderedSummary;
    }
    entries.bodyFromFile.push_back(rendered);
    for (Error& warning : post.warnings) entries.warnings.push_back(std::move(warning));
  }
  // The list is made last because it points into `fields`, whose storage must not move any more.
  entries.list.resize(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    entries.list[i] = {entries.fields.data() + begin, ends[i] - begin};
  }
  return {};
}

Error readMarkdownTexts(std::span<const std::string_view> texts, std::size_t& fields) {
  YamlReader reader;
  fields = 0;
  Error first;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string match = "posts/" + std::to_string(i) + ".md";
    Post post;
    parsePost(reader, match, texts[i], post);
    // A post with an error does not end the loop: the same reader goes on to the next, and only
    // the first error is kept.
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
  // The file may have become shorter since its front matter was read; substr would throw for a
  // place past the end.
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
  // Places in `body` count from where the Markdown begins, so `at` is added to give a place in the
  // file.
  if (entries.plainCode != nullptr) {
    for (const RenderedMarkdown::PlainCode& code : body.plainCode) {
      entries.plainCode->note(code.language, entries.files[i], i, text, at + code.at);
    }
  }
  DataEntry entry = entries[i];
  // A copy, as `entries` is shared and const. The values set below point into `body`, which must
  // outlive `fields`.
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
  // Keeps the block with the lowest post, then the lowest place, in whatever order threads come.
  // The same block rendered again changes nothing.
  if (!added && (first.post < post || (first.post == post && first.at <= at))) return;
  first = {path, post, at,
           errorAt(Kind::unknownName, path, text, at,
                   "no highlighting for " + quoted(language) + "; the block is plain code")};
}

std::map<std::string, PlainCodeBlocks::First> PlainCodeBlocks::take() {
  MutexLock lock(mutex_);
  std::map<std::string, First> all = std::move(first_);
  // A moved-from map is valid but its content is not specified, so it is emptied outright.
  first_.clear();
  return all;
}

std::size_t frontMatterValuePlace(std::string_view text, std::string_view key) {
  std::string_view yaml;
  std::size_t firstLine = 1;
  if (!frontMatterOf(text, yaml, firstLine)) return std::string_view::npos;
  return yamlValuePlace(text, yaml, firstLine, std::string_view::npos, key);
}

Error MarkdownLists::get(std::string_view inputFolder, std::string_view pattern,
                         std::string_view shownPath, std::size_t threads,
                         std::shared_ptr<const DataEntries>& entries) {
  // The glob's joined path is the key. `shownPath` and `threads` are not part of it, so posts
  // already read keep the messages made for the first caller.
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
                        for (const std::string& file : read->alsoRead) inputs->note(file);
                      }
                      // The glob itself, whose folders a post added to them changes.
                      if (inputs != nullptr) inputs->note(joinPath(inputFolder, pattern));
                      return e;
                    });
}

Error MarkdownLists::warnPlainCode(Diagnostics& diagnostics) {
  std::vector<std::shared_ptr<PlainCodeBlocks>> lists;
  {
    MutexLock lock(mutex_);
    // Copied so that the lock is not held while the lists are emptied and the warnings given.
    lists = plainCode_;
  }
  // Of every glob's posts, each language at its first block in path order,
  // however many globs hold it and whichever a thread read first.
  using First = PlainCodeBlocks::First;
  std::map<std::string, First> firsts;
  // Compares paths rather than post numbers, since those count within one glob and mean nothing
  // across two.
  auto before = [](const First& a, const First& b) {
    return a.path != b.path ? a.path < b.path : a.at < b.at;
  };
  for (const std::shared_ptr<PlainCodeBlocks>& list : lists) {
    for (auto& [language, first] : list->take()) {
      auto [found, added] = firsts.try_emplace(language, first);
      if (!added && before(first, found->second)) found->second = std::move(first);
    }
  }
  std::vector<First> all;
  all.reserve(firsts.size());
  for (auto& [language, first] : firsts) all.push_back(std::move(first));
  // The map gave them by language; warnings are told in order of path and place.
  std::stable_sort(all.begin(), all.end(), before);
  for (First& first : all) {
    Error e = diagnostics.warn(std::move(first.warning));
    if (!e.empty()) return e;
  }
  return {};
}

}  // namespace pavimero
