// stopSignals: a build asked to stop (SIGINT, SIGTERM, SIGHUP) ends at once,
// in whatever it is doing, and leaves no temporary name behind.
//
// The build makes a file under a temporary name only for a moment: a new
// file beside its place, renamed over the file there. Each such name is
// made through a TemporaryName, which tells the stop about it before the
// file exists. A stop signal waits for any name being made at that moment
// (a system call or two), removes every temporary name that exists, and
// then takes its default action, so the process ends as it always did for
// that signal (its exit status says which) and the output folder holds
// every file whole, as the build had placed it. A signal that the process
// was started ignoring (nohup) stays ignored.
//
// This is the one place of the program that keeps state outside a build:
// a signal can reach only what every thread can find without being handed
// it.
#pragma once

#include <functional>
#include <string>

namespace pavimero {

// Makes SIGINT, SIGTERM and SIGHUP end the process as above, for the rest of
// its life.
void stopAtSignals();

// A temporary name the build makes, known to a stop signal from before the
// file exists until it is forgotten.
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { forget(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // Makes the file `path` by `create` (an open with O_EXCL, a link), which
  // returns -1 with errno set when it made nothing; returns what it returned.
  // While a name is known, another make forgets it first.
  int make(const std::string& path, const std::function<int()>& create);

  // The name no longer exists (renamed, or removed): a stop leaves it alone.
  void forget();

 private:
  void* place_ = nullptr;  // where the stop finds the name
};

}  // namespace pavimero
