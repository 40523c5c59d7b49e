#include "serveBuilds.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "errors.h"

namespace pavimero {

namespace {

// Every signal at its default disposition. By the system call itself: the C
// library refuses to touch the two signals it keeps for its threads (32 and
// 33), which an ignoring parent passes on like any other.
void resetSignals() {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } defaults{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    ::syscall(SYS_rt_sigaction, signal, &defaults, nullptr, sizeof defaults.mask);
  }
}

}  // namespace

namespace {

// The environment of a build: the server's, and where the build sends the
// inputs it read (the descriptor `inputs`).
std::vector<std::string> buildEnvironment(int inputs) {
  std::vector<std::string> environment;
  for (char** setting = environ; *setting != nullptr; ++setting) {
    if (std::string_view(*setting).rfind("PAVIMERO_INPUTS_FD=", 0) != 0) {
      environment.emplace_back(*setting);
    }
  }
  environment.push_back("PAVIMERO_INPUTS_FD=" + std::to_string(inputs));
  return environment;
}

// In the child, between fork and exec: only system calls. Sets the build up
// as from a shell and runs it; writes exec's errno to `execWrite` if that
// fails.
[[noreturn]] void runBuild(pid_t server, const std::string& builder, char* const* argv,
                           char* const* envp, int outWrite, int errWrite, int execWrite,
                           int inputsWrite) {
  // A group of its own, so that the server can end the build and all it
  // started at once, and a Ctrl-C at the terminal reaches the server only.
  ::setpgid(0, 0);
  // A server that dies without ending it (kill -9) takes the build along, at
  // once, whatever state it is in; one that died before this was set has
  // left already.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server) ::_exit(127);
  // The build starts as from a shell: every signal at its default and none
  // blocked, whatever the server set for itself. It writes each file beside
  // its place and renames it there, so a signal never leaves half a file.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  resetSignals();
  ::dup2(outWrite, STDOUT_FILENO);
  ::dup2(errWrite, STDERR_FILENO);
  // Nothing of the server's (its port, its watch, its clients) may live on
  // in the build, whatever opened it without close-on-exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::fcntl(inputsWrite, F_SETFD, 0);
  ::execve(builder.c_str(), argv, envp);
  int error = errno;
  (void)!::write(execWrite, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string startBuild(const std::string& builder, const std::vector<std::string>& args,
                       BuildChild& child) {
  // Output, errors, and a pipe that a good exec closes and a failed one
  // writes its errno to.
  UniqueFd outRead, outWrite, errRead, errWrite, execRead, execWrite, inputsRead, inputsWrite;
  for (auto [read, write] : {std::pair{&outRead, &outWrite},
                             {&errRead, &errWrite},
                             {&execRead, &execWrite},
                             {&inputsRead, &inputsWrite}}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return "cannot start the build: " + systemError("pipe", builder, errno);
    }
    *read = UniqueFd(ends[0]);
    *write = UniqueFd(ends[1]);
  }
  std::vector<char*> argv;
  std::string name = "pavimero";
  argv.push_back(name.data());
  for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Made before the fork, since the child may only make system calls.
  std::vector<std::string> environment = buildEnvironment(inputsWrite.get());
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);

  pid_t server = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return "cannot start the build: " + systemError("fork", builder, errno);
  if (pid == 0) {
    runBuild(server, builder, argv.data(), envp.data(), outWrite.get(), errWrite.get(),
             execWrite.get(), inputsWrite.get());
  }
  // Set here too, so that the group exists before the server may signal it.
  ::setpgid(pid, pid);
  execWrite = UniqueFd();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(execRead.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof error) {
    ::waitpid(pid, nullptr, 0);
    return "cannot start the build: " + systemError("exec", builder, error);
  }
  child.pid = pid;
  child.out = std::move(outRead);
  child.err = std::move(errRead);
  child.inputs = std::move(inputsRead);
  return {};
}

void endBuild(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(-pid, SIGTERM);
  ::kill(-pid, SIGCONT);
  auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string buildEnding(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    int code = WEXITSTATUS(waitStatus);
    return code == 0 ? std::string() : "the build ended with exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(waitStatus)) {
    int signal = WTERMSIG(waitStatus);
    return "the build was ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) +
           ")";
  }
  return "the build ended in an unknown way";
}

namespace {

void stampFolder(int dirFd, const std::string& prefix, OutputStamps& stamps) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    if (S_ISDIR(st.st_mode)) {
      int child =
          ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) stampFolder(child, path, stamps);
      continue;
    }
    stamps[path] = FileStamp{static_cast<std::uint64_t>(st.st_ino),
                             st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                             static_cast<std::int64_t>(st.st_size), st.st_mode};
  }
  ::closedir(dir);
}

}  // namespace

OutputStamps stampOutput(const std::string& root) {
  OutputStamps stamps;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) stampFolder(fd, "", stamps);
  return stamps;
}

std::vector<std::string> changedFiles(const OutputStamps& before, const OutputStamps& after) {
  std::vector<std::string> changed;
  for (const auto& [path, stamp] : after) {
    auto was = before.find(path);
    if (was == before.end() || !(was->second == stamp)) changed.push_back(path);
  }
  for (const auto& [path, stamp] : before) {
    if (after.count(path) == 0) changed.push_back(path);
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

}  // namespace pavimero
