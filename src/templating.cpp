/*
 * Builds a page in one pass over its text: scanTagLines finds the tags and notices, then the text
 * between tags is appended unchanged and each tag gives way to its filled template. Everything
 * goes out in page order through one TextOut, so part of a page may already be handed on when a
 * later tag fails. The first error ends the page.
 */
#include "templating.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "fileOperations.h"
#include "nearNames.h"
#include "places.h"
#include "templateTags.h"

namespace {

// Appends the template filled once per entry of the data file; the template
// is read first.
Error appendTemplate(const PageContext& context, std::string_view templatePath,
                     std::string_view dataPath, TextOut& out) {
  std::string templateFile = joinPath(context.inputFolder, templatePath);
  std::string dataFile = joinPath(context.inputFolder, dataPath);
  std::string templateContent;
  Error e = readFile(templateFile, templateContent);
  if (e.empty()) e = context.dataFiles.load(dataFile, context.diagnostics);
  // The null byte keeps apart pairs that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc". The insertion succeeds only for a pair not yet in the set, so a
  // repeated tag skips the check.
  if (e.empty() && context.checkedPairs.insert(templateFile + '\0' + dataFile).second) {
    e = warnUnmatchedPlaceholders(templateFile, templateContent, dataFile,
                                  context.dataFiles.entries(), context.diagnostics);
  }
  if (!e.empty()) return e;
  appendGenerated(out, templateContent, context.dataFiles.entries());
  return out.error;
}

}  // namespace

Error putTemplates(const PageContext& context, std::string_view filename, TextOut& out) {
  std::string pagePath = joinPath(context.inputFolder, filename);
  std::string page;
  Error e = readFile(pagePath, page);
  if (!e.empty()) return e;
  return appendBuiltPage(context, pagePath, page, out);
}

Error appendBuiltPage(const PageContext& context, std::string_view pagePath, std::string_view text,
                      TextOut& out) {
  TagScan scan = scanTagLines(text);
  std::size_t copied = 0;  // everything before this is in `out` or replaced
  std::size_t notice = 0;
  // The notices before each tag, then the tag; the text between tags whole.
  auto giveNotices = [&](std::size_t before) -> Error {
    // `notice` lives outside the lambda, so each call resumes where the last one stopped and no
    // notice is given twice. This relies on the notices being in order of `at`.
    for (; notice < scan.notices.size() && scan.notices[notice].at <= before; ++notice) {
      const TagNotice& n = scan.notices[notice];
      std::string text_ = placeText(pagePath, text, n.at) + ": " + n.text;
      Error e = n.stops ? Error(std::move(text_)) : context.diagnostics.warn(text_);
      if (!e.empty()) return std::move(e).at(text, n.at);
    }
    return {};
  };
  for (const FoundTag& tag : scan.tags) {
    Error e = giveNotices(tag.at);
    if (!e.empty()) return e;
    // With one tag from 40 to 60 in a text of 100 bytes, this appends bytes 0 to 39, `copied`
    // becomes 60, and the last append takes bytes 60 to 99.
    out.append(text.substr(copied, tag.begin - copied));
    if (out.failed()) return out.error;
    BuildStep step("template tag at " + std::string(pagePath) + ":" + std::to_string(tag.line));
    e = appendTemplate(context, tag.find("html")->value, tag.find("data")->value, out);
    if (!e.empty()) return e;
    copied = tag.end;
  }
  Error e = giveNotices(text.size());
  if (!e.empty()) return e;
  out.append(text.substr(copied));
  return out.error;
}
