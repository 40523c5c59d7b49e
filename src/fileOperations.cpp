#include "fileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string_view fileKindName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFLNK:
      return "a link";
    default:
      return "a file";
  }
}

std::string joinPath(std::string_view a, std::string_view b) {
  std::string path(a);
  path += '/';
  path.append(b);
  return path;
}

Error tryReadFile(std::string_view path, std::string& content) {
  std::string p(path);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return {systemError("open", path, errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {systemError("stat", path, errno)};
  if (S_ISDIR(st.st_mode)) return {systemError("read", path, EISDIR)};
  if (!S_ISREG(st.st_mode)) {
    return {"read " + p + ": " + std::string(fileKindName(st.st_mode)) + ", not a regular file"};
  }
  content.clear();
  // One byte more than the size, so that the usual file is read whole in one
  // call and the next read sees its end.
  content.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {systemError("read", path, errno)};
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return {};
}

std::string readFile(std::string_view path) {
  std::string content;
  check(tryReadFile(path, content));
  return content;
}

Error makeFolders(std::string_view dir) {
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t slash = dir.find('/', pos);
    if (slash == std::string_view::npos) slash = dir.size();
    std::string prefix(dir.substr(0, slash));
    pos = slash + 1;
    if (prefix.empty() || prefix == "." || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) return {systemError("mkdir", prefix, err) + ", and it is not a folder"};
    return {systemError("mkdir", prefix, err)};
  }
  return {};
}

std::string temporaryPathFor(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string tmp(path.substr(0, nameStart));
  tmp += '.';
  tmp.append(path.substr(nameStart));
  tmp += ".pavimero-tmp";
  return tmp;
}

namespace {

// Writes `content` into a new file at `tmp`; errors name `target`, the file
// the user asked for. A temporary file left by a killed build is replaced.
Error writeTemporary(const std::string& tmp, std::string_view target, std::string_view content,
                     bool& missingFolder) {
  missingFolder = false;
  ::unlink(tmp.c_str());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    missingFolder = errno == ENOENT || errno == ENOTDIR;
    return {systemError("open", target, errno)};
  }
  while (!content.empty()) {
    ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {systemError("write", target, errno)};
    }
    if (n == 0) return {systemError("write", target, EIO)};
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd.release()) != 0) return {systemError("close", target, errno)};
  return {};
}

}  // namespace

void writeFile(std::string_view path, std::string_view newContent) {
  std::string p(path);
  std::string tmp = temporaryPathFor(p);
  bool missingFolder = false;
  Error e = writeTemporary(tmp, p, newContent, missingFolder);
  if (missingFolder) {
    std::size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      check(makeFolders(std::string_view(p).substr(0, slash)));
      e = writeTemporary(tmp, p, newContent, missingFolder);
    }
  }
  if (e.empty() && ::rename(tmp.c_str(), p.c_str()) != 0) e = {systemError("replace", p, errno)};
  if (!e.empty()) {
    ::unlink(tmp.c_str());
    stop(e.text);
  }
}

std::string outputNameProblem(std::string_view name, std::string_view newDir) {
  if (name.find('\0') != std::string_view::npos) {
    return "holds a NUL byte, which no file name in " + std::string(newDir) + " can";
  }
  bool leaves = !name.empty() && name.front() == '/';
  size_t pos = 0;
  while (!leaves && pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string_view::npos) slash = name.size();
    leaves = name.substr(pos, slash - pos) == "..";
    pos = slash + 1;
  }
  return leaves ? "leaves " + std::string(newDir) : std::string();
}
