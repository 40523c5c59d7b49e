// serveWatch: what the preview server watches for changes: every folder
// of ./webInput, folders made later included, and the project folder, so
// that a webInput/ moved away, deleted, made again or replaced by a copy is
// watched again at once.
//
// A folder that cannot be watched (the system's limit of inotify watches)
// leaves the rest watched and is said by `problem`.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "fileDescriptor.h"

class InputWatch {
 public:
  InputWatch();
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;

  // The descriptor to wait on; -1 when the system gave none.
  int fd() const { return fd_.get(); }

  // Reads the pending events without waiting; true when any of them is a
  // change in webInput or of webInput itself.
  bool drain();

  // Why some of webInput is not watched: one line, or the empty text.
  const std::string& problem() const { return problem_; }

 private:
  void watchInput();
  void addTree(const std::string& dir);

  UniqueFd fd_;
  int projectWatch_ = -1;
  std::map<int, std::string> folders_;
  std::string problem_;
};
