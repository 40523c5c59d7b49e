// inputLog: the input files a build read, or tried to read, for the preview
// server, which watches the folders of those outside ./webInput (a data
// file named "../shared/top.json", a template reached through a link out of
// webInput/). Noted from any thread; sent once, at the end of the build,
// however it ended, so that a stop in such a file is rebuilt when it is
// mended. A build that ends well sends after them the files it wrote or
// kept, so that the server can tell a file left from an earlier build.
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

// Writes an empty name, then each of `paths` (files of the output folder
// `outputFolder`, named with it) relative to that folder, each ended by a
// NUL byte, to `fd`.
void sendOutputs(int fd, std::string_view outputFolder, const std::vector<std::string>& paths);

// The descriptor named by PAVIMERO_INPUTS_FD, which only the preview server
// sets: a pipe of 3 or above, else -1.
int inputsDescriptor(const char* named);

}  // namespace pavimero
