#include "templating.h"

#include <algorithm>

#include "errors.h"
#include "fileOperations.h"

namespace {

constexpr std::string_view openTag = "<pavimero-template";
constexpr std::string_view closeTag = "</pavimero-template>";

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
    std::size_t end = pos;
    while (end < attrs.size() && !isTagSpace(attrs[end])) ++end;
    std::string_view attribute = attrs.substr(pos, end - pos);
    pos = end;
    std::size_t eq = attribute.find('=');
    std::string_view name = attribute.substr(0, eq);
    bool bare = eq == std::string_view::npos;
    std::string value = bare ? std::string() : withoutQuotes(attribute.substr(eq + 1));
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

namespace {

// Appends the template filled once per entry of the data file; the template
// is read first.
Error appendTemplate(const PageContext& context, std::string_view templatePath,
                     std::string_view dataPath, TextOut& out) {
  std::string templateContent;
  Error e = readFile(joinPath(context.inputFolder, templatePath), templateContent);
  if (e.empty())
    e = context.dataFiles.load(joinPath(context.inputFolder, dataPath), context.diagnostics);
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
  // Only lines holding "pavimero-template" can be tag lines, so jump between
  // those and copy the text between them whole.
  while ((search = text.find("pavimero-template", search)) != std::string_view::npos) {
    std::size_t lineStart = text.rfind('\n', search);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find('\n', search);
    std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    std::string_view line = text.substr(
        lineStart, (lineEnd == std::string_view::npos ? text.size() : lineEnd) - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    search = next;
    if (line.find(openTag) == std::string_view::npos ||
        line.find(closeTag) == std::string_view::npos) {
      continue;
    }

    lineNo += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                   text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n'));
    counted = lineStart;
    std::string where = std::string(pagePath) + ":" + std::to_string(lineNo);

    TemplateParameters params = getTemplateParameters(line);
    Error e = tagValueProblem(where, "html", params.templatePath, params.htmlWithoutValue);
    if (e.empty()) e = tagValueProblem(where, "data", params.data, params.dataWithoutValue);
    if (!e.empty()) return e;
    if (params.textBeside) {
      context.diagnostics.warn(where + ": text beside the template tag is not copied to the page");
    }

    out.append(text.substr(copied, lineStart - copied));
    if (out.failed()) return out.error;
    BuildStep step("template tag at " + where);
    e = appendTemplate(context, params.templatePath, params.data, out);
    if (!e.empty()) return e;
    copied = next;
  }
  out.append(text.substr(copied));
  return out.error;
}

Error getHtmlAndDataFromRepeatPages(const RepeatedPage& page, std::string_view inputFolder,
                                    Diagnostics& diagnostics, std::string& pageTemplate,
                                    DataEntries& entries) {
  Error e = readFile(joinPath(inputFolder, page.HtmlPage), pageTemplate);
  if (!e.empty()) return e;
  return getDataFromJson(joinPath(inputFolder, page.Data), diagnostics, entries);
}
