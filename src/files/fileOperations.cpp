#include "fileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "nearNames.h"
#include "onThreads.h"

namespace pavimero {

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

void adviseHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (size < 2 * huge) return;
  // Only whole huge pages inside the buffer can be advised.
  auto address = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t skip = (huge - address % huge) % huge;
  std::size_t length = (size - skip) & ~(huge - 1);
  if (length > 0) ::madvise(static_cast<char*>(data) + skip, length, MADV_HUGEPAGE);
}

Error listFolder(std::string_view path, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (path.find('\0') != std::string_view::npos) {
    return {"open folder " + quoted(path) + ": no file name can hold a NUL byte"};
  }
  DIR* dir = ::opendir(std::string(path).c_str());
  if (dir == nullptr) return systemFailure("open folder", path, errno);
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return systemFailure("list folder", path, err);
  std::sort(entries.begin(), entries.end());
  return {};
}

std::string nearNameInFolder(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries).empty()) return {};
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  std::size_t i = nearestName(name, names);
  return i == std::string_view::npos ? std::string() : names[i];
}

Error nearNameAsWritten(Error e, std::string_view path, std::string_view written) {
  if (e.kind != Kind::notFound || e.nearName.empty()) return e;
  std::string asWritten = std::string(written.substr(0, written.rfind('/') + 1)) + e.nearName;
  e.text = systemError("open", path, ENOENT) + "; did you mean " + asWritten + "?";
  e.nearName = asWritten;
  return e;
}

std::string resolvedPath(std::string_view path) {
  char resolved[PATH_MAX];
  return ::realpath(std::string(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

namespace {

// Opens the regular file at `path` for reading and tells its size in `st`.
// O_NONBLOCK keeps a FIFO from blocking the open, so that it can be refused.
Error openRegularFile(std::string_view path, UniqueFd& fd, struct stat& st) {
  // The system would read the name only up to the NUL: another file.
  if (path.find('\0') != std::string_view::npos) {
    return {Kind::notFound, "open " + quoted(path) + ": no file name can hold a NUL byte"};
  }
  fd = UniqueFd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    Error e = systemFailure("open", path, errno);
    if (e.errnum == ENOENT) {
      e.nearName = nearNameInFolder(path);
      if (!e.nearName.empty()) e.text += "; did you mean " + e.nearName + "?";
    }
    return e;
  }
  if (::fstat(fd.get(), &st) != 0) return systemFailure("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return systemFailure("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    Error e(Kind::notReadable, "read " + std::string(path) + ": " +
                                   std::string(fileKindName(st.st_mode)) + ", not a regular file");
    e.place = {std::string(path), 0, 0, true};
    return e;
  }
  return {};
}

// The first number in the file at `path` (a /proc or cgroup file), or npos:
// none, or "max".
std::uint64_t numberIn(const char* path, std::string_view after = {}) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ~std::uint64_t{0};
  char buffer[8192];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return ~std::uint64_t{0};
  std::string_view text(buffer, static_cast<std::size_t>(n));
  std::size_t at = after.empty() ? 0 : text.find(after);
  if (at == std::string_view::npos) return ~std::uint64_t{0};
  at = text.find_first_of("0123456789m", at + after.size());
  if (at == std::string_view::npos || text[at] == 'm') return ~std::uint64_t{0};
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  return value;
}

// The memory this process may still take: what the kernel says is
// available, or less where its control group has a limit.
std::uint64_t memoryAvailable() {
  std::uint64_t kib = numberIn("/proc/meminfo", "MemAvailable:");
  std::uint64_t available = kib == ~std::uint64_t{0} ? kib : kib * 1024;
  char group[4096];
  UniqueFd fd(::open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC));
  ssize_t n = fd.get() < 0 ? -1 : ::read(fd.get(), group, sizeof group - 1);
  if (n > 3 && std::string_view(group, 3) == "0::") {
    std::string_view line(group + 3, static_cast<std::size_t>(n) - 3);
    line = line.substr(0, line.find('\n'));
    std::string base = "/sys/fs/cgroup" + std::string(line);
    std::uint64_t limit = numberIn((base + "/memory.max").c_str());
    std::uint64_t used = numberIn((base + "/memory.current").c_str());
    if (limit != ~std::uint64_t{0} && used != ~std::uint64_t{0} && used <= limit) {
      available = std::min(available, limit - used);
    }
  }
  return available;
}

std::string gigabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

// A file to be read whole that the memory available cannot hold stops
// before a byte of it is read, rather than when the kernel ends the build.
Error fitsInMemory(std::string_view path, std::uint64_t size) {
  // Only a large file is worth the look.
  if (size < (std::uint64_t{1} << 30)) return {};
  std::uint64_t available = memoryAvailable();
  if (available == ~std::uint64_t{0} || size <= available) return {};
  return {std::string(path) + " is " + gigabytes(size) + ", more than the " + gigabytes(available) +
          " of memory available"};
}

}  // namespace

Error readFile(std::string_view path, std::string& content, FileIdentity* identity) {
  UniqueFd fd;
  struct stat st {};
  Error e = openRegularFile(path, fd, st);
  if (e.empty() && identity != nullptr) *identity = identityOf(st);
  if (e.empty()) e = fitsInMemory(path, static_cast<std::uint64_t>(st.st_size));
  if (!e.empty()) return e;
  content.clear();
  // One byte more than the size, so that the usual file is read whole in one
  // call and the next read sees its end.
  content.reserve(static_cast<size_t>(st.st_size) + 1);
  adviseHugePages(content.data(), content.capacity());
  content.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return {};
}

FileText::FileText(std::string_view text)
    : bytes(std::make_unique_for_overwrite<char[]>(text.size() + 1)), size(text.size()) {
  std::memcpy(bytes.get(), text.data(), text.size());
  bytes[size] = '\0';
}

namespace {

// Reads exactly `size` bytes of `fd` from `offset` into `to`; false when the
// file ends before them or a read fails.
bool readExactly(int fd, char* to, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, to, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Files smaller than this are read on one thread.
constexpr std::size_t readInPiecesFrom = std::size_t{8} << 20;

// Files from this size on have their start checked before they are read.
constexpr std::size_t startAt = std::size_t{64} << 20;

}  // namespace

Error readFileText(std::string_view path, FileText& text, std::size_t threads,
                   const std::function<Error(std::string_view start)>& checkStart,
                   FileIdentity* identity) {
  UniqueFd fd;
  struct stat st {};
  Error e = openRegularFile(path, fd, st);
  if (e.empty() && identity != nullptr) *identity = identityOf(st);
  if (e.empty()) e = fitsInMemory(path, static_cast<std::uint64_t>(st.st_size));
  if (!e.empty()) return e;
  auto size = static_cast<std::size_t>(st.st_size);
  // A large file that is not what it should be stops at its start, before
  // the rest of it is read.
  constexpr std::size_t startSize = std::size_t{64} << 10;
  if (checkStart && size >= startAt) {
    std::string start(startSize, '\0');
    if (readExactly(fd.get(), start.data(), start.size(), 0)) {
      e = checkStart(start);
      if (!e.empty()) return e;
    }
  }
  // Memory never cleared: the kernel gives each page cleared anyway, and
  // the pieces are read on many threads, each touching its own pages first.
  text.bytes = std::make_unique_for_overwrite<char[]>(size + 1);
  text.size = size;
  adviseHugePages(text.bytes.get(), size);
  std::size_t pieces = threads > 1 && size >= readInPiecesFrom
                           ? std::min(threads, size / (readInPiecesFrom / 4))
                           : 1;
  std::vector<int> whole(pieces, 0);  // not vector<bool>: each thread sets its own
  auto readPiece = [&](std::size_t k) {
    std::size_t from = size * k / pieces;
    std::size_t to = size * (k + 1) / pieces;
    whole[k] = readExactly(fd.get(), text.bytes.get() + from, to - from, from) ? 1 : 0;
  };
  onThreads(pieces, readPiece);
  char more = 0;
  ssize_t after = ::pread(fd.get(), &more, 1, static_cast<off_t>(size));
  if (after == 0 && std::find(whole.begin(), whole.end(), 0) == whole.end()) {
    text.bytes[size] = '\0';  // as after the text of a std::string
    return {};
  }
  // The file changed size while it was read, or a read failed: read it as
  // it is now, to its end, and tell what fails then.
  std::string content;
  e = readFile(path, content, identity);
  if (e.empty()) text = FileText(content);
  return e;
}

namespace {

// Calls `step` with each folder on the way to `dir` and `dir` itself, from
// the first ("a", "a/b", "a/b/c"), until it returns false or an error.
template <typename Step>
Error forEachFolderOf(std::string_view dir, Step&& step) {
  std::size_t pos = 0;
  while (pos <= dir.size()) {
    std::size_t slash = dir.find('/', pos);
    if (slash == std::string_view::npos) slash = dir.size();
    std::string prefix(dir.substr(0, slash));
    pos = slash + 1;
    if (prefix.empty() || prefix == "." || prefix.back() == '/') continue;
    bool more = true;
    Error e = step(prefix, more);
    if (!e.empty() || !more) return e;
  }
  return {};
}

}  // namespace

Error makeFolders(std::string_view dir, OutputRecord& record) {
  return forEachFolderOf(dir, [&](const std::string& prefix, bool&) -> Error {
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      record.add(prefix);
      return {};
    }
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      record.add(prefix);
      return {};
    }
    Error e = systemFailure("mkdir", prefix, err);
    if (err == EEXIST) e.text += ", and it is not a folder";
    return e;
  });
}

Error foldersProblem(std::string_view dir) {
  return forEachFolderOf(dir, [](const std::string& prefix, bool& more) -> Error {
    struct stat st {};
    // Missing from here on: made as needed.
    if (::stat(prefix.c_str(), &st) != 0)
      more = false;
    else if (!S_ISDIR(st.st_mode)) {
      Error e = systemFailure("mkdir", prefix, EEXIST);
      e.text += ", and it is not a folder";
      return e;
    }
    return {};
  });
}

std::string temporaryPathFor(std::string_view path, std::string_view tag) {
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string tmp(path.substr(0, nameStart));
  tmp += '.';
  tmp.append(path.substr(nameStart));
  tmp += ".pavimero-";
  tmp.append(tag);
  return tmp;
}

namespace {

Error writeAllTo(int fd, std::string_view content, std::string_view target) {
  int err = writeAll(fd, content);
  return err == 0 ? Error() : systemFailure("write", target, err);
}

constexpr std::uint64_t wholeFile = ~std::uint64_t{0};

// Copies `in` from where it stands to `out`, in the kernel where it can,
// else through a buffer: all of it, or exactly `limit` bytes, which must be
// there.
Error copyAll(int in, int out, std::string_view from, std::string_view to,
              std::uint64_t limit = wholeFile) {
  auto ended = [&] { return limit == wholeFile ? Error() : systemFailure("read", from, EIO); };
  while (limit > 0) {
    ssize_t n =
        ::copy_file_range(in, nullptr, out, nullptr,
                          static_cast<std::size_t>(std::min(limit, std::uint64_t{1} << 30)), 0);
    if (n > 0) {
      if (limit != wholeFile) limit -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return ended();
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return systemFailure("copy", to, errno);
    }
    break;
  }
  std::string buffer(static_cast<std::size_t>(std::min(limit, std::uint64_t{1} << 20)), '\0');
  while (limit > 0) {
    ssize_t n = ::read(in, buffer.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(limit, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure("read", from, errno);
    if (n == 0) return ended();
    Error e = writeAllTo(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)), to);
    if (!e.empty()) return e;
    if (limit != wholeFile) limit -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

namespace {

// Six random letters and digits, for a temporary name no one else holds.
std::string randomTag() {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness, the clock and the process still make
    // a clash unlikely; a clash only costs another try.
    auto mix =
        static_cast<std::uint64_t>(::clock()) * 0x9E3779B97F4A7C15ULL ^
        (static_cast<std::uint64_t>(::getpid()) << 20) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string tag;
  for (unsigned char b : bytes) tag += alphabet[b % alphabet.size()];
  return tag;
}

// The folder that holds `path`: the text before its last "/", or ".".
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string(".") : path.substr(0, slash);
}

}  // namespace

OutputFile::OutputFile(std::string path, const WriteOptions& how, OutputRecord& record)
    : target_(std::move(path)), how_(how), record_(record) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  name_.forget();
  fd_ = UniqueFd();
}

std::string OutputFile::folder() const { return parentOf(target_); }

// Opens the file in place for the comparison, when it is one that may be kept.
void OutputFile::lookAtPlace() {
  if (looked_) return;
  looked_ = true;
  if (how_.alwaysWrite) return;
  UniqueFd fd(::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Something stands at the path, a file, a link or a folder, unless it is
  // missing (ENOENT) or its folder is (ENOTDIR).
  lookedErrno_ = fd.get() >= 0 ? 0 : errno;
  occupied_ = fd.get() >= 0 || (lookedErrno_ != ENOENT && lookedErrno_ != ENOTDIR);
  struct stat st {};
  if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) folderInPlace_ = true;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & 07777) != how_.newFileMode) {
    return;
  }
  inPlace_ = std::move(fd);
  inPlaceSize_ = static_cast<std::uint64_t>(st.st_size);
}

namespace {

// Whether the bytes of `fd` from `offset` equal `bytes`. The scratch space
// is on the stack: a kept file then costs no allocation, on any thread.
bool sameBytes(int fd, std::uint64_t offset, std::string_view bytes) {
  constexpr std::size_t chunk = std::size_t{64} << 10;
  char buffer[chunk];
  while (!bytes.empty()) {
    std::size_t want = std::min(bytes.size(), chunk);
    ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(buffer, bytes.data(), static_cast<std::size_t>(n)) != 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

// The new bytes differ from the file in place: the new file starts with the
// bytes matched so far, copied from the file in place.
Error OutputFile::differs() {
  UniqueFd inPlace = std::move(inPlace_);
  std::uint64_t matched = matched_;
  matched_ = 0;
  Error e = open();
  // The comparison read with pread: the file in place stands at its start.
  if (e.empty() && matched > 0) e = copyAll(inPlace.get(), fd_.get(), target_, target_, matched);
  return e;
}

Error OutputFile::open() {
  if (fd_.get() >= 0) return {};
  // Folders are made when the file is placed, so that a page whose build
  // stops leaves none behind; until then the new file lives in the nearest
  // folder that exists, on the same file system as its place.
  home_ = folder();
  int err = 0;
  for (;;) {
    fd_ = UniqueFd(::open(home_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd_.get() >= 0) return {};
    err = errno;
    if ((err != ENOENT && err != ENOTDIR) || home_ == ".") break;
    home_ = parentOf(home_);
  }
  if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EROFS) {
    return systemFailure("open", target_, err);
  }
  // No unnamed files on this file system: a named one, under a name this
  // write claims for itself, so that no file of anyone else's is touched,
  // and which a stop signal removes.
  std::string name = joinPath(home_, target_.substr(target_.rfind('/') + 1));
  for (;;) {
    std::string tmp = temporaryPathFor(name, randomTag());
    fd_ = UniqueFd(name_.make(
        tmp, [&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }));
    if (fd_.get() >= 0) {
      tmp_ = tmp;
      return {};
    }
    if (errno != EEXIST) return systemFailure("open", target_, errno);
  }
}

Error OutputFile::write(std::string_view bytes) {
  same_ = false;  // what was compared is not the whole content after all
  lookAtPlace();
  if (inPlace_.get() >= 0) {
    if (matched_ + bytes.size() <= inPlaceSize_ && sameBytes(inPlace_.get(), matched_, bytes)) {
      matched_ += bytes.size();
      return {};
    }
    Error e = differs();
    if (!e.empty()) return failed(std::move(e));
  }
  Error e = open();
  if (e.empty()) e = writeAllTo(fd_.get(), bytes, target_);
  return failed(std::move(e));
}

void OutputFile::compare(std::string_view bytes) {
  lookAtPlace();
  if (inPlace_.get() < 0 || matched_ != 0) return;
  same_ = bytes.size() == inPlaceSize_ && sameBytes(inPlace_.get(), 0, bytes);
  inPlace_ = UniqueFd();  // kept whole, or nothing matched: nothing to copy back
}

void OutputFile::compareFile(int in) {
  lookAtPlace();
  if (inPlace_.get() < 0 || matched_ != 0) return;
  struct stat st {};
  bool same = ::fstat(in, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == inPlaceSize_;
  // The same size: compare the two files piece by piece, leaving `in` where it is.
  std::string piece(std::min<std::uint64_t>(inPlaceSize_, std::uint64_t{1} << 20), '\0');
  for (std::uint64_t offset = 0; same && offset < inPlaceSize_;) {
    ssize_t n = ::pread(in, piece.data(), piece.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    same = n > 0 && sameBytes(inPlace_.get(), offset,
                              std::string_view(piece.data(), static_cast<std::size_t>(n)));
    offset += n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  same_ = same;
  inPlace_ = UniqueFd();
}

Error OutputFile::placingProblem() {
  if (!looked_ || how_.alwaysWrite) {
    // Nothing was looked at for a comparison: look now.
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) {
      folderInPlace_ = S_ISDIR(st.st_mode);
      lookedErrno_ = 0;
    } else {
      lookedErrno_ = errno;
    }
    looked_ = true;
  } else if (matchesInPlace()) {
    return {};
  }
  if (folderInPlace_) return systemFailure("replace", target_, EISDIR);
  if (lookedErrno_ == ENOTDIR) return foldersProblem(folder());
  return {};
}

bool OutputFile::matchesInPlace() const {
  return same_ || (inPlace_.get() >= 0 && matched_ == inPlaceSize_);
}

Error OutputFile::copyFrom(int in, std::string_view from) {
  compareFile(in);
  if (matchesInPlace()) return {};
  Error e = open();
  if (e.empty()) e = copyAll(in, fd_.get(), from, target_);
  return failed(std::move(e));
}

Error OutputFile::commit() {
  lookAtPlace();
  if (matchesInPlace()) {
    inPlace_ = UniqueFd();
    kept_ = true;
    record_.add(target_);
    return {};
  }
  if (inPlace_.get() >= 0) {
    Error e = differs();
    if (!e.empty()) return failed(std::move(e));
  }
  Error e = open();
  if (e.empty() && home_ != folder()) e = makeFolders(folder(), record_);
  if (!e.empty()) return failed(std::move(e));
  if (tmp_.empty()) {
    // Naming the unnamed file goes through its /proc link, while it is open:
    // linkat with AT_EMPTY_PATH would need a privilege. The thread's own
    // link, since a thread of the build may have a descriptor table of its own.
    std::string self = "/proc/thread-self/fd/" + std::to_string(fd_.get());
    // Where something stood when the file was looked at, linking it in
    // would only fail, after waiting for the folder's lock.
    if (!occupied_) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (::close(fd_.release()) != 0) return failed(systemFailure("close", target_, errno));
        record_.add(target_);
        return {};
      }
      if (errno != EEXIST) return failed(systemFailure("link", target_, errno));
    }
    // An earlier file stands there: name the new one beside it, under a name
    // no one holds, then rename it over the earlier one in one step. A stop
    // signal removes the name.
    // A file system may write a file renamed over another out before the
    // rename ends, holding the folder's lock meanwhile (ext4 does); started
    // here, the writing goes on beside the other threads' renames.
    ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    for (;;) {
      std::string tmp = temporaryPathFor(target_, randomTag());
      if (name_.make(tmp, [&] {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW);
          }) == 0) {
        tmp_ = tmp;
        break;
      }
      if (errno != EEXIST) return failed(systemFailure("link", target_, errno));
    }
  }
  if (::close(fd_.release()) != 0) return failed(systemFailure("close", target_, errno));
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
    return failed(systemFailure("replace", target_, errno));
  }
  tmp_.clear();
  name_.forget();
  record_.add(target_);
  return {};
}

// A failed operation leaves nothing of the new file behind.
Error OutputFile::failed(Error e) {
  if (!e.empty()) discard();
  return e;
}

Error writeFile(std::string_view path, std::string_view newContent, const WriteOptions& how,
                OutputRecord& record) {
  OutputFile file{std::string(path), how, record};
  Error e = file.write(newContent);
  return e.empty() ? file.commit() : e;
}

Error openForCopy(std::string_view from, UniqueFd& in) {
  struct stat st {};
  return openRegularFile(from, in, st);
}

Error copyFile(std::string_view from, std::string_view to, const WriteOptions& how,
               OutputRecord& record) {
  UniqueFd in;
  Error e = openForCopy(from, in);
  if (!e.empty()) return e;
  OutputFile file{std::string(to), how, record};
  e = file.copyFrom(in.get(), from);
  return e.empty() ? file.commit() : e;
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

}  // namespace pavimero
