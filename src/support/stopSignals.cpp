#include "stopSignals.h"

#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pavimero {

namespace {

// The temporary names that exist, each in a place of its own: a signal
// handler may read them, but may not take a lock or allocate. Places come
// in blocks that are never given back, so a handler never reads freed
// memory.
struct NamePlace {
  enum : int { free, claimed, live };
  std::atomic<int> state{free};
  char path[PATH_MAX];
};

struct PlaceBlock {
  NamePlace places[64];
  std::atomic<PlaceBlock*> next{nullptr};
};

PlaceBlock firstBlock;

std::atomic<bool> stopping{false};
// Names being made now, and whether this thread is making one: a stop
// waits for the others, never for the thread it interrupted.
std::atomic<int> making{0};
thread_local bool makingHere = false;

constexpr int stopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

void onStop(int signal) {
  stopping.store(true);
  // A name being made elsewhere exists once its system call returns: a
  // moment at most.
  int mine = makingHere ? 1 : 0;
  timespec pause{0, 100000};  // 100 µs
  for (int waited = 0; making.load() > mine && waited < 1000; ++waited)
    ::nanosleep(&pause, nullptr);
  for (PlaceBlock* block = &firstBlock; block != nullptr; block = block->next.load()) {
    for (NamePlace& place : block->places) {
      if (place.state.load() == NamePlace::live) ::unlink(place.path);
    }
  }
  // The handler was installed to run once: the signal now takes its default
  // action, as it would have without it.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// A free place, claimed; a new block when every place is taken.
NamePlace& claimPlace() {
  for (PlaceBlock* block = &firstBlock;; block = block->next.load()) {
    for (NamePlace& place : block->places) {
      int expected = NamePlace::free;
      if (place.state.compare_exchange_strong(expected, NamePlace::claimed)) return place;
    }
    if (block->next.load() == nullptr) {
      auto* added = new PlaceBlock;  // never freed: a handler may be reading it
      PlaceBlock* none = nullptr;
      if (!block->next.compare_exchange_strong(none, added)) delete added;
    }
  }
}

}  // namespace

void stopAtSignals() {
  for (int number : stopSignalNumbers) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction now {};
    now.sa_handler = onStop;
    sigfillset(&now.sa_mask);
    now.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(number, &now, nullptr);
  }
}

int TemporaryName::make(const std::string& path, const std::function<int()>& create) {
  forget();
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Counted as being made before the stop is looked at, so that a stop
  // either sees this name or is seen here.
  making.fetch_add(1);
  makingHere = true;
  auto done = [] {
    makingHere = false;
    making.fetch_sub(1);
  };
  if (stopping.load()) {
    done();
    for (;;) ::pause();  // the process is ending: nothing more is made
  }
  NamePlace& place = claimPlace();
  std::memcpy(place.path, path.c_str(), path.size() + 1);
  place.state.store(NamePlace::live);
  place_ = &place;
  int made = create();
  int err = errno;
  if (made < 0) forget();
  done();
  errno = err;
  return made;
}

void TemporaryName::forget() {
  if (place_ != nullptr) static_cast<NamePlace*>(place_)->state.store(NamePlace::free);
  place_ = nullptr;
}

}  // namespace pavimero
