/*
 * Runs a build as a child process, puts the way it ended into words, and compares the output
 * folder's files between two moments. startBuild hands over the pid and the read ends of two
 * pipes; reaping the child is then the caller's task, and the wait status goes to buildEnding. Two
 * results of stampOutput go to outputChange, which tells a change of style sheets alone from a
 * larger one.
 */
#include "serveBuilds.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.h"

namespace pavimero {

std::string startBuild(const std::string& builder, const std::vector<std::string>& args,
                       BuildChild& child) {
  // Output, errors, and a pipe that a good exec closes and a failed one
  // writes its errno to.
  UniqueFd outRead, outWrite, errRead, errWrite, execRead, execWrite;
  for (auto [read, write] :
       {std::pair{&outRead, &outWrite}, {&errRead, &errWrite}, {&execRead, &execWrite}}) {
    int ends[2];
    // Close-on-exec keeps the pipe ends out of the build's program; the copies that dup2 makes for
    // its output and errors do not carry the flag.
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

  pid_t pid = ::fork();
  if (pid < 0) return "cannot start the build: " + systemError("fork", builder, errno);
  if (pid == 0) {
    // The server takes its signals through handlers and a mask; the build
    // gets the defaults back, but SIGPIPE stays ignored, so a build whose
    // server has gone ends through its own failed write, never mid-file.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::dup2(outWrite.get(), STDOUT_FILENO);
    ::dup2(errWrite.get(), STDERR_FILENO);
    ::execv(builder.c_str(), argv.data());
    int error = errno;
    (void)!::write(execWrite.get(), &error, sizeof error);
    ::_exit(127);
  }
  // The parent's write end must be closed before the read: while it stays open, a good exec would
  // never show as end of file and the read would wait for the whole life of this process.
  execWrite = UniqueFd();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(execRead.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  // A whole errno means that exec failed, and the child is reaped here; end of file, n == 0, means
  // the program was loaded.
  if (n == sizeof error) {
    ::waitpid(pid, nullptr, 0);
    return "cannot start the build: " + systemError("exec", builder, error);
  }
  child.pid = pid;
  child.out = std::move(outRead);
  child.err = std::move(errRead);
  return {};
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

// Takes ownership of dirFd: closedir closes it with the stream, or the failure branch does.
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
    // Links are stamped as themselves and not followed; an entry that cannot be examined is left
    // out.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    if (S_ISDIR(st.st_mode)) {
      int child =
          ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) stampFolder(child, path, stamps);
      continue;
    }
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamps[path] = FileStamp{static_cast<std::uint64_t>(st.st_ino),
                             st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                             static_cast<std::int64_t>(st.st_size), st.st_mode};
  }
  ::closedir(dir);
}

bool isStyles(std::string_view path) {
  return path.size() > 4 && path.substr(path.size() - 4) == ".css";
}

}  // namespace

OutputStamps stampOutput(const std::string& root) {
  OutputStamps stamps;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) stampFolder(fd, "", stamps);
  return stamps;
}

OutputChange outputChange(const OutputStamps& before, const OutputStamps& after) {
  bool changed = false;
  // A new style sheet counts as a change of styles, just like a rewritten one.
  for (const auto& [path, stamp] : after) {
    auto was = before.find(path);
    if (was != before.end() && was->second == stamp) continue;
    if (!isStyles(path)) return OutputChange::more;
    changed = true;
  }
  // The first loop cannot see files that are gone; a missing one counts as more, even a style
  // sheet.
  for (const auto& [path, stamp] : before) {
    if (after.count(path) == 0) return OutputChange::more;  // a page that went
  }
  return changed ? OutputChange::stylesOnly : OutputChange::nothing;
}

}  // namespace pavimero
