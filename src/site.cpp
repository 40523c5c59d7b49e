#include "site.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "dataEntries.h"
#include "pruneOutput.h"
#include "rawCopies.h"
#include "substitution.h"
#include "templating.h"
#include "textOut.h"

namespace {

std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Builds one page of `files`: an HTML page with its template tags, a CSS page
// as it is.
Error buildPage(Site& site, const PageContext& context, std::string_view fName,
                std::string_view extension) {
  std::string input = joinPath(site.paths.input, fName);
  BuildStep step("building page " + input);
  OutputFile page(joinPath(site.paths.output, fName), site.output);
  if (extension == "css") {
    std::string fileContent;
    Error e = readFile(input, fileContent);
    if (e.empty()) e = page.write(fileContent);
    return e.empty() ? page.commit() : e;
  }
  // A large page goes to its new file as it is built; the file takes the
  // page's place only once it is whole.
  TextOut out;
  out.drain = [&page](std::string_view piece) { return page.write(piece); };
  Error e = putTemplates(context, fName, out);
  if (e.empty()) e = page.write(out.text);
  return e.empty() ? page.commit() : e;
}

Error buildPages(Site& site) {
  DataFileMemo dataFiles;
  PageContext context{site.paths.input, dataFiles, site.diagnostics};
  for (const std::string& fName : site.config.Files) {
    if (fName.empty()) continue;  // warned about when the configuration was read
    std::string_view extension = extensionOf(fName);
    if (extension != "html" && extension != "css") {
      site.diagnostics.warn(site.paths.config + ": " + quoted(fName) +
                            " under files is neither html nor css, so it was skipped; copyRaw "
                            "copies such files");
      continue;
    }
    std::string problem = outputNameProblem(fName, site.paths.output);
    if (!problem.empty()) {
      return {"files name " + quoted(fName) + " (" + site.paths.config + ") " + problem};
    }
    Error e = buildPage(site, context, fName, extension);
    if (!e.empty()) return e;
  }
  return {};
}

// The index line and the map line of one repeated page, in one piece.
std::string entryLines(std::size_t j, DataEntry entry) {
  std::string lines = std::to_string(j);
  lines += "\nmap[";
  for (std::size_t k = 0; k < entry.size(); ++k) {
    if (k > 0) lines += ' ';
    lines.append(entry[k].key);
    lines += ':';
    lines.append(entry[k].value);
  }
  lines += ']';
  return lines;
}

Error buildRepeatedPages(Site& site) {
  const SitePaths& paths = site.paths;
  for (std::size_t r = 0; r < site.config.RepeatPages.size(); ++r) {
    const RepeatedPage& page = site.config.RepeatPages[r];
    std::string record = paths.config + ": RepeatPages record " + std::to_string(r);
    if (page.HtmlPage.empty()) return {record + " has no htmlPage"};
    if (page.Data.empty()) return {record + " has no data"};
    for (const auto& [key, value] : {std::pair{"htmlPage", &page.HtmlPage}, {"data", &page.Data}}) {
      if (value->find('\0') != std::string::npos) {
        return {record + " " + key + " " + quoted(*value) +
                " holds a NUL byte, which no file name can"};
      }
    }
    std::string dataPath = joinPath(paths.input, page.Data);
    BuildStep step("repeating page " + joinPath(paths.input, page.HtmlPage) + " over " + dataPath);
    std::string pageTemplate;
    DataEntries data;
    Error e =
        getHtmlAndDataFromRepeatPages(page, paths.input, site.diagnostics, pageTemplate, data);
    if (!e.empty()) return e;
    PreparedTemplate prepared = prepareTemplate(pageTemplate);
    FillPlan plan;
    std::string generatedPage;
    for (std::size_t j = 0; j < data.size(); ++j) {
      DataEntry entry = data[j];
      generatedPage.clear();
      appendFilled(generatedPage, prepared, plan, entry);
      site.diagnostics.line(entryLines(j, entry));

      const DataField* pageName = findField(entry, "pageName");
      std::string_view pageNameValue = pageName ? pageName->value : std::string_view();
      std::string name = std::string(pageNameValue) + "Page.html";
      std::string problem = outputNameProblem(name, paths.output);
      if (!problem.empty()) {
        return {"pageName " + quoted(pageNameValue) + " (" + dataPath + ", entry " +
                std::to_string(j) + ") " + problem};
      }
      e = writeFile(joinPath(paths.output, name), generatedPage, site.output);
      if (!e.empty()) return e;
    }
  }
  return {};
}

Error copyRaw(Site& site) {
  RawCopy copy{site.paths.config, site.diagnostics, site.output};
  for (const std::string& fName : site.config.CopyRaw) {
    if (fName.empty()) continue;  // warned about when the configuration was read
    Error e = copyRawName(copy, site.paths.input, fName, site.paths.output);
    if (!e.empty()) return e;
  }
  return {};
}

// The build up to pruning; the first error ends it.
Error runBuild(Site& site) {
  Diagnostics& d = site.diagnostics;
  site.output.on = site.options.prune;
  d.progress("getting files from /webInput");
  // "conifg" is misspelt on purpose: sites and their tests check these bytes.
  d.progress("getting conifg from file pavimeroConfig.json");
  Error e = readPavimeroConfig(site.paths.config, site.config, d);
  if (!e.empty()) return e;
  d.progress("configuration:");
  std::string files = "[";
  for (std::size_t i = 0; i < site.config.Files.size(); ++i) {
    if (i > 0) files += ' ';
    files += site.config.Files[i];
  }
  files += ']';
  d.line(files);
  d.progress("templating");
  // An existing folder is fine; any other failure shows at the first write.
  ::mkdir(site.paths.output.c_str(), 0777);
  e = buildSite(site);
  if (!e.empty()) return e;
  d.progress("webpage finished, files at /webOutput");
  if (site.options.prune) return pruneOutput(site.paths.output, site.output, d);
  return {};
}

}  // namespace

Error buildSite(Site& site) {
  Error e = buildPages(site);
  if (!e.empty()) return e;
  site.diagnostics.phase("starting to generate Pages to repeat");
  e = buildRepeatedPages(site);
  if (!e.empty()) return e;
  return copyRaw(site);
}

int build(Site& site) {
  check(runBuild(site));
  return 0;
}
