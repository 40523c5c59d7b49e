/*
 * Turns the record of each output into bytes and back, and compares what was logged with what is
 * on disk now. A log is encoded as a mark, the version, a count, pairs of target and record, and a
 * closing hash; take checks all of these but leaves each record undecoded until find asks for it.
 * InputsNow then judges the inputs and outputInPlace the output, each trying the cheap identity
 * before reading any bytes. The encoding has no field names, so writer and reader must go through
 * the fields in the same order.
 */
#include "buildLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "hashing.h"

namespace pavimero {

namespace {

// A log of another layout reads as none; the program's version comes next.
constexpr std::string_view logMark = "pavimero build log 2\n";

// Six numbers of eight bytes, in the order Reader::identity takes them; identityBytes must grow
// with any field added here.
void putIdentity(std::string& out, const FileIdentity& id) {
  putLogNumber(out, id.known ? 1 : 0);
  putLogNumber(out, id.device);
  putLogNumber(out, id.inode);
  putLogNumber(out, id.size);
  putLogNumber(out, static_cast<std::uint64_t>(id.modified));
  putLogNumber(out, static_cast<std::uint64_t>(id.changed));
}

// The log's reader, with what only the log itself holds: flags and identities.
struct Reader : LogReader {
  bool flag() {
    std::uint64_t v = number();
    // Only 0 and 1 are ever written, so a larger number means the bytes are not a flag and fails
    // the whole record.
    if (v > 1) ok = false;
    return v == 1;
  }
  FileIdentity identity() {
    FileIdentity id;
    id.known = flag();
    id.device = number();
    id.inode = number();
    id.size = number();
    id.modified = static_cast<std::int64_t>(number());
    id.changed = static_cast<std::int64_t>(number());
    return id;
  }
};

constexpr std::size_t identityBytes = std::size_t{6} * 8;

std::string encoded(const LoggedOutput& o) {
  std::string out;
  putLogNumber(out, o.values);
  putLogNumber(out, o.inputs.size());
  for (const LoggedInput& input : o.inputs) {
    putLogNumber(out, static_cast<std::uint64_t>(input.kind));
    putLogText(out, input.path);
    putIdentity(out, input.identity);
    putLogNumber(out, input.settled ? 1 : 0);
    putLogNumber(out, input.hash);
  }
  putLogNumber(out, o.reads.size());
  for (std::uint32_t read : o.reads) putLogNumber(out, read);
  putLogText(out, o.given);
  putLogNumber(out, o.madeHash);
  putLogNumber(out, o.madeSize);
  putIdentity(out, o.output);
  putLogNumber(out, o.outputSettled ? 1 : 0);
  return out;
}

bool decoded(std::string_view bytes, LoggedOutput& o) {
  Reader r{{bytes}};
  o.values = r.number();
  // The least an input can take is kind, path length, settled and hash, 32 bytes, plus 48 of
  // identity. With 170 bytes left, a count of 3 is refused since 170 / 80 is 2, before resize
  // could allocate for a false count.
  o.inputs.resize(r.count(std::size_t{4} * 8 + identityBytes));
  for (LoggedInput& input : o.inputs) {
    std::uint64_t kind = r.number();
    // Checked before the cast, so that no Kind outside the enum gets in; a new kind after listing
    // must move this bound.
    if (kind > static_cast<std::uint64_t>(LoggedInput::Kind::listing)) return false;
    input.kind = static_cast<LoggedInput::Kind>(kind);
    input.path = r.text();
    input.identity = r.identity();
    input.settled = r.flag();
    input.hash = r.number();
  }
  o.reads.resize(r.count(8));
  for (std::uint32_t& read : o.reads) {
    std::uint64_t v = r.number();
    if (v > 0xFFFFFFFF) return false;
    read = static_cast<std::uint32_t>(v);
  }
  o.given = r.text();
  o.madeHash = r.number();
  o.madeSize = r.number();
  o.output = r.identity();
  o.outputSettled = r.flag();
  // Bytes left over mean the record has another layout, so they fail it just as missing ones do.
  return r.ok && r.rest.empty();
}

// What stands at `path`, not following a link, and its mode.
FileIdentity outputIdentity(const std::string& path, unsigned& mode) {
  struct stat st {};
  // On failure mode keeps the caller's 0, which S_ISREG does not accept.
  if (::lstat(path.c_str(), &st) != 0) return {};
  mode = st.st_mode;
  return identityOf(st);
}

}  // namespace

bool BuildLog::load(std::string_view path, std::string_view version) {
  std::string text;
  if (!readFile(path, text).empty()) text.clear();
  return take(std::move(text), version);
}

bool BuildLog::take(std::string text, std::string_view version) {
  // The keys and records in outputs_ are views into text_, so the two are replaced together and,
  // when parsing fails halfway, emptied together.
  text_ = std::move(text);
  outputs_.clear();
  present_ = parse(version);
  if (!present_) {
    outputs_.clear();
    text_.clear();
  }
  return present_;
}

bool BuildLog::parse(std::string_view version) {
  std::string_view all = text_;
  // The last eight bytes are the hash of all before them: a log cut short
  // or changed anywhere is none.
  if (all.size() < logMark.size() + 8 || all.substr(0, logMark.size()) != logMark) return false;
  Reader end{{all.substr(all.size() - 8)}};
  all.remove_suffix(8);
  if (end.number() != stableHash(all)) return false;
  Reader r{{all.substr(logMark.size())}};
  if (r.text() != version || !r.ok) return false;
  // Each output takes at least the two length numbers of its target and record, 16 bytes, which
  // bounds the reserve below.
  std::uint64_t count = r.count(16);
  outputs_.reserve(count);
  for (std::uint64_t k = 0; k < count && r.ok; ++k) {
    std::string_view target = r.text();
    std::string_view record = r.text();
    outputs_.emplace(target, record);
  }
  return r.ok && r.rest.empty();
}

bool BuildLog::find(std::string_view target, LoggedOutput& output) const {
  auto it = outputs_.find(target);
  if (it == outputs_.end()) return false;
  // Cleared first so that nothing of an earlier find remains; when decoding fails, output is left
  // partly filled and must not be used.
  output = {};
  if (!decoded(it->second, output)) return false;
  output.target = std::string(target);
  return true;
}

void putLogNumber(std::string& out, std::uint64_t v) {
  // The bytes go out in the machine's own order, and LogReader::number copies them back the same
  // way.
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putLogText(std::string& out, std::string_view text) {
  putLogNumber(out, text.size());
  out.append(text);
}

std::uint64_t LogReader::number() {
  std::uint64_t v = 0;
  if (rest.size() < sizeof v) {
    ok = false;
    return 0;
  }
  std::memcpy(&v, rest.data(), sizeof v);
  rest.remove_prefix(sizeof v);
  return v;
}

std::string_view LogReader::text() {
  std::uint64_t size = number();
  if (!ok || size > rest.size()) {
    ok = false;
    return {};
  }
  std::string_view t = rest.substr(0, size);
  rest.remove_prefix(size);
  return t;
}

std::uint64_t LogReader::count(std::size_t least) {
  std::uint64_t n = number();
  // Dividing the rest, rather than multiplying n by least, cannot overflow however large n is. On
  // failure the count is 0, so callers loop over nothing.
  if (!ok || n > rest.size() / least) ok = false;
  return ok ? n : 0;
}

std::vector<std::string_view> BuildLog::targets() const {
  std::vector<std::string_view> all;
  all.reserve(outputs_.size());
  for (const auto& [target, record] : outputs_) all.push_back(target);
  return all;
}

std::string encodeBuildLog(std::string_view version, std::span<const LoggedOutput> outputs) {
  std::string text(logMark);
  putLogText(text, version);
  putLogNumber(text, outputs.size());
  for (const LoggedOutput& output : outputs) {
    putLogText(text, output.target);
    putLogText(text, encoded(output));
  }
  // The hash is computed before the number is appended, so it covers everything but itself, as
  // parse expects.
  putLogNumber(text, stableHash(text));
  return text;
}

Error writeBuildLog(std::string_view path, std::string_view version,
                    std::span<const LoggedOutput> outputs, const WriteOptions& how) {
  std::string file(path);
  std::string folder = file.substr(0, file.rfind('/'));
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return systemFailure("make folder", folder, errno);
  }
  OutputRecord unrecorded;
  return writeFile(path, encodeBuildLog(version, outputs), how, unrecorded);
}

std::uint64_t listingHash(std::string_view path) {
  std::vector<FolderEntry> entries;
  if (!listFolder(path, entries).empty()) return 0;
  return listingHash(path, entries);
}

std::uint64_t listingHash(std::string_view path, const std::vector<FolderEntry>& entries) {
  std::string names;
  for (const FolderEntry& entry : entries) {
    // What a glob follows into: a folder, or a link to one.
    bool folder = entry.type == DT_DIR;
    // The entry's own type does not settle these two, so stat follows the link; a dangling link
    // counts as no folder.
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::stat(joinPath(path, entry.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    names += entry.name;
    // Neither '/' nor NUL can occur in a name, so each ends its name without doubt and also tells
    // the kind: folder a and file b give "a/b" and a NUL. The result depends on the order of the
    // entries.
    names += folder ? '/' : '\0';
  }
  // Setting the lowest bit keeps the hash from being 0, which stands for a folder that cannot be
  // listed.
  return stableHash(names) | 1;
}

// What one input is now, looked at by the first output that asks.
struct InputsNow::Now {
  // call_once makes later threads wait until the first has filled the fields, which are then only
  // read, so they need no mutex.
  std::once_flag looked;
  FileIdentity identity;
  std::once_flag hashed;
  bool readable = false;
  std::uint64_t hash = 0;
};

InputsNow::InputsNow(std::int64_t startedAt) : startedAt_(startedAt) {}
InputsNow::~InputsNow() = default;

InputsNow::Now& InputsNow::now(const LoggedInput& input) {
  // The kind leads the key, so one path used both as a file and as a listing gets two entries.
  std::string key(1, static_cast<char>(input.kind));
  key += input.path;
  MutexLock lock(mutex_);
  auto [it, fresh] = inputs_.try_emplace(std::move(key));
  // The map may move its elements as it grows; the Now behind the pointer stays put, so the
  // returned reference holds after the lock is released.
  if (fresh) it->second = std::make_unique<Now>();
  return *it->second;
}

bool InputsNow::unchanged(LoggedInput& input) {
  Now& now = this->now(input);
  std::call_once(now.looked, [&] { now.identity = identityAt(input.path); });
  if (input.kind == LoggedInput::Kind::file && !input.identity.known) return !now.identity.known;
  if (!now.identity.known) return false;
  // The cheap way out: a settled identity vouches for the bytes. A file merely touched fails here
  // and goes on to the hash, where equal bytes still make it unchanged.
  if (input.settled && now.identity == input.identity) return true;
  if (!input.settled && input.hash == 0) return false;
  // Outputs sharing an input share this one read; each then compares the hash with its own logged
  // one.
  std::call_once(now.hashed, [&] {
    if (input.kind == LoggedInput::Kind::listing) {
      now.hash = listingHash(input.path);
      now.readable = now.hash != 0;
      return;
    }
    std::string bytes;
    now.readable = readFile(input.path, bytes).empty();
    now.hash = stableHash(bytes);
  });
  if (!now.readable || now.hash != input.hash) return false;
  // Its bytes are those logged: the next log keeps it as it is now.
  input.identity = now.identity;
  // Judged against the start of the build, not the present moment.
  input.settled = settled(now.identity, startedAt_);
  return true;
}

bool outputInPlace(const LoggedOutput& output) {
  unsigned found = 0;
  FileIdentity now = outputIdentity(output.target, found);
  if (!now.known || !S_ISREG(found)) return false;
  if (output.outputSettled) return now == output.output;
  // The size is known from lstat already, so a file of another size is never read.
  if (now.size != output.madeSize) return false;
  std::string bytes;
  return readFile(output.target, bytes).empty() && bytes.size() == output.madeSize &&
         stableHash(bytes) == output.madeHash;
}

void takeOutputIdentity(LoggedOutput& output, std::int64_t now) {
  unsigned mode = 0;
  output.output = outputIdentity(output.target, mode);
  // A missing file leaves mode at 0, so it is never logged as settled.
  output.outputSettled = S_ISREG(mode) && settled(output.output, now);
}

void BuildLock::take(const std::string& path, const std::function<void()>& waiting) {
  std::string folder = path.substr(0, path.rfind('/'));
  ::mkdir(folder.c_str(), 0777);
  fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd_.get() < 0) return;
  // Tried without blocking first, so that waiting is called only when the lock was not had at
  // once.
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
  if (waiting) waiting();
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      // Closing the descriptor makes held() false, so a caller can tell that the wait ended
      // without the lock.
      fd_ = UniqueFd();
      return;
    }
  }
}

}  // namespace pavimero
