// serveBuilds: the preview server's builds. Each is a child process running
// pavimero with the serve command's build options, so a build that stops,
// or crashes, never ends the server; and after each, what it changed in
// ./webOutput, so a change of styles alone can skip the reload.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fileDescriptor.h"

namespace pavimero {

// A running build: its process and the read ends of its standard output
// and standard error.
struct BuildChild {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

// Starts `builder` with `args` as a child process. Returns the empty text
// once it runs, its program loaded; else why it could not start ("cannot
// start the build: " and the call that failed: pipe, fork or exec), with no
// child left behind.
std::string startBuild(const std::string& builder, const std::vector<std::string>& args,
                       BuildChild& child);

// How a child ended, as the one-line reason of a build that did not end
// well, or the empty text for exit status 0.
std::string buildEnding(int waitStatus);

// What identifies one file's bytes as a build leaves them: a build that
// keeps a file keeps all of these; one that writes it changes its inode.
struct FileStamp {
  std::uint64_t inode = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t size = 0;
  std::uint32_t mode = 0;
  bool operator==(const FileStamp&) const = default;
};

// Every file under `root` by its path below it; empty when there is none.
using OutputStamps = std::unordered_map<std::string, FileStamp>;
OutputStamps stampOutput(const std::string& root);

// What changed between two stamps of the output.
enum class OutputChange { nothing, stylesOnly, more };
OutputChange outputChange(const OutputStamps& before, const OutputStamps& after);

}  // namespace pavimero
