// siteRunner: runs the pavimero binary in a fresh folder for end-to-end tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct SiteRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct RunOptions {
  bool asNobody = false;         // drop to the user nobody when running as root, so that
                                 // file modes bind as they do for users
  rlim_t fileSizeLimit = 0;      // RLIMIT_FSIZE for the build, SIGXFSZ ignored; 0: none
  std::vector<std::string> env;  // NAME=VALUE settings added to the environment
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
  // Writes `content` to site()/`relative`, making its folders.
  void put(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path root_;
};

std::string readAll(const std::filesystem::path& path);

// Runs `argv` in `dir` with standard input from /dev/null; output is caught
// in files under `scratch`. A run longer than 120 s is killed and fails.
SiteRun runIn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
              const std::filesystem::path& scratch, const RunOptions& options = {});

// Starts `argv` in `dir` like runIn and returns at once.
pid_t startIn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
              const std::filesystem::path& scratch, const RunOptions& options = {});

// Waits for a process of startIn and gathers what it wrote.
SiteRun finish(pid_t pid, const std::filesystem::path& scratch);

// The command that runs pavimero: the binary under test, behind the words of
// PAVIMERO_WRAPPER when that is set (for instance "valgrind -q --error-exitcode=99").
std::vector<std::string> pavimeroCommand();

// Whether a run with asNobody can start the binary under test: as root, the
// user nobody must be able to reach and run it (a checkout under a private
// home folder is out of its reach). Always true when not root.
bool nobodyCanRunPavimero();

// The first line of `text`, without its line feed.
std::string firstLine(const std::string& text);

// The lines of `text`, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);
