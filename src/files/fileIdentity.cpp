#include "fileIdentity.h"

#include <ctime>
#include <string>

namespace pavimero {

namespace {

constexpr std::int64_t nanoseconds = 1'000'000'000;

std::int64_t nanosecondsOf(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * nanoseconds + t.tv_nsec;
}

}  // namespace

FileIdentity identityOf(const struct stat& st) {
  return {.device = static_cast<std::uint64_t>(st.st_dev),
          .inode = static_cast<std::uint64_t>(st.st_ino),
          .size = static_cast<std::uint64_t>(st.st_size),
          .modified = nanosecondsOf(st.st_mtim),
          .changed = nanosecondsOf(st.st_ctim),
          .known = true};
}

FileIdentity identityAt(std::string_view path) {
  struct stat st {};
  if (path.find('\0') != std::string_view::npos || ::stat(std::string(path).c_str(), &st) != 0) {
    return {};
  }
  return identityOf(st);
}

std::int64_t fileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanosecondsOf(now);
}

bool settled(const FileIdentity& identity, std::int64_t before) {
  if (!identity.known) return false;
  // The kernel stamps files from a clock that moves once a tick (a few
  // milliseconds) and lags the real clock by up to one; some file systems
  // keep whole seconds, or two.
  constexpr std::int64_t tick = 50'000'000;
  constexpr std::int64_t wholeSeconds = 2 * nanoseconds;
  bool coarse = identity.modified % nanoseconds == 0 && identity.changed % nanoseconds == 0;
  std::int64_t resolution = coarse ? wholeSeconds : tick;
  return identity.modified + resolution < before && identity.changed + resolution < before;
}

}  // namespace pavimero
