// fileDescriptor: the two things every module that touches a file descriptor
// needs: ownership that closes it, and a write that stores every byte.
//
// Neither reports through Error, so that the stop itself can use them.
#pragma once

#include <string_view>

namespace pavimero {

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

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (EIO for one that stored
// nothing).
int writeAll(int fd, std::string_view bytes);

}  // namespace pavimero
