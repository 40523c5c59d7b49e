/*
 * Turns one file's text into tags and the prepared runs of text around them. The tag rules choose
 * the scanner; the cuts it returns then split the text, so a scan with no tags leaves one run
 * holding the whole text. Reading comes first, then preparing, because the runs point into the
 * text, which must not change afterwards. The cache does both once for each pair of path and
 * rules.
 */
#include "templateFiles.h"

#include "entryLists.h"
#include "fileOperations.h"
#include "paths.h"

namespace pavimero {

std::span<const std::string_view> knownTagAttributes() {
  static constexpr std::string_view names[] = {"html",   "data",  "sort", "limit",
                                               "offset", "where", "each", "groupby"};
  return names;
}

void prepareTemplateFile(TemplateFile& file, TagRules rules) {
  file.rules = rules;
  std::string_view text = file.text;
  switch (rules) {
    case TagRules::lines:
      file.scan = scanTagLines(text, listRuleNames);
      break;
    case TagRules::copied:
      file.scan = scanTagLinesCopied(text);
      break;
    case TagRules::html:
      file.scan = scanTags(text, knownTagAttributes());
      break;
  }
  // A page of edition 1 is never filled; its templates are, and may hold
  // "[[n]]" and "[[count]]" (for "[[i]]" the filling says when).
  bool indexMarks = rules != TagRules::lines;
  file.runs.clear();
  std::size_t from = 0;
  for (const FoundTag& tag : file.scan.tags) {
    file.runs.push_back(prepareTemplate(text.substr(from, tag.begin - from), indexMarks));
    from = tag.end;
  }
  // The text after the last tag is added even when empty, so there is one more run than there are
  // tags.
  file.runs.push_back(prepareTemplate(text.substr(from), indexMarks));
}

Error readTemplateFile(std::string_view path, TagRules rules, TemplateFile& file, bool asTemplate) {
  file.path = path;
  file.identity = normalizedPath(path);
  Error e = readFile(path, file.text);
  if (!e.empty()) return e;
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (asTemplate && file.text.compare(0, mark.size(), mark) == 0) {
    file.text.erase(0, mark.size());
    file.byteOrderMark = true;
  }
  prepareTemplateFile(file, rules);
  return {};
}

Error TemplateCache::get(std::string_view path, TagRules rules,
                         std::shared_ptr<const TemplateFile>& file) {
  // By the path as spelt, so that every message names the file as its tag does.
  std::string key(path);
  // The NUL and the digit of the rules end the key, so one path asked for under two rules gets two
  // entries.
  key += '\0';
  key += static_cast<char>('0' + static_cast<int>(rules));
  return files_.get(key, file, [&](std::shared_ptr<TemplateFile>& read) {
    if (inputs != nullptr) inputs->note(path);
    read = std::make_shared<TemplateFile>();
    read->id = newId();
    Error e = readTemplateFile(path, rules, *read, true);
    noteText(read->text);
    return e;
  });
}

}  // namespace pavimero
