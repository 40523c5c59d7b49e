#include "siteRunner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr uid_t nobody = 65534;
}

ScratchSite::ScratchSite() {
  std::string name = (fs::temp_directory_path() / "pavimero-site-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) std::abort();
  root_ = name;
  // The user nobody must be able to reach a site run as nobody.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(site());
}

ScratchSite::~ScratchSite() {
  std::string command = "chmod -R u+rwx '" + root_.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    // Whatever could not be made writable is left behind in the temp folder.
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ScratchSite::put(const std::string& relative, const std::string& content) const {
  fs::path path = site() / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

pid_t startIn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& scratch,
              const RunOptions& options) {
  fs::path outPath = scratch / "stdout";
  fs::path errPath = scratch / "stderr";
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (options.fileSizeLimit != 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      options.fileSizeLimit, options.fileSizeLimit
    };
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
  if (options.asNobody && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

SiteRun finish(pid_t pid, const fs::path& scratch) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the build did not end within 120 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  SiteRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readAll(scratch / "stdout");
  run.err = readAll(scratch / "stderr");
  return run;
}

SiteRun runIn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& scratch,
              const RunOptions& options) {
  return finish(startIn(dir, argv, scratch, options), scratch);
}

bool nobodyCanRunPavimero() {
  if (geteuid() != 0) return true;
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(1);
    _exit(access(PAVIMERO_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> pavimeroCommand() {
  std::vector<std::string> command;
  if (const char* wrapper = std::getenv("PAVIMERO_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  if (!command.empty() && command[0].find('/') == std::string::npos) {
    command[0] = "/usr/bin/" + command[0];  // execv does not search PATH
  }
  command.emplace_back(PAVIMERO_BINARY);
  return command;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
