// serveBuilds: the preview server's builds. Each is a child process running
// pavimero with the serve command's build options, so a build that stops,
// or crashes, never ends the server; and after each, what it changed in
// ./webOutput, so that only the pages that use a changed file are touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fileDescriptor.h"

namespace pavimero {

// A running build: its process, which leads a process group of its own, and
// the read ends of its standard output, its standard error, and the pipe
// named by PAVIMERO_INPUTS_FD, on which it lists the inputs it read (each
// path ended by a NUL byte).
struct BuildChild {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
  UniqueFd inputs;
};

// Starts `builder` with `args` as a child process in a new process group,
// with every signal at its default, none blocked, and no descriptor of this
// process but its standard input and the inputs pipe; it is killed when
// this process dies, however it dies. Returns the empty text
// once it runs, its program loaded; else why it could not start ("cannot
// start the build: " and the call that failed: pipe, fork or exec), with no
// child left behind.
std::string startBuild(const std::string& builder, const std::vector<std::string>& args,
                       BuildChild& child);

// Ends the build `pid` and everything of its group: SIGTERM (and SIGCONT, so
// that a stopped build takes it), then SIGKILL if it has not ended within
// `grace`. Returns once the build is reaped.
void endBuild(pid_t pid, std::chrono::milliseconds grace);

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

// The files that differ between two stamps of the output, made, changed or
// gone, by their paths below its root, in byte order: what the open pages
// are told a build changed.
std::vector<std::string> changedFiles(const OutputStamps& before, const OutputStamps& after);

}  // namespace pavimero
