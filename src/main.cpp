// pavimero: the command line. It reads the words, then builds the site
// (site.h), writes a starter site, or hands over to the preview server.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "color.h"
#include "diagnostics.h"
#include "errors.h"
#include "fileDescriptor.h"
#include "fileOperations.h"
#include "inputLog.h"
#include "nearNames.h"
#include "serve.h"  // ServeOptions only: the server is its own program
#include "site.h"
#include "starterSite.h"
#include "stopSignals.h"
#include "workItems.h"

namespace pavimero {

namespace {

constexpr std::string_view usage =
    "usage: pavimero [-C DIR] [build [-j N] [--prune] [--always-write] [--fresh] [--strict]\n"
    "                [--quiet] [--verbose] [--drafts] [--message-format FORMAT] |\n"
    "                init [--docs] [--force] |\n"
    "                serve [--port N] [--bind ADDR] [-j N] [--strict] [--drafts]]\n"
    "       pavimero --help | --version\n"
    "\n"
    "Builds the site of ./webInput into ./webOutput, by the rules of the edition its\n"
    "configuration names (\"edition\": 2, as pavimero init writes; none: edition 1).\n"
    "\n"
    "commands:\n"
    "  build           build the site (what pavimero does with no command)\n"
    "  init            write a starter blog into an empty or missing ./webInput\n"
    "  serve           build, serve ./webOutput, and rebuild and reload the open pages\n"
    "                  whenever ./webInput changes\n"
    "\n"
    "options:\n"
    "  -C DIR          change to folder DIR first (before or after the command)\n"
    "  --prune         build: then remove every file and empty folder in ./webOutput\n"
    "                  that this build did not write\n"
    "  -j N, --jobs N  build, serve: build on N threads (default: one per core);\n"
    "                  the output is the same for any N\n"
    "  --always-write  build: write every file anew, even one whose bytes are already\n"
    "                  in place (which is otherwise kept, with its time)\n"
    "  --fresh         build: make everything, trusting no record of earlier builds\n"
    "                  (.pavimero/log); the output is the same\n"
    "  --strict        build, serve: every warning stops the build\n"
    "  --quiet         build: nothing on standard output; warnings and stops still\n"
    "                  on standard error\n"
    "  --verbose       build: a line for each file written or kept\n"
    "  --drafts        build, serve: build the entries whose draft is true too\n"
    "  --message-format FORMAT\n"
    "                  build: warnings and the stop as text (the default), as one\n"
    "                  JSON object a line (json), or as GitHub annotations (github)\n"
    "  --docs          init: write a starter documentation site instead of the blog\n"
    "  --force         init: write the starter's files over a ./webInput that is not\n"
    "                  empty, leaving its other files alone\n"
    "  --port N        serve: listen on port N (default 8080; 0 picks a free port)\n"
    "  --bind ADDR     serve: listen on address ADDR (default 127.0.0.1)\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "\n"
    "Long options take their value also as --name=value.\n"
    "\n"
    "environment:\n"
    "  NO_COLOR        when set and not empty, status lines are written without colour\n"
    "  SOURCE_DATE_EPOCH  the build's time, {{site.buildDate}} and {{site.buildTime}}\n"
    "                  (seconds since 1970; default: now)\n";

struct CommandLine {
  std::string command = "build";
  std::string folder;  // -C
  bool prune = false;
  bool alwaysWrite = false;
  bool fresh = false;
  std::size_t jobs = 0;  // 0: one per available core
  bool strict = false;
  bool quiet = false;
  bool verbose = false;
  bool drafts = false;
  bool force = false;
  bool docs = false;  // init: the documentation site rather than the blog
  MessageFormat messages = MessageFormat::text;
  ServeOptions serve;
};

// The time the build is of: SOURCE_DATE_EPOCH where it is set, so that a
// build can be made again byte for byte (reproducible-builds.org), else now.
std::int64_t buildTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || epoch[0] == '\0') return static_cast<std::int64_t>(std::time(nullptr));
  std::int64_t seconds = 0;
  std::string_view text = epoch;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars stops at the first character that is no digit, so the end is compared too: "12x"
  // would otherwise pass as 12. A number too large for 64 bits comes back as an error, and a minus
  // sign is read, hence the test for negatives.
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 0) {
    refuse("SOURCE_DATE_EPOCH " + quoted(text) + " is not a number of seconds since 1970");
  }
  return seconds;
}

// Never returns, which lets portNumber and jobCount go on to their return with a value known to be
// in range. It is for mistakes in the words themselves, as it shows the usage; other failures call
// refuse directly.
[[noreturn]] void wrongWord(const std::string& reason) {
  refuse(reason, std::string("\n") + std::string(usage));
}

int portNumber(const std::string& text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Read as an int, not a 16-bit number, so that 70000 and -1 are read and then turned away by the
  // range. An empty value, as "--port=" gives, is an error of from_chars.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    wrongWord("--port takes a number from 0 to 65535, not " + quoted(text));
  }
  return port;
}

std::size_t jobCount(const std::string& text) {
  std::size_t jobs = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // 0 is refused here because a `jobs` of 0 in CommandLine means that no number was given.
  if (ec != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > 1024) {
    wrongWord("-j takes a number of threads from 1 to 1024, not " + quoted(text));
  }
  return jobs;
}

// Used only to suggest a near name for a mistyped command. Which words are accepted is decided in
// readCommandLine, and what they do in run, so a new command has to be added in all three places.
constexpr std::string_view commands[] = {"build", "init", "serve"};

// The words of the command line with each --name=value split in two.
std::vector<std::string> splitWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    std::size_t eq = word.find('=');
    // Only the first "=" splits, so a value may hold others: "--bind=a=b" gives "--bind" and
    // "a=b". The short form is split in the branch below, "-j8" into "-j" and "8", so that the
    // parser sees one shape for every option with a value.
    if (word.rfind("--", 0) == 0 && eq != std::string::npos) {
      words.push_back(word.substr(0, eq));
      words.push_back(word.substr(eq + 1));
    } else if (word.size() > 2 && word.rfind("-j", 0) == 0) {
      words.emplace_back("-j");
      words.push_back(word.substr(2));
    } else {
      words.push_back(std::move(word));
    }
  }
  return words;
}

// Ends the program at --help or --version, wherever it stands.
void answerHelpAndVersion(const std::vector<std::string>& words) {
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
}

// Takes `word` as the command, or refuses it with the nearest command.
void takeCommand(CommandLine& line, const std::string& word) {
  line.command = word;
  if (line.command == "build" || line.command == "init" || line.command == "serve") return;
  std::string reason = "unknown command " + quoted(line.command);
  std::size_t near = nearestName(line.command, commands);
  if (near != std::string_view::npos) {
    reason += "; did you mean " + std::string(commands[near]) + "?";
  }
  // The usage would bury the one line that says what to type instead.
  refuse(reason, "run pavimero --help for the commands\n");
}

// The options that only switch something on, with the commands they are for.
struct Switch {
  std::string_view word;
  bool forBuild;
  bool forServe;
  bool forInit;
  bool CommandLine::*member;
};
constexpr Switch switches[] = {
    {"--prune", true, false, false, &CommandLine::prune},
    {"--always-write", true, false, false, &CommandLine::alwaysWrite},
    {"--fresh", true, false, false, &CommandLine::fresh},
    {"--quiet", true, false, false, &CommandLine::quiet},
    {"--verbose", true, false, false, &CommandLine::verbose},
    {"--drafts", true, true, false, &CommandLine::drafts},
    {"--strict", true, true, false, &CommandLine::strict},
    {"--force", false, false, true, &CommandLine::force},
    {"--docs", false, false, true, &CommandLine::docs},
};

// Takes the switch `word` for the line's command; false when it is none.
bool takeSwitch(CommandLine& line, const std::string& word) {
  for (const Switch& s : switches) {
    bool forCommand = (s.forBuild && line.command == "build") ||
                      (s.forServe && line.command == "serve") ||
                      (s.forInit && line.command == "init");
    if (word == s.word && forCommand) {
      line.*s.member = true;
      return true;
    }
  }
  return false;
}

// Takes the option at `words[i]` that has a value, moving `i` past the
// value; false when it is none for the line's command.
bool takeValued(CommandLine& line, const std::vector<std::string>& words, std::size_t& i) {
  const std::string& word = words[i];
  bool hasValue = i + 1 < words.size();
  bool building = line.command == "build";
  bool serving = line.command == "serve";
  if ((word == "-j" || word == "--jobs") && (building || serving)) {
    if (!hasValue) wrongWord(word + " needs a number of threads");
    line.jobs = jobCount(words[++i]);
  } else if (word == "--message-format" && building) {
    if (!hasValue) wrongWord("--message-format needs a format");
    const std::string& format = words[++i];
    if (format == "json") {
      line.messages = MessageFormat::json;
    } else if (format == "github") {
      line.messages = MessageFormat::github;
    } else if (format != "text") {
      wrongWord("unknown message format " + quoted(format) +
                "; the formats are text, json and github");
    }
  } else if ((word == "--port" || word == "--bind") && serving) {
    if (!hasValue) wrongWord(word + " needs a value");
    if (word == "--port") {
      line.serve.port = portNumber(words[++i]);
    } else {
      line.serve.bind = words[++i];
    }
  } else {
    return false;
  }
  return true;
}

CommandLine readCommandLine(int argc, char** argv) {
  CommandLine line;
  std::vector<std::string> words = splitWords(argc, argv);
  answerHelpAndVersion(words);
  bool commandSeen = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-C") {
      if (i + 1 == words.size()) wrongWord("-C needs a folder");
      line.folder = words[++i];
    } else if (!commandSeen && !word.empty() && word[0] != '-') {
      commandSeen = true;
      takeCommand(line, word);
    } else if (takeSwitch(line, word) || takeValued(line, words, i)) {
      continue;
    } else if (!word.empty() && word[0] == '-') {
      wrongWord("unknown option " + quoted(word) + " for " + line.command);
    } else {
      wrongWord("unexpected word " + quoted(word));
    }
  }
  if (line.strict) line.serve.buildArgs.emplace_back("--strict");
  if (line.drafts) line.serve.buildArgs.emplace_back("--drafts");
  if (line.jobs != 0) line.serve.buildArgs.push_back("-j" + std::to_string(line.jobs));
  return line;
}

// Writes a starter site, refusing to write over a site unless forced.
int init(const SitePaths& paths, const CommandLine& line, Diagnostics& diagnostics) {
  if (!line.force && inputFolderInUse(paths.input)) {
    refuse(paths.input +
           " is not empty; init writes a new site only into an empty or missing webInput "
           "(--force writes the starter's files over it and leaves the others alone)");
  }
  check(
      writeStarterSite(paths.input, line.docs ? docsStarterFiles() : starterFiles(), diagnostics));
  return 0;
}

// Replaces this process with pavimero-serve, found beside this program (as
// built) or in ../libexec/pavimero (as installed); it runs this program for
// each build.
[[noreturn]] void startServer(const ServeOptions& options) {
  char self[PATH_MAX];
  // Asking the kernel for the running file gives an absolute path with links resolved, so the
  // helper is found however the program was called, and also after -C has changed the folder.
  if (::realpath("/proc/self/exe", self) == nullptr)
    refuse(systemError("find", "/proc/self/exe", errno));
  std::string program = self;
  std::string dir = program.substr(0, program.rfind('/'));
  for (const std::string& helper :
       {joinPath(dir, "pavimero-serve"), joinPath(dir, "../libexec/pavimero/pavimero-serve")}) {
    // The first helper that can be run wins. For /usr/bin/pavimero these are
    // /usr/bin/pavimero-serve, then /usr/libexec/pavimero/pavimero-serve.
    if (::access(helper.c_str(), X_OK) != 0) continue;
    std::string port = std::to_string(options.port);
    // The order is what the server is started with: its own name, the address, the port, this
    // program, then the words for each build. The pointers lead into `helper`, `options`, `port`
    // and `program`, which all have to live until execv.
    std::vector<char*> args = {const_cast<char*>(helper.c_str()),
                               const_cast<char*>(options.bind.c_str()), port.data(),
                               program.data()};
    for (const std::string& word : options.buildArgs)
      args.push_back(const_cast<char*>(word.c_str()));
    // execv finds the end of the list by this null pointer.
    args.push_back(nullptr);
    ::execv(helper.c_str(), args.data());
    // Reached only when execv failed, as it does not return otherwise. A helper that is there but
    // cannot be started stops the program; the second place is not tried.
    refuse(systemError("start", helper, errno));
  }
  refuse("cannot find pavimero-serve beside " + program + " or in " + dir + "/../libexec/pavimero");
}

}  // namespace

int run(int argc, char** argv) {
  // Data files and pages of up to some megabytes are read and built one
  // after another: keeping freed memory for the next one, instead of giving
  // it back to the kernel and faulting it in again, makes a large site much
  // faster to build.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);

  stopOnOutOfMemory();
  CommandLine line = readCommandLine(argc, argv);
  // Every path of the build is relative to the folder it runs in, so that
  // every message reads as if pavimero had been started there.
  if (!line.folder.empty() && ::chdir(line.folder.c_str()) != 0) {
    refuse(systemError("-C", line.folder, errno));
  }
  if (line.command == "serve") startServer(line.serve);
  stopAtSignals();
  Site site;
  site.options.prune = line.prune;
  site.options.drafts = line.drafts;
  site.options.fresh = line.fresh;
  site.options.version = PAVIMERO_VERSION;
  site.options.inputsFd = inputsDescriptor(std::getenv("PAVIMERO_INPUTS_FD"));
  site.options.buildTime = buildTime();
  site.options.jobs = line.jobs != 0 ? line.jobs : availableCores();
  // Each thread may hold some files open at once.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  site.options.write.alwaysWrite = line.alwaysWrite;
  // A file already in place is kept only when it has the mode a new one gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  site.options.write.newFileMode = 0644 & ~mask;
  bool outputTerminal = ::isatty(STDOUT_FILENO) == 1;
  // A tool that asks for messages it can read reads standard output too:
  // colour goes there only for a person at a terminal.
  bool colored = colorWanted(std::getenv("NO_COLOR")) &&
                 (line.messages == MessageFormat::text || outputTerminal);
  site.options.report = {.colored = colored,
                         .quiet = line.quiet,
                         .strict = line.strict,
                         .verbose = line.verbose,
                         .outputTerminal = outputTerminal,
                         .errorTerminal = ::isatty(STDERR_FILENO) == 1,
                         .messages = line.messages};
  site.diagnostics = Diagnostics(site.options.report, Diagnostics::Sink::streams);
  if (line.command == "init") return init(site.paths, line, site.diagnostics);
  return build(site);
}

}  // namespace pavimero

int main(int argc, char** argv) { return pavimero::run(argc, argv); }
