// inputLog: the input files a build read, or tried to read, for the preview
// server, which watches the folders of those outside ./webInput (a data
// file named "../shared/top.json", a template reached through a link out of
// webInput/). Noted from any thread; sent once, at the end of the build,
// however it ended, so that a stop in such a file is rebuilt when it is
// mended.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

class InputLog {
 public:
  void note(std::string_view path);
  // Writes every noted path, each ended by a NUL byte, to `fd` (a pipe the
  // server reads). A server that has gone is no error of the build.
  void send(int fd) const;
  // Every noted path, in byte order.
  std::vector<std::string> paths() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// The descriptor named by PAVIMERO_INPUTS_FD, which only the preview server
// sets: a pipe of 3 or above, else -1.
int inputsDescriptor(const char* named);

}  // namespace pavimero
