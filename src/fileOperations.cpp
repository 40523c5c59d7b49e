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

// A new file that takes the place of `target` only when it is committed.
// Where the file system allows, it is an unnamed file in the target's folder
// that a build killed before the commit leaves no trace of; elsewhere it is
// the named temporary file beside the target, removed unless committed.
class PendingFile {
 public:
  explicit PendingFile(std::string target) : target_(std::move(target)) {}
  ~PendingFile() {
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_.get(); }

  // Opens the new file; missing folders are made on the way.
  Error open() {
    Error e = tryOpen();
    if (!e.empty() && (openErrno_ == ENOENT || openErrno_ == ENOTDIR) && folder() != ".") {
      Error folders = makeFolders(folder());
      if (!folders.empty()) return folders;
      e = tryOpen();
    }
    return e;
  }

  // Puts the new file in the place of the target and closes it.
  Error commit() {
    if (tmp_.empty()) {
      // Naming the unnamed file goes through its /proc link, while it is
      // open: linkat with AT_EMPTY_PATH would need a privilege.
      std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return close();
      }
      if (errno != EEXIST) return {systemError("link", target_, errno)};
      // An earlier file stands there: name the new one beside it, then
      // rename it over the old one in one step.
      std::string tmp = temporaryPathFor(target_);
      ::unlink(tmp.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return {systemError("link", target_, errno)};
      }
      tmp_ = tmp;
    }
    Error e = close();
    if (!e.empty()) return e;
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return {systemError("replace", target_, errno)};
    tmp_.clear();
    return {};
  }

 private:
  std::string folder() const {
    std::size_t slash = target_.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string(".") : target_.substr(0, slash);
  }

  Error close() {
    if (::close(fd_.release()) != 0) return {systemError("close", target_, errno)};
    return {};
  }

  Error tryOpen() {
    fd_ = UniqueFd(::open(folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd_.get() >= 0) return {};
    openErrno_ = errno;
    if (openErrno_ == ENOENT || openErrno_ == ENOTDIR || openErrno_ == EACCES || openErrno_ == EROFS) {
      return {systemError("open", target_, openErrno_)};
    }
    // No unnamed files here: use the named temporary file.
    std::string tmp = temporaryPathFor(target_);
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    fd_ = UniqueFd(::open(tmp.c_str(), flags, 0644));
    if (fd_.get() < 0 && errno == EEXIST) {
      // Left by a build that was killed mid-write: made anew, so that its
      // mode and owner are ours.
      ::unlink(tmp.c_str());
      fd_ = UniqueFd(::open(tmp.c_str(), flags, 0644));
    }
    if (fd_.get() < 0) {
      openErrno_ = errno;
      return {systemError("open", target_, openErrno_)};
    }
    tmp_ = tmp;
    return {};
  }

  std::string target_;
  std::string tmp_;  // the named temporary file while it exists
  UniqueFd fd_;
  int openErrno_ = 0;
};

Error writeAllTo(int fd, std::string_view content, std::string_view target) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {systemError("write", target, errno)};
    }
    if (n == 0) return {systemError("write", target, EIO)};
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Copies all of `in` to `out` in the kernel where it can, else through a buffer.
Error copyAll(int in, int out, std::string_view from, std::string_view to) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return {systemError("copy", to, errno)};
    }
    break;
  }
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {systemError("read", from, errno)};
    if (n == 0) return {};
    Error e = writeAllTo(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)), to);
    if (!e.empty()) return e;
  }
}

}  // namespace

namespace {

// The writes proper: each returns its error only after its pending file has
// gone, so that a stop leaves no temporary file behind.
Error writeNewFile(std::string_view path, std::string_view newContent) {
  PendingFile file{std::string(path)};
  Error e = file.open();
  if (e.empty()) e = writeAllTo(file.fd(), newContent, path);
  if (e.empty()) e = file.commit();
  return e;
}

Error copyNewFile(std::string_view from, std::string_view to) {
  std::string source(from);
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return {systemError("open", from, errno)};
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return {systemError("stat", from, errno)};
  if (!S_ISREG(st.st_mode)) {
    return {"read " + source + ": " + std::string(fileKindName(st.st_mode)) + ", not a regular file"};
  }
  PendingFile file{std::string(to)};
  Error e = file.open();
  if (e.empty()) e = copyAll(in.get(), file.fd(), from, to);
  if (e.empty()) e = file.commit();
  return e;
}

}  // namespace

void writeFile(std::string_view path, std::string_view newContent) {
  check(writeNewFile(path, newContent));
}

void copyFile(std::string_view from, std::string_view to) { check(copyNewFile(from, to)); }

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
