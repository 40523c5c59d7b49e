// workItems: the build as a list of work items, done on many threads and
// reported as if on one.
//
// The phases make items in the build's order: a page, a repeated page, a raw
// copy, a folder to make, or only lines to give. Each item is first made
// ready (its page built, its bytes compared with the file in place) on any
// thread, then placed, then reported. A runner takes the items in windows:
// it makes a window ready on all its threads, finds the first item whose
// inputs stop the build, places every item before it on all threads, then
// gives each item's lines and records its output in order, up to the first
// stop, and returns that stop. So the output, the lines and the stop are
// those of a build on one thread, whatever the number of threads; a stop
// that the machine decides while placing (a full disk) may come at another
// file than on one thread, and still leaves every file whole. Of two items
// of one window that write one file, only the later is placed: the file
// ends as on one thread. Each thread of a window has a descriptor table of
// its own, so an item is placed, and its files closed, on the thread that
// made it ready.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"
#include "outputClaims.h"

namespace pavimero {

struct WorkItem {
  // Makes the item ready on the build thread `thread` (below the runner's
  // jobs; what a thread keeps from item to item is the caller's, by this
  // number); may fill `bytes` or `file`, and report into `report`.
  std::function<Error(WorkItem& item, std::size_t thread)> prepare;

  Diagnostics report;                 // kept: the lines the item gives, in order
  std::vector<std::string> steps;     // the build steps live where it was made
  std::string target;                 // the file written, or the folder made; empty for none
  std::string normalTarget;           // a file's target as normalizedPath gives it
  bool folder = false;                // `target` is a folder to make
  std::string copyFrom;               // a raw copy's source
  UniqueFd source;                    // copyFrom, open
  std::string bytes;                  // the bytes to write, when kept in memory
  std::unique_ptr<OutputFile> file;   // the file being written, when streamed
  const WriteOptions* how = nullptr;  // how `file` is written
  std::size_t claimGroup = 0;
  std::size_t claimItem = 0;
  bool claimed = false;  // whether `target` counts for the files written twice
  OutputRecord record;
  std::size_t tally = noTally;  // the tally a file it places counts in
  // A later item of the same part of the build writes the same file: this
  // one is made ready and reported, but its file is never placed.
  bool superseded = false;
  // A later item of the same window writes the same file: this one's file is
  // not placed either, and it is not counted.
  bool overwritten = false;
  // Held back until the end of the build (see WorkRunner::holdBack).
  bool held = false;
  bool kept = false;  // its file was kept in place, not written
  // Its file is the one the log says an earlier build wrote of the same
  // inputs (pageTrust.h): neither compared nor written, but kept.
  bool trusted = false;
  bool copiedAsIs = false;  // its file is a copy of its source (a stylesheet among the pages)

  static constexpr std::size_t noTally = static_cast<std::size_t>(-1);

  Error stop;              // from making it ready
  Error placed;            // from placing it
  std::size_t thread = 0;  // the thread that made it ready, and that places it
  // The threads it may use itself (to decode a large data file): all of the
  // build's when it is made ready alone, else its own, so that no more than
  // the build's threads work at once.
  std::size_t threads = 1;
};

// What the items of one part of a build placed, counted in order as they
// are reported, for the report of edition 2.
struct Tally {
  enum class Kind { pages, repeated, raw };
  Kind kind = Kind::pages;
  std::string name;  // of a repeated-pages record: its data file, as the record names it
  std::size_t written = 0;
  std::size_t kept = 0;
  // Made, but a later item of the build wrote the file: counted as built by
  // this part, and not as a file.
  std::size_t dropped = 0;
  std::size_t copied = 0;  // of those written, the copies of their source
};

// A fixed set of threads that run one function over a range of indices.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `f(index, thread)` for every index below `n` on at most `threads`
  // threads, this one taking part, and returns when all are done. `thread`
  // is below the pool's size. Threads are started as windows need them.
  void run(std::size_t n, const std::function<void(std::size_t, std::size_t)>& f,
           std::size_t threads);

  // Runs `f(thread)` once on every thread started so far, this one as
  // thread 0, and returns when all are done.
  void runOnEach(const std::function<void(std::size_t)>& f);

  // Whether the system refused a thread the pool asked for; it then goes on
  // with the threads it has.
  bool refused() const { return refused_; }
  std::size_t started() const { return threads_.size() + 1; }

 private:
  void work(std::size_t thread, std::uint64_t seen);
  void take(std::size_t thread);
  void startRound(std::size_t n, std::size_t threads);

  static constexpr std::size_t itemsPerThread = 4;
  std::size_t capacity_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t round_ = 0;
  bool stopping_ = false;
  std::size_t busy_ = 0;
  std::size_t n_ = 0;
  std::size_t limit_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> refused_{false};
  const std::function<void(std::size_t, std::size_t)>* f_ = nullptr;
  const std::function<void(std::size_t)>* each_ = nullptr;
};

class WorkRunner {
 public:
  // `out` is where the lines go, `how` how files are written, `record` and
  // `claims` learn what was written.
  WorkRunner(std::size_t jobs, Diagnostics& out, const WriteOptions& how, OutputRecord& record,
             OutputClaims& claims);
  ~WorkRunner();
  WorkRunner(const WorkRunner&) = delete;
  WorkRunner& operator=(const WorkRunner&) = delete;

  // Where the phases report between items: what is here goes with the next
  // item, so that it comes in its place.
  Diagnostics& pending() { return pending_; }

  // A new item, with the pending lines in front of its own.
  std::unique_ptr<WorkItem> item();

  // Queues `item`; runs the window when it is full. Returns the first stop.
  Error add(std::unique_ptr<WorkItem> item);

  // Runs what is queued, then gives the pending lines. Returns the first stop.
  Error finish();

  // Runs what is queued, so that no thread of the runner works until the
  // next window; the pending lines stay pending. Returns the first stop.
  Error settle();

  // The files (as normalizedPath gives them) that the last build wrote more
  // than once. An item that writes one of them, holding no open file, and
  // that no later item of its window writes again, is held back instead of
  // placed: a later item of the build that writes the file drops it, and
  // finish places it only when none did. So a rebuild does not write a file
  // only to write it again; a build that stops places none of them.
  void holdBack(std::vector<std::string> targets);

  // A new tally for items to count in, and the tallies so far.
  std::size_t tally(Tally::Kind kind, std::string name = {});
  std::vector<Tally>& tallies() { return tallies_; }

  // Called on the thread that adds items, after the items of a window were
  // reported.
  std::function<void()> onReported;

  // The stop `e` of the phases, at the place the phases have reached: what
  // is queued before it runs first, and its own stop counts when it is first.
  Error stopWith(Error e);

 private:
  using Window = std::vector<std::unique_ptr<WorkItem>>;

  // An empty report that keeps what it is given, as the lines go.
  Diagnostics keptReport() const;
  void startWindow();
  // Waits for the running window, starts the next one unless the running
  // one stopped, then reports the running one. Returns the first stop.
  Error reportRunningAndStartNext();
  Error stopped(Error e);
  // Makes the items ready and places those before the first stop, whose
  // index it returns (the size when there is none).
  std::size_t process(Window& window);
  // Makes every item of the window ready; returns the first stop's index.
  std::size_t makeReady(Window& window);
  // Places one item made ready, unless it stands after the window's first
  // stop or a later item writes its file (it is not the `last` writer), and
  // lets go of what only placing needed; `holding`: it holds an open file.
  void finishItem(WorkItem& item, bool last, bool holding, bool beforeStop);
  // Gives the lines of the items in order and records what they wrote, up
  // to the first stop, which it returns.
  Error report(Window& window, std::size_t first);
  // Counts an item and records what it wrote; a `dropped` one wrote nothing.
  void count(WorkItem& item, bool dropped = false);
  // Places the items still held back, in order. Returns the first stop.
  Error placeHeld();

  std::size_t jobs_;
  Diagnostics& out_;
  const WriteOptions& how_;
  OutputRecord& record_;
  OutputClaims& claims_;
  Diagnostics pending_;
  std::size_t windowSize_;
  Window window_;
  Window runningWindow_;  // made ready and placed by `running_` while window_ fills
  std::size_t runningFirst_ = 0;
  bool stopped_ = false;
  std::thread running_;
  std::size_t placingThreads_;  // for the items that hold no open file
  std::vector<Tally> tallies_;
  std::unordered_set<std::string> holdBack_;
  Window held_;
  std::atomic<bool> threadRefused_{false};  // the window's own thread
  bool toldRefusal_ = false;
  std::unique_ptr<ThreadPool> pool_;
};

// The number of threads a build may use: the cores this process may run on.
std::size_t availableCores();

}  // namespace pavimero
