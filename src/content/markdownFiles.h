// markdownFiles: a folder of Markdown posts as the entries of a data file.
//
// A data name that is a glob ending in ".md" ("posts/*.md",
// "blog/**/*.md") names the Markdown files it matches, one entry each, in
// byte order of their paths. A file may begin with front matter: a line
// "---", YAML, a line "---" (CRLF read as LF). Each key of it is a key of
// the entry, as yamlEntries.h reads a mapping: a scalar as text, a list of
// scalars as its items joined by ", ", a mapping's members by their dotted
// paths ("author.name"), a list deeper than that the empty text with a
// warning at its place; a key given again counts with its later value,
// with a warning there. Besides, each entry has `body` (the Markdown
// after the front matter, rendered to HTML; rendered only when the entry is
// used whole, see wholeEntry), `toc` and `summary` (its contents and its
// summary, markdown.h; rendered with it), `slug` (the file's name without ".md"),
// `path` (its path under the input folder) and `pageName` (its path below the
// glob's folder, without ".md"); front matter may set them instead. A key a
// post still lacks takes its value from the nearest "_defaults.yaml" (a
// mapping, read as front matter is) of the folders from the post's own up to
// the glob's folder, none above it; such a file is never a post.
//
// A file that is not UTF-8 or holds a NUL byte stops at its first bad byte;
// front matter without its closing line stops at its opening line;
// malformed YAML stops at its line and column, with libfyaml's reason. The
// first error in path order is returned. A fenced block whose language has
// no highlighting is warned of once per build and language, at its first
// block in path order of the posts rendered (MarkdownLists::warnPlainCode).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataEntries.h"
#include "diagnostics.h"
#include "errors.h"
#include "inputLog.h"
#include "markdown.h"
#include "readOnce.h"
#include "threadSafety.h"

namespace pavimero {

// Whether the data name `name` names Markdown files.
bool namesMarkdownFiles(std::string_view name);

// Fills `entries` with the Markdown files that `pattern` matches under
// `inputFolder` (`shownPath` is how messages name the pattern), read on up
// to `threads` threads, and their warnings.
Error readMarkdownFiles(std::string_view inputFolder, std::string_view pattern,
                        std::string_view shownPath, std::size_t threads, DataEntries& entries);

// Reads the posts `texts` in order on one parser, as readMarkdownFiles reads
// the files of one thread, and counts the fields of their entries in
// `fields`; returns the first post's error (for the fuzz target, which gives
// a parser post after post whatever they hold).
Error readMarkdownTexts(std::span<const std::string_view> texts, std::size_t& fields);

// The first code block of each language without highlighting among the
// posts of one glob rendered so far, by post and place; noted on any thread.
class PlainCodeBlocks {
 public:
  // Notes the block of `language` at `at` of `text`, the file `path`, post
  // `post` of the glob.
  void note(const std::string& language, const std::string& path, std::size_t post,
            std::string_view text, std::size_t at);
  // The first block of each language, by language, forgotten here.
  struct First {
    std::string path;
    std::size_t post = 0;
    std::size_t at = 0;
    Error warning;
  };
  std::map<std::string, First> take();

 private:
  Mutex mutex_;
  std::map<std::string, First> first_ GUARDED_BY(mutex_);
};

// The Markdown posts of each glob, read once per build by the first thread
// to ask and shared by all, so that a page's list and a record's pages are
// the same posts, read once.
class MarkdownLists {
 public:
  InputLog* inputs = nullptr;  // where each post read is noted, if anywhere

  // The posts `pattern` matches, as readMarkdownFiles reads them; an error is
  // not kept, so a later call reads again.
  Error get(std::string_view inputFolder, std::string_view pattern, std::string_view shownPath,
            std::size_t threads, std::shared_ptr<const DataEntries>& entries);

  // Once the pages are made: warns of each language without highlighting
  // once, at its first block in path order among the posts of every glob
  // rendered. Returns the warning that stops a strict build.
  Error warnPlainCode(Diagnostics& diagnostics);

 private:
  ReadOnce<DataEntries> posts_;
  Mutex mutex_;
  std::vector<std::shared_ptr<PlainCodeBlocks>> plainCode_ GUARDED_BY(mutex_);
};

// What of an entry of a Markdown post is rendered from its file
// (DataEntries::bodyFromFile): each key its front matter does not set.
inline constexpr char renderedBody = 1;
inline constexpr char renderedToc = 2;
inline constexpr char renderedSummary = 4;

// Whether entry `i` of `entries` needs its body read and rendered to be whole.
inline bool needsBody(const DataEntries& entries, std::size_t i) {
  return entries.fromMarkdown && entries.bodyFromFile[i] != 0;
}

// Entry `i` of `entries` with its body read again and rendered, in
// `fields`, whose values may point into `body`.
Error withBody(const DataEntries& entries, std::size_t i, std::vector<DataField>& fields,
               RenderedMarkdown& body);

// Where the front matter of the post `text` writes the value of `key` (a
// path of keys joined by "."), or npos.
std::size_t frontMatterValuePlace(std::string_view text, std::string_view key);

// Calls `use` with entry `i` of `entries` whole: for an entry of a Markdown
// file, with its body read again and rendered. Returns the reading's error,
// or what `use` returns. `plainCode`, where given, learns whether the body
// holds code without highlighting, which the build warns of at its end.
template <typename Use>
Error wholeEntry(const DataEntries& entries, std::size_t i, Use&& use, bool* plainCode = nullptr) {
  if (!needsBody(entries, i)) return use(entries[i]);
  std::vector<DataField> fields;
  RenderedMarkdown body;
  Error e = withBody(entries, i, fields, body);
  if (plainCode != nullptr && !body.plainCode.empty()) *plainCode = true;
  return e.empty() ? use(DataEntry(fields)) : e;
}

}  // namespace pavimero
