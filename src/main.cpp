// pavimero: the command line. It reads the words, then builds the site
// (site.h), writes a starter site, or hands over to the preview server.

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "color.h"
#include "diagnostics.h"
#include "errors.h"
#include "fileDescriptor.h"
#include "fileOperations.h"
#include "serve.h"  // ServeOptions only: the server is its own program
#include "site.h"
#include "starterSite.h"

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
      (void)writeAll(STDOUT_FILENO, usage);
      std::exit(0);
    }
    if (word == "--version") {
      (void)writeAll(STDOUT_FILENO, "pavimero " PAVIMERO_VERSION "\n");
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

// Writes the starter site, refusing to write over a site unless forced.
int init(const SitePaths& paths, bool force, Diagnostics& diagnostics) {
  if (!force && inputFolderInUse(paths.input)) {
    refuse(paths.input +
           " is not empty; init writes a new site only into an empty or missing webInput "
           "(--force writes the starter's files over it and leaves the others alone)");
  }
  check(writeStarterSite(paths.input, diagnostics));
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
       {joinPath(dir, "pavimero-serve"), joinPath(dir, "../libexec/pavimero/pavimero-serve")}) {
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
  if (line.command == "serve") startServer(line.serve);
  Site site{.paths = {},
            .options = {.prune = line.prune},
            .diagnostics = Diagnostics(colorWanted(std::getenv("NO_COLOR"))),
            .config = {},
            .output = {}};
  if (line.command == "init") return init(site.paths, line.force, site.diagnostics);
  return build(site);
}
