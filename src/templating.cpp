#include "templating.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "fileOperations.h"
#include "nearNames.h"
#include "places.h"

namespace {

constexpr std::string_view openTag = "<pavimero-template";
constexpr std::string_view closeTag = "</pavimero-template>";
constexpr std::string_view tagName = "pavimero-template";

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool isTagBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isTagSpace); }

std::string withoutQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '"') out += c;
  }
  return out;
}

// Where the attribute that starts at `pos` of `attrs` ends: at white space,
// except inside a value written in single quotes, which HTML reads whole.
std::size_t attributeEnd(std::string_view attrs, std::size_t pos) {
  std::size_t eq = pos;
  while (eq < attrs.size() && !isTagSpace(attrs[eq]) && attrs[eq] != '=') ++eq;
  if (eq + 1 < attrs.size() && attrs[eq] == '=' && attrs[eq + 1] == '\'') {
    std::size_t close = attrs.find('\'', eq + 2);
    if (close != std::string_view::npos) return close + 1;
  }
  std::size_t end = pos;
  while (end < attrs.size() && !isTagSpace(attrs[end])) ++end;
  return end;
}

// The value of an attribute written after its "=".
std::string attributeValue(std::string_view written) {
  if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'') {
    return std::string(written.substr(1, written.size() - 2));
  }
  return withoutQuotes(written);
}

// Whether `text` starts with "<pavimero" in any letter case: a tag of ours,
// or one meant to be.
bool startsWithOurName(std::string_view text) {
  return text.size() >= 9 && text[0] == '<' && equalIgnoringCase(text.substr(1, 8), "pavimero");
}

}  // namespace

TemplateParameters getTemplateParameters(std::string_view line) {
  TemplateParameters params;
  std::size_t open = line.find(openTag);
  if (open == std::string_view::npos) return params;
  std::size_t attrsStart = open + openTag.size();
  std::size_t gt = line.find('>', attrsStart);
  std::size_t attrsEnd = gt == std::string_view::npos ? line.size() : gt;

  std::string_view attrs = line.substr(attrsStart, attrsEnd - attrsStart);
  std::size_t pos = 0;
  while (pos < attrs.size()) {
    if (isTagSpace(attrs[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = attributeEnd(attrs, pos);
    std::string_view attribute = attrs.substr(pos, end - pos);
    pos = end;
    std::size_t eq = attribute.find('=');
    std::string_view name = attribute.substr(0, eq);
    bool bare = eq == std::string_view::npos;
    std::string value = bare ? std::string() : attributeValue(attribute.substr(eq + 1));
    if (name == "html") {
      params.templatePath = std::move(value);
      params.htmlWithoutValue = bare;
    } else if (name == "data") {
      params.data = std::move(value);
      params.dataWithoutValue = bare;
    }
  }

  std::string outside(line.substr(0, open));
  if (gt != std::string_view::npos) outside.append(line.substr(gt + 1));
  std::size_t close = outside.find(closeTag);
  if (close != std::string::npos) outside.erase(close, closeTag.size());
  params.textBeside = !isTagBlank(outside);
  return params;
}

std::string tagLikeProblem(std::string_view line, std::size_t& at) {
  at = std::string_view::npos;
  for (std::size_t i = line.find('<'); i != std::string_view::npos; i = line.find('<', i + 1)) {
    if (line.substr(i, closeTag.size()) == closeTag) {
      at = i;
      return "the template tag must open and close on one line";
    }
    if (!startsWithOurName(line.substr(i))) continue;
    std::string_view rest = line.substr(i + 1);
    at = i;
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && !isTagSpace(rest[nameEnd]) && rest[nameEnd] != '>' &&
           rest[nameEnd] != '/') {
      ++nameEnd;
    }
    if (rest.substr(0, nameEnd) != tagName) return "did you mean <pavimero-template>?";
    std::size_t gt = rest.find('>');
    if (gt != std::string_view::npos && gt > 0 && rest[gt - 1] == '/') {
      return "a template tag is not self-closing; close it with </pavimero-template>";
    }
    return "the template tag must open and close on one line";
  }
  return {};
}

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
  if (e.empty() && context.checkedPairs.insert(templateFile + '\0' + dataFile).second) {
    e = warnUnmatchedPlaceholders(templateFile, templateContent, dataFile,
                                  context.dataFiles.entries(), context.diagnostics);
  }
  if (!e.empty()) return e;
  appendGenerated(out, templateContent, context.dataFiles.entries());
  return out.error;
}

// The error of a tag that lacks a usable html or data value.
Error tagValueProblem(const std::string& where, std::string_view name, const std::string& value,
                      bool withoutValue) {
  if (withoutValue) {
    return {where + ": template tag attribute " + std::string(name) + " has no value (write " +
            std::string(name) + "=\"...\")"};
  }
  if (value.empty()) return {where + ": template tag has no " + std::string(name) + " attribute"};
  if (value.find('\0') != std::string::npos) {
    return {where + ": template tag attribute " + std::string(name) + " " + quoted(value) +
            " holds a NUL byte, which no file name can"};
  }
  return {};
}

// The next '<' at or after `from` that may begin a tag of ours, in any
// letter case, or a closing tag; npos when there is none. Only lines holding
// one can be tag lines or look like them.
std::size_t findTagStart(std::string_view text, std::size_t from) {
  const char* data = text.data();
  while (from < text.size()) {
    const void* found = std::memchr(data + from, '<', text.size() - from);
    if (found == nullptr) return std::string_view::npos;
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::string_view rest = text.substr(i);
    if (startsWithOurName(rest) || rest.substr(0, closeTag.size()) == closeTag) return i;
    from = i + 1;
  }
  return std::string_view::npos;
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
  std::size_t copied = 0;   // everything before this is in `out` or replaced
  std::size_t counted = 0;  // line feeds before this are counted in `lineNo`
  std::size_t lineNo = 1;
  std::size_t search = 0;
  // Jump between the lines that can hold a tag and copy the text between
  // them whole.
  while ((search = findTagStart(text, search)) != std::string_view::npos) {
    std::size_t lineStart = text.rfind('\n', search);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find('\n', search);
    std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    std::string_view line = text.substr(
        lineStart, (lineEnd == std::string_view::npos ? text.size() : lineEnd) - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    search = next;
    lineNo += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                   text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n'));
    counted = lineStart;

    std::size_t open = line.find(openTag);
    if (open == std::string_view::npos || line.find(closeTag) == std::string_view::npos) {
      std::size_t at = 0;
      std::string problem = tagLikeProblem(line, at);
      if (problem.empty()) continue;
      Error e =
          context.diagnostics.warn(placeText(pagePath, text, lineStart + at) + ": " + problem);
      if (!e.empty()) return std::move(e).at(text, lineStart + at);
      continue;
    }

    std::size_t tagAt = lineStart + open;
    std::string where = placeText(pagePath, text, tagAt);
    TemplateParameters params = getTemplateParameters(line);
    Error e = tagValueProblem(where, "html", params.templatePath, params.htmlWithoutValue);
    if (e.empty()) e = tagValueProblem(where, "data", params.data, params.dataWithoutValue);
    if (!e.empty()) return std::move(e).at(text, tagAt);
    if (params.textBeside) {
      e = context.diagnostics.warn(where +
                                   ": text beside the template tag is not copied to the page");
      if (!e.empty()) return std::move(e).at(text, tagAt);
    }

    out.append(text.substr(copied, lineStart - copied));
    if (out.failed()) return out.error;
    BuildStep step("template tag at " + std::string(pagePath) + ":" + std::to_string(lineNo));
    e = appendTemplate(context, params.templatePath, params.data, out);
    if (!e.empty()) return e;
    copied = next;
  }
  out.append(text.substr(copied));
  return out.error;
}

Error getHtmlAndDataFromRepeatPages(const RepeatedPage& page, std::string_view inputFolder,
                                    Diagnostics& diagnostics, std::string& pageTemplate,
                                    DataEntries& entries, std::size_t threads) {
  Error e = readFile(joinPath(inputFolder, page.HtmlPage), pageTemplate);
  if (!e.empty()) return e;
  return getDataFromJson(joinPath(inputFolder, page.Data), diagnostics, entries, threads);
}
