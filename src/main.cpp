// pavimero: builds the site of ./webInput into ./webOutput, in three phases:
// pages, repeated pages, raw copies; and the command line around the build
// (init, serve, --prune).

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "color.h"
#include "dataEntries.h"
#include "errors.h"
#include "fileOperations.h"
#include "pruneOutput.h"
#include "rawCopies.h"
#include "readPavimeroConfig.h"
#include "serve.h"  // ServeOptions only: the server is its own program
#include "starterSite.h"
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
        stop("pageName " + quoted(pageNameValue) + " (" + dataPath + ", entry " +
             std::to_string(j) + ") " + problem);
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

namespace {

constexpr std::string_view usage =
    "usage: pavimero [build [--prune] | init [--force] | serve [--port N] [--bind ADDR]]\n"
    "       pavimero --help | --version\n"
    "\n"
    "Builds the site of ./webInput into ./webOutput.\n"
    "\n"
    "commands:\n"
    "  build           build the site (what pavimero does with no command)\n"
    "  init            write a starter site into an empty or missing ./webInput\n"
    "  serve           build, serve ./webOutput, and rebuild and reload the open pages\n"
    "                  whenever ./webInput changes\n"
    "\n"
    "options:\n"
    "  --prune         build: then remove every file and empty folder in ./webOutput\n"
    "                  that this build did not write\n"
    "  --force         init: write the starter's files over a ./webInput that is not\n"
    "                  empty, leaving its other files alone\n"
    "  --port N        serve: listen on port N (default 8080; 0 picks a free port)\n"
    "  --bind ADDR     serve: listen on address ADDR (default 127.0.0.1)\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "\n"
    "environment:\n"
    "  NO_COLOR        when set and not empty, status lines are written without colour\n";

struct CommandLine {
  std::string command = "build";
  bool prune = false;
  bool force = false;
  ServeOptions serve;
};

[[noreturn]] void wrongWord(const std::string& reason) {
  refuse(reason, std::string("\n") + std::string(usage));
}

int portNumber(const std::string& text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    wrongWord("--port takes a number from 0 to 65535, not " + quoted(text));
  }
  return port;
}

CommandLine readCommandLine(int argc, char** argv) {
  CommandLine line;
  std::vector<std::string> words(argv + 1, argv + argc);
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help") {
      writeAll(STDOUT_FILENO, usage);
      std::exit(0);
    }
    if (word == "--version") {
      printLine("pavimero " PAVIMERO_VERSION);
      std::exit(0);
    }
  }
  std::size_t i = 0;
  if (i < words.size() && !words[i].empty() && words[i][0] != '-') {
    line.command = words[i++];
    if (line.command != "build" && line.command != "init" && line.command != "serve") {
      wrongWord("unknown command " + quoted(line.command));
    }
  }
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool hasValue = i + 1 < words.size();
    if (word == "--prune" && line.command == "build") {
      line.prune = true;
    } else if (word == "--force" && line.command == "init") {
      line.force = true;
    } else if ((word == "--port" || word == "--bind") && line.command == "serve") {
      if (!hasValue) wrongWord(word + " needs a value");
      if (word == "--port") {
        line.serve.port = portNumber(words[++i]);
      } else {
        line.serve.bind = words[++i];
      }
    } else if (!word.empty() && word[0] == '-') {
      wrongWord("unknown option " + quoted(word) + " for " + line.command);
    } else {
      wrongWord("unexpected word " + quoted(word));
    }
  }
  return line;
}

int build(bool prune) {
  if (prune) startRecordingOutput();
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
  if (prune) pruneOutput("./webOutput");
  return 0;
}

// Replaces this process with pavimero-serve, found beside this program (as
// built) or in ../libexec/pavimero (as installed); it runs this program for
// each build.
[[noreturn]] void startServer(const ServeOptions& options) {
  char self[PATH_MAX];
  if (::realpath("/proc/self/exe", self) == nullptr)
    refuse(systemError("find", "/proc/self/exe", errno));
  std::string program = self;
  std::string dir = program.substr(0, program.rfind('/'));
  for (const std::string& helper :
       {dir + "/pavimero-serve", dir + "/../libexec/pavimero/pavimero-serve"}) {
    if (::access(helper.c_str(), X_OK) != 0) continue;
    std::string port = std::to_string(options.port);
    std::vector<char*> args = {const_cast<char*>(helper.c_str()),
                               const_cast<char*>(options.bind.c_str()), port.data(), program.data(),
                               nullptr};
    ::execv(helper.c_str(), args.data());
    refuse(systemError("start", helper, errno));
  }
  refuse("cannot find pavimero-serve beside " + program + " or in " + dir + "/../libexec/pavimero");
}

}  // namespace

int main(int argc, char** argv) {
  // Data files and pages of up to some megabytes are read and built one
  // after another: keeping freed memory for the next one, instead of giving
  // it back to the kernel and faulting it in again, makes a large site much
  // faster to build.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);

  CommandLine line = readCommandLine(argc, argv);
  if (line.command == "init") {
    writeStarterSite(line.force);
    return 0;
  }
  if (line.command == "serve") startServer(line.serve);
  return build(line.prune);
}
