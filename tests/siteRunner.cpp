#include "siteRunner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace pavimero {

namespace fs = std::filesystem;

// Newer than the system's headers may know.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

// The user that confined runs of a root test run as.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

const RunAs& unprivileged() {
  static const RunAs user = [] {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) std::abort();  // no safe user to run the code under test as
    return RunAs{nobody->pw_uid, nobody->pw_gid};
  }();
  return user;
}

// Hands `path` and everything beneath it, links themselves and not what
// they lead to, to the user confined runs run as.
void giveToRunner(const fs::path& path) {
  if (::geteuid() != 0) return;
  const RunAs& user = unprivileged();
  // Only where the owner differs: a change of owner changes the file's
  // change time, which a build over its log reads as a changed file.
  auto give = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && st.st_uid == user.uid && st.st_gid == user.gid) return;
    (void)::lchown(p.c_str(), user.uid, user.gid);
  };
  give(path);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    give(it->path());
  }
}

// Every access that writes, by the Landlock version that first knows it.
std::uint64_t landlockWrites(int abi) {
  std::uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                         LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) writes |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) writes |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return writes;
}

int landlockVersion() {
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// In the child, before exec: as root, becomes the unprivileged user; then,
// where the kernel has Landlock, allows writes beneath `scratch` alone.
// Returns false when the run cannot be confined as it must be.
bool confine(int scratch) {
  if (::geteuid() == 0) {
    const RunAs& user = unprivileged();
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
      return false;
    }
    if (::setuid(0) == 0) return false;  // the drop did not hold
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  int abi = landlockVersion();
  if (abi == 0) return true;
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = landlockWrites(abi);
  int rules = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
  if (rules < 0) return false;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = ruleset.handled_access_fs;
  beneath.parent_fd = scratch;
  if (::syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) {
    return false;
  }
  bool restricted = ::syscall(SYS_landlock_restrict_self, rules, 0) == 0;
  ::close(rules);
  return restricted;
}

// A descriptor of the parent's, closed when it goes.
struct UniqueScratch {
  explicit UniqueScratch(int descriptor) : fd(descriptor) {}
  ~UniqueScratch() {
    if (fd >= 0) ::close(fd);
  }
  UniqueScratch(const UniqueScratch&) = delete;
  UniqueScratch& operator=(const UniqueScratch&) = delete;
  int fd;
};

// A copy of the binary under test and its server in a folder that the
// unprivileged user can reach, removed when the test program ends.
class ReachableCopy {
 public:
  explicit ReachableCopy(const fs::path& binary) {
    std::string name = (fs::temp_directory_path() / "pavimero-bin-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    folder_ = name;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    for (const char* program : {"pavimero", "pavimero-serve"}) {
      fs::copy_file(binary.parent_path() / program, folder_ / program);
    }
  }
  ~ReachableCopy() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path binary() const { return folder_ / "pavimero"; }

 private:
  fs::path folder_;
};

// Whether the unprivileged user can run `binary`.
bool unprivilegedCanRun(const fs::path& binary) {
  pid_t pid = fork();
  if (pid == 0) {
    const RunAs& user = unprivileged();
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(1);
    _exit(access(binary.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `binary`, or a copy of it that the unprivileged user can run, found once.
std::string reachable(const fs::path& binary) {
  static std::map<fs::path, std::string> runnable;
  static std::vector<std::unique_ptr<ReachableCopy>> copies;
  auto found = runnable.find(binary);
  if (found != runnable.end()) return found->second;
  std::string path = binary.string();
  if (::geteuid() == 0 && !unprivilegedCanRun(binary)) {
    copies.push_back(std::make_unique<ReachableCopy>(binary));
    path = copies.back()->binary().string();
  }
  return runnable[binary] = path;
}

}  // namespace

ScratchSite::ScratchSite() {
  std::string name = (fs::temp_directory_path() / "pavimero-site-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) std::abort();
  root_ = name;
  // The user of confined runs must be able to reach the site.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(site());
  giveToRunner(root_);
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
  // The file and the folders on its way, but not every file beside them.
  if (::geteuid() == 0) {
    for (fs::path p = path; p != root_ && p.has_relative_path(); p = p.parent_path()) {
      (void)::lchown(p.c_str(), unprivileged().uid, unprivileged().gid);
    }
  }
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
  if (options.confined) giveToRunner(scratch);
  UniqueScratch beneath(::open(scratch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // What a run leaves running (a browser's helpers, a killed server's
  // builds) comes back to this process when its parent ends, to be ended.
  static const bool reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)reaper;
  pid_t pid = fork();
  if (pid != 0) {
    // A group of its own, so that all it starts can be ended together.
    ::setpgid(pid, pid);
    return pid;
  }
  ::setpgid(0, 0);
  if (chdir(dir.c_str()) != 0) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(options.standardOutput >= 0 ? options.standardOutput : out, 1);
  dup2(options.standardError >= 0 ? options.standardError : err, 2);
  if (options.fileSizeLimit != 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      options.fileSizeLimit, options.fileSizeLimit
    };
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
  if (options.confined) {
    // Temporary files of a wrapper (valgrind) go where the run may write.
    setenv("TMPDIR", scratch.c_str(), 1);
    if (beneath.fd < 0 || !confine(beneath.fd)) _exit(126);
  }
  if (options.processLimit != 0) {
    struct rlimit limit {
      options.processLimit, options.processLimit
    };
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
  }
  if (options.openFileLimit != 0) {
    struct rlimit limit {
      options.openFileLimit, options.openFileLimit
    };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  if (options.memoryLimit != 0) {
    struct rlimit limit {
      options.memoryLimit, options.memoryLimit
    };
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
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
  endProcessGroup(pid);
  SiteRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readAll(scratch / "stdout");
  run.err = readAll(scratch / "stderr");
  return run;
}

std::vector<std::string> headlessChromium(const fs::path& profile) {
  std::string program;
  for (const char* candidate :
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"}) {
    if (fs::exists(candidate)) program = candidate;
  }
  if (program.empty()) return {};
  std::vector<std::string> argv = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.string()};
  // Its sandbox refuses to run as root.
  if (::geteuid() == 0) argv.emplace_back("--no-sandbox");
  return argv;
}

void endProcessGroup(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(-pid, SIGKILL) == 0 && std::chrono::steady_clock::now() < deadline) {
    // The killed are reaped here once they are this process's children.
    while (::waitpid(-pid, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (::waitpid(-pid, nullptr, WNOHANG) > 0) {
  }
}

SiteRun runIn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& scratch,
              const RunOptions& options) {
  return finish(startIn(dir, argv, scratch, options), scratch);
}

bool landlockConfines() { return landlockVersion() > 0; }

std::vector<std::string> pavimeroCommand() { return pavimeroCommandOf(PAVIMERO_BINARY); }

std::vector<std::string> pavimeroCommandOf(const fs::path& binary) {
  std::vector<std::string> command;
  if (const char* wrapper = std::getenv("PAVIMERO_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  if (!command.empty() && command[0].find('/') == std::string::npos) {
    command[0] = "/usr/bin/" + command[0];  // execv does not search PATH
  }
  command.push_back(reachable(binary));
  return command;
}

SiteRun runPavimero(const ScratchSite& site, const std::vector<std::string>& words,
                    const RunOptions& options) {
  std::vector<std::string> command = pavimeroCommand();
  command.insert(command.end(), words.begin(), words.end());
  return runIn(site.site(), command, site.root(), options);
}

std::string onTerminal(const ScratchSite& site, const std::vector<std::string>& words, int stream,
                       int& status) {
  status = -1;
  int terminal = -1;
  int side = -1;
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return "no terminal";
  std::vector<std::string> command = pavimeroCommand();
  command.insert(command.end(), words.begin(), words.end());
  RunOptions options;
  (stream == 1 ? options.standardOutput : options.standardError) = side;
  pid_t pid = startIn(site.site(), command, site.root(), options);
  close(side);
  std::string seen;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the build, the last holder of the other side, ends
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  status = finish(pid, site.root()).status;
  return seen;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace pavimero
