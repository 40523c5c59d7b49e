// threadSafety: a mutex and its lock that Clang's thread-safety analysis
// knows (-Wthread-safety), so that what a lock guards is written beside it
// and a use without the lock does not compile in the clang build. With other
// compilers the annotations are nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define PAVIMERO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PAVIMERO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PAVIMERO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PAVIMERO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PAVIMERO_THREAD_ANNOTATION(guarded_by(x))
#define ACQUIRE(...) PAVIMERO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PAVIMERO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace pavimero {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace pavimero
