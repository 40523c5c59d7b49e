// siteRunner: runs the pavimero binary in a fresh folder for end-to-end tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pavimero {

struct SiteRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// A run is confined unless it is a trusted tool of the test (a browser):
// what it runs can write only beneath the scratch folder it is given,
// whatever the code under test does. As root it runs as the user nobody,
// who owns the scratch folder and nothing else; and wherever the kernel
// has Landlock, the file system refuses it every write outside that
// folder, for any user.
struct RunOptions {
  rlim_t fileSizeLimit = 0;      // RLIMIT_FSIZE for the build, SIGXFSZ ignored; 0: none
  std::vector<std::string> env;  // NAME=VALUE settings added to the environment
  bool confined = true;
  int standardOutput = -1;   // a descriptor for standard output (a terminal) instead of a file
  int standardError = -1;    // a descriptor for standard error (a terminal) instead of a file
  rlim_t processLimit = 0;   // RLIMIT_NPROC for the run (threads count); 0: none
  rlim_t memoryLimit = 0;    // RLIMIT_AS for the run, in bytes; 0: none
  rlim_t openFileLimit = 0;  // RLIMIT_NOFILE for the run; 0: as the test's
};

// A scratch folder with an empty `site` folder inside; removed when it goes.
class ScratchSite {
 public:
  ScratchSite();
  ~ScratchSite();
  ScratchSite(const ScratchSite&) = delete;
  ScratchSite& operator=(const ScratchSite&) = delete;
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path site() const { return root_ / "site"; }
  // Writes `content` to site()/`relative`, making its folders, all owned by
  // whoever confined runs run as.
  void put(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path root_;
};

std::string readAll(const std::filesystem::path& path);

// Runs `argv` in `dir` with standard input from /dev/null; output is caught
// in files under `scratch`, which holds `dir`, and which a confined run may
// write beneath (see RunOptions). A run longer than 120 s is killed and fails.
SiteRun runIn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
              const std::filesystem::path& scratch, const RunOptions& options = {});

// Runs pavimero (pavimeroCommand) with `words` in the site folder of `site`,
// like runIn.
SiteRun runPavimero(const ScratchSite& site, const std::vector<std::string>& words = {},
                    const RunOptions& options = {});

// Runs pavimero with `words` like runPavimero, its standard output
// (`stream` 1) or standard error (2) a terminal, and returns everything it
// wrote there; `status` is set to its exit status.
std::string onTerminal(const ScratchSite& site, const std::vector<std::string>& words, int stream,
                       int& status);

// Starts `argv` in `dir` like runIn and returns at once.
pid_t startIn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
              const std::filesystem::path& scratch, const RunOptions& options = {});

// Waits for a process of startIn and gathers what it wrote; ends whatever it
// left running.
SiteRun finish(pid_t pid, const std::filesystem::path& scratch);

// The command that starts headless Chromium with its profile in `profile`
// and nothing fetched on its own, or nothing where no Chromium is installed.
std::vector<std::string> headlessChromium(const std::filesystem::path& profile);

// Kills the process `pid` of startIn and every process of its group (all it
// started, unless they left the group) and waits until they are gone.
void endProcessGroup(pid_t pid);

// The command that runs pavimero: the binary under test, behind the words of
// PAVIMERO_WRAPPER when that is set (for instance "valgrind -q --error-exitcode=99").
// As root, where the user nobody cannot reach the binary (a checkout under a
// private home folder), it is a copy of the binary and its server that
// nobody can run, made once per test program.
std::vector<std::string> pavimeroCommand();

// The same for another pavimero binary, `binary` (another build of the
// program, to compare with the one under test), with its server beside it.
std::vector<std::string> pavimeroCommandOf(const std::filesystem::path& binary);

// Whether confined runs are kept out of the rest of the file system by
// Landlock, beyond the rights of the user they run as.
bool landlockConfines();

// The first line of `text`, without its line feed.
std::string firstLine(const std::string& text);

// The lines of `text`, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace pavimero
