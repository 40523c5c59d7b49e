// fileIdentity: what tells a file from its later versions without reading
// it: its device, inode, size, and modification and change times in
// nanoseconds. The change time is set by the kernel at every change and no
// tool can set it back, so a file whose modification time was restored
// still shows as changed. An identity alone tells the file's bytes only
// once the file was still for longer than the clock's resolution before
// its bytes were read (`settled`): a file changed again within the same
// tick of the kernel's clock keeps its times and size, and only its bytes
// tell it from its earlier self.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace pavimero {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::int64_t changed = 0;   // nanoseconds since 1970
  bool known = false;         // false: no file was there, or it could not be looked at
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& st);

// The identity of what is at `path`, links followed; unknown when nothing
// is, or it cannot be looked at.
FileIdentity identityAt(std::string_view path);

// The time now, as file times count it (nanoseconds since 1970).
std::int64_t fileClockNow();

// Whether `identity` tells the file's bytes alone, given `before`, a time
// (fileClockNow) taken before those bytes were read: both of its times are
// older than `before` by more than the clock's resolution, which is taken
// as two seconds where the file system keeps whole seconds.
bool settled(const FileIdentity& identity, std::int64_t before);

}  // namespace pavimero
