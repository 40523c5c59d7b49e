/*
 * Closes a held descriptor when its owner is destroyed or takes another, and repeats writes until
 * no bytes are left or one fails.
 */
#include "fileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace pavimero {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves other holding -1, so one object owns the descriptor.
    fd_ = other.release();
  }
  return *this;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace pavimero
