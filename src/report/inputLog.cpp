/*
 * Collects paths from several threads under one mutex and writes lists of NUL-ended names to a
 * descriptor. The set drops repeats and keeps byte order. An empty name parts the inputs from the
 * outputs when sendOutputs follows send on the same descriptor.
 */
#include "inputLog.h"

#include <sys/stat.h>

#include <charconv>

#include "fileDescriptor.h"

namespace pavimero {

void InputLog::note(std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.emplace(path);
}

void InputLog::send(int fd) const {
  // The list is built under the lock and written after its release, so a slow reader of the pipe
  // does not hold up note.
  std::string list;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths_) {
      list += path;
      list += '\0';
    }
  }
  (void)writeAll(fd, list);
}

std::vector<std::string> InputLog::paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {paths_.begin(), paths_.end()};
}

void sendOutputs(int fd, std::string_view outputFolder, const std::vector<std::string>& paths) {
  std::string list(1, '\0');
  std::string prefix(outputFolder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (const std::string& path : paths) {
    // With prefix "./webOutput/", "./webOutput/a/b.html" is sent as "a/b.html". The folder itself
    // and paths outside it are skipped, so no second empty name appears.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    list.append(path, prefix.size());
    list += '\0';
  }
  (void)writeAll(fd, list);
}

int inputsDescriptor(const char* named) {
  if (named == nullptr) return -1;
  std::string_view text(named);
  int fd = -1;
  // from_chars has to use up the whole text: "5 " stops one character early and is refused below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  struct stat st {};
  // Never the standard streams, nor anything but a pipe: a stray setting
  // cannot make the build write its list into a file or the terminal.
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3 || ::fstat(fd, &st) != 0 ||
      !S_ISFIFO(st.st_mode)) {
    return -1;
  }
  return fd;
}

}  // namespace pavimero
