// pavimero: builds the site of ./webInput into ./webOutput, in three phases:
// pages, repeated pages, raw copies.

#include <malloc.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "color.h"
#include "dataEntries.h"
#include "errors.h"
#include "fileOperations.h"
#include "rawCopies.h"
#include "readPavimeroConfig.h"
#include "substitution.h"
#include "templating.h"

namespace {

constexpr std::string_view configPath = "./webInput/pavimeroConfig.json";

std::string_view extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}


void buildPages(std::string_view folderPath, std::string_view newDir) {
  DataFileMemo dataFiles;
  for (const std::string& fName : pavimeroConfig.Files) {
    if (fName.empty()) continue;  // warned about when the configuration was read
    std::string_view extension = extensionOf(fName);
    if (extension != "html" && extension != "css") {
      warn(std::string(configPath) + ": " + quoted(fName) +
           " under files is neither html nor css, so it was skipped; copyRaw copies such files");
      continue;
    }
    std::string problem = outputNameProblem(fName, newDir);
    if (!problem.empty()) {
      stop("files name " + quoted(fName) + " (" + std::string(configPath) + ") " + problem);
    }
    std::string input = joinPath(folderPath, fName);
    BuildStep step("building page " + input);
    if (extension == "html") {
      // A large page goes to its new file as it is built; the file takes the
      // page's place only once it is whole.
      OutputFile generatedPage(joinPath(newDir, fName));
      TextOut out;
      out.drain = [&generatedPage](std::string_view piece) { generatedPage.write(piece); };
      putTemplates(folderPath, fName, out, &dataFiles);
      generatedPage.write(out.text);
      generatedPage.commit();
    } else {
      std::string fileContent = readFile(input);
      writeFile(joinPath(newDir, fName), fileContent);
    }
  }
}

void buildRepeatedPages(std::string_view newDir) {
  for (std::size_t r = 0; r < pavimeroConfig.RepeatPages.size(); ++r) {
    const RepeatPages& page = pavimeroConfig.RepeatPages[r];
    std::string record = std::string(configPath) + ": RepeatPages record " + std::to_string(r);
    if (page.HtmlPage.empty()) stop(record + " has no htmlPage");
    if (page.Data.empty()) stop(record + " has no data");
    BuildStep step("repeating page ./webInput/" + page.HtmlPage + " over ./webInput/" + page.Data);
    auto [pageTemplate, data] = getHtmlAndDataFromRepeatPages(page);
    std::string dataPath = "./webInput/" + page.Data;
    PreparedTemplate prepared = prepareTemplate(pageTemplate);
    std::string generatedPage;
    std::string mapLine;
    for (std::size_t j = 0; j < data.size(); ++j) {
      dataEntry entry = data[j];
      generatedPage.clear();
      appendFilled(generatedPage, prepared, entry);

      // The index line and the map line go out in one write.
      mapLine.assign(std::to_string(j));
      mapLine += "\nmap[";
      for (std::size_t k = 0; k < entry.size(); ++k) {
        if (k > 0) mapLine += ' ';
        mapLine.append(entry[k].key);
        mapLine += ':';
        mapLine.append(entry[k].value);
      }
      mapLine += ']';
      printLine(mapLine);

      const DataField* pageName = findField(entry, "pageName");
      std::string_view pageNameValue = pageName ? pageName->value : std::string_view();
      std::string name = std::string(pageNameValue) + "Page.html";
      std::string problem = outputNameProblem(name, newDir);
      if (!problem.empty()) {
        stop("pageName " + quoted(pageNameValue) + " (" + dataPath + ", entry " + std::to_string(j) +
             ") " + problem);
      }
      writeFile(joinPath(newDir, name), generatedPage);
    }
  }
}

void copyRaw(std::string_view folderPath, std::string_view newDir) {
  for (const std::string& fName : pavimeroConfig.CopyRaw) {
    if (fName.empty()) continue;  // warned about when the configuration was read
    copyRawName(folderPath, fName, newDir);
  }
}

}  // namespace

void startTemplating(std::string_view folderPath, std::string_view newDir) {
  buildPages(folderPath, newDir);
  Color::Cyan("starting to generate Pages to repeat");
  buildRepeatedPages(newDir);
  copyRaw(folderPath, newDir);
}

int main() {
  // Data files and pages of up to some megabytes are read and built one
  // after another: keeping freed memory for the next one, instead of giving
  // it back to the kernel and faulting it in again, makes a large site much
  // faster to build.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  Color::Green("getting files from /webInput");
  Color::Green("getting conifg from file pavimeroConfig.json");
  readPavimeroConfig(configPath);
  Color::Green("configuration:");
  std::string files = "[";
  for (std::size_t i = 0; i < pavimeroConfig.Files.size(); ++i) {
    if (i > 0) files += ' ';
    files += pavimeroConfig.Files[i];
  }
  files += ']';
  printLine(files);
  Color::Green("templating");
  ::mkdir("webOutput", 0777);  // an existing folder is fine; a failure shows at the first write
  startTemplating("./webInput", "./webOutput");
  Color::Green("webpage finished, files at /webOutput");
  return 0;
}
