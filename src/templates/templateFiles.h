// templateFiles: the files a build fills and expands (pages, templates,
// templates of repeated pages), each read and prepared once: its tags found
// by its edition's rules, and the text between them made ready for filling.
//
// A template used by many pages is read and prepared once per build, by
// whichever build thread first needs it; all threads then share it. A file
// that cannot be read is not remembered, so each use of it gives its own
// error, with the build steps of where it was used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "errors.h"
#include "inputLog.h"
#include "readOnce.h"
#include "substitution.h"
#include "templateTags.h"

namespace pavimero {

// How the tags of a file are read.
enum class TagRules {
  lines,   // edition 1 page: tag lines are expanded
  copied,  // edition 1 template: tag lines are copied as text, with a warning
  html,    // edition 2: tags anywhere, as HTML reads them
};

// The attribute names a tag of edition 2 takes.
std::span<const std::string_view> knownTagAttributes();

struct TemplateFile {
  std::string path;      // as it was read: "./webInput/card.html"
  std::string identity;  // the path normalised, the same however it is spelt
  std::string text;
  // A template's byte-order mark is not text of the template: it is taken
  // off `text`, and only the page a template is the whole of starts with it.
  bool byteOrderMark = false;
  TagRules rules = TagRules::lines;
  TagScan scan;
  // The runs of text before, between and after the tags, prepared for
  // filling: run k ends where tag k begins. With the marks "[[i]]", "[[n]]"
  // and "[[count]]" in any file that is filled (all but edition 1's pages).
  std::vector<PreparedTemplate> runs;
  // The file's identity, never given to another file of the same build (see
  // TemplateCache::newId), so that what is kept of it from page to page (fill
  // plans, shapes of pages) is never taken for another file's, even one made
  // at the address where this one was.
  std::uint64_t id = 0;

  TemplateFile() = default;
  TemplateFile(const TemplateFile&) = delete;  // the runs point into `text`
  TemplateFile& operator=(const TemplateFile&) = delete;
};

// Prepares `file`, whose path and text are set, by `rules`.
void prepareTemplateFile(TemplateFile& file, TagRules rules);

// Reads the file at `path` and prepares it by `rules`; a template's
// byte-order mark is taken off (`asTemplate`), a page's kept.
Error readTemplateFile(std::string_view path, TagRules rules, TemplateFile& file,
                       bool asTemplate = false);

// The template files of one build, shared by its threads.
class TemplateCache {
 public:
  InputLog* inputs = nullptr;  // where each file read is noted, if anywhere

  // The template at `path` prepared by `rules`, read on first use.
  Error get(std::string_view path, TagRules rules, std::shared_ptr<const TemplateFile>& file);

  // An identity for a file of this build read outside the cache (a page).
  std::uint64_t newId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }

  // Notes whether the text of a file read (a template, or a page read
  // outside the cache) names the build's date or time, which a build that
  // would otherwise be made again unchanged must then show anew.
  void noteText(std::string_view text) {
    if (text.find("buildDate") != std::string_view::npos ||
        text.find("buildTime") != std::string_view::npos) {
      namesBuildTime_.store(true, std::memory_order_relaxed);
    }
  }
  bool namesBuildTime() const { return namesBuildTime_.load(std::memory_order_relaxed); }

 private:
  ReadOnce<TemplateFile> files_;
  std::atomic<std::uint64_t> nextId_{1};
  std::atomic<bool> namesBuildTime_{false};
};

}  // namespace pavimero
