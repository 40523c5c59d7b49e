// fileOperations: whole-file reading and writing for the build, and the rules
// for the names of output files.
//
// readFile and writeFile stop the build (see errors.h) on any failure, with a
// text that names the operation, the path and the system's reason. Every file
// the build reads must be a regular file once links are followed: a folder, a
// FIFO or a device is refused at once instead of hanging or reading forever.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// `a` + "/" + `b`: paths are joined as text, never normalised.
std::string joinPath(std::string_view a, std::string_view b);

// Reads the whole regular file at `path` into `content`; on failure returns
// the error and leaves `content` unspecified.
Error tryReadFile(std::string_view path, std::string& content);

// The whole content of the regular file at `path`; stops the build on failure.
std::string readFile(std::string_view path);

// Replaces the file at `path` with exactly `newContent` (mode 0644, umask
// applies), creating missing parent folders (0777, umask applies) first. The
// content goes to a new file that is only then put in the place of `path` (an
// unnamed file linked in, or temporaryPathFor(path) renamed over an earlier
// file), so a failed or killed write leaves the earlier file whole and no
// reader sees a partial one; a link at `path` is replaced, not written
// through. Stops the build on failure, after removing the temporary file,
// naming the folder that could not be made where that was the cause.
void writeFile(std::string_view path, std::string_view newContent);

// Replaces the file at `to` with a copy of the regular file at `from`, in the
// same way as writeFile, copying in the kernel where it can.
void copyFile(std::string_view from, std::string_view to);

// The temporary file of a write to `path`: ".<name>.pavimero-tmp" beside it.
std::string temporaryPathFor(std::string_view path);

// Creates every missing folder of `dir` and `dir` itself; an existing folder
// is not a failure, a file standing where a folder must go is.
Error makeFolders(std::string_view dir);

// Why `name` cannot name a file inside the output folder `newDir`: it is
// absolute, has a ".." component or holds a NUL byte. Empty when it can.
std::string outputNameProblem(std::string_view name, std::string_view newDir);

// A name of the kind of file at `mode` (st_mode), for messages: "a folder",
// "a FIFO", "a socket", "a device", "a file".
std::string_view fileKindName(unsigned mode);
