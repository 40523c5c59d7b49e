#include "workItems.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "paths.h"

namespace pavimero {

std::size_t availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

ThreadPool::ThreadPool(std::size_t threads) : capacity_(threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

namespace {

// Opening and closing files on many threads at once waits on the lock of
// their one descriptor table; a table of the thread's own has no one to
// wait for. Where the system refuses, the thread shares the table, which
// is slower but as correct: a thread only uses the descriptors it opened.
void ownDescriptorTable() {
#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer takes one descriptor number for one file in every thread,
  // and would report two files of one number, in two tables, as a race.
  ::unshare(CLONE_FILES);
#endif
}

}  // namespace

void ThreadPool::take(std::size_t thread) {
  if (each_ != nullptr) {
    (*each_)(thread);
    return;
  }
  if (thread >= limit_) return;
  for (std::size_t i; (i = next_.fetch_add(1)) < n_;) (*f_)(i, thread);
}

void ThreadPool::work(std::size_t thread, std::uint64_t seen) {
  ownDescriptorTable();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
    }
    take(thread);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) done_.notify_all();
  }
}

void ThreadPool::startRound(std::size_t n, std::size_t threads) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    n_ = n;
    limit_ = threads;
    next_ = 0;
    busy_ = threads_.size();
    ++round_;
  }
  start_.notify_all();
  take(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  f_ = nullptr;
  each_ = nullptr;
}

void ThreadPool::run(std::size_t n, const std::function<void(std::size_t, std::size_t)>& f,
                     std::size_t threads) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Threads start when a window first has the work for them: a small
    // site, as in every rebuild of the preview, never pays for them.
    std::size_t wanted =
        std::min({threads, capacity_, std::max<std::size_t>(1, n / itemsPerThread)});
    while (threads_.size() + 1 < wanted) {
      std::size_t t = threads_.size() + 1;
      try {
        threads_.emplace_back([this, t, seen = round_] { work(t, seen); });
      } catch (const std::system_error&) {
        // A low limit of processes: go on with the threads there are.
        capacity_ = threads_.size() + 1;
        refused_ = true;
        break;
      }
    }
    f_ = &f;
  }
  startRound(n, threads);
}

void ThreadPool::runOnEach(const std::function<void(std::size_t)>& f) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    each_ = &f;
  }
  startRound(0, capacity_);
}

namespace {

// Items per window: enough to keep every thread busy, few enough that the
// files held open meanwhile stay within the process's limit. The same on
// one thread as on many, so that which items share a window, and so which
// of two writes of one file is placed and how each is counted, never
// depends on the threads.
std::size_t windowSize() {
  rlimit files{};
  std::size_t size = 2048;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // Each item may hold its new file and the file in place.
    std::size_t room = files.rlim_cur > 128 ? (files.rlim_cur - 128) / 2 : 1;
    size = std::min(size, std::max<std::size_t>(room, 1));
  }
  return size;
}

// Compares the item's bytes with the file in place: looking up names while
// other threads link files into the same folder would wait on its lock. A
// stop that placing would meet in the tree as it stands is found here, so
// that nothing after it in the build's order is placed, on any number of
// threads.
Error stage(WorkItem& item) {
  if (item.target.empty() || item.trusted) return {};
  if (item.folder) return foldersProblem(item.target);
  if (!item.copyFrom.empty()) {
    Error e = openForCopy(item.copyFrom, item.source);
    if (!e.empty()) return e;
  }
  if (item.file) return item.file->placingProblem();  // streamed, and compared as it went
  item.file = std::make_unique<OutputFile>(item.target, *item.how, item.record);
  if (item.source.get() >= 0) {
    item.file->compareFile(item.source.get());
    if (item.file->matchesInPlace()) item.source = UniqueFd();
  } else {
    item.file->compare(item.bytes);
    if (item.file->matchesInPlace()) std::string().swap(item.bytes);  // kept: never written
  }
  return item.file->placingProblem();
}

// Whether the item holds no open file, so that any thread may finish it.
bool holdsNoFiles(const WorkItem& item) {
  return item.source.get() < 0 && (!item.file || !item.file->holdsFiles());
}

// Puts the item's file in its place, or makes its folder. A file is written
// and linked in one go, as the file system does that best.
Error place(WorkItem& item) {
  if (item.folder) return makeFolders(item.target, item.record);
  if (item.trusted) {
    item.record.add(item.target);
    return {};
  }
  Error e;
  if (!item.file->matchesInPlace()) {
    e = item.source.get() >= 0 ? item.file->copyFrom(item.source.get(), item.copyFrom)
                               : item.file->write(item.bytes);
  }
  return e.empty() ? item.file->commit() : e;
}

}  // namespace

WorkRunner::WorkRunner(std::size_t jobs, Diagnostics& out, const WriteOptions& how,
                       OutputRecord& record, OutputClaims& claims)
    : jobs_(std::max<std::size_t>(jobs, 1)),
      out_(out),
      how_(how),
      record_(record),
      claims_(claims),
      pending_(out.options(), Diagnostics::Sink::kept),
      windowSize_(windowSize()),
      placingThreads_(std::min<std::size_t>(jobs_, 8)) {
  if (jobs_ > 1) {
    pool_ = std::make_unique<ThreadPool>(jobs_);
    // A window holds two descriptors an item. Growing the descriptor table
    // once there are threads makes the kernel wait for every other thread
    // to pass a quiet point, each time it doubles; grown now, while this
    // is the only thread, it never has to grow again.
    int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(2 * windowSize_ + 64));
    if (high >= 0) ::close(high);
  }
}

Diagnostics WorkRunner::keptReport() const {
  return Diagnostics(out_.options(), Diagnostics::Sink::kept);
}

std::unique_ptr<WorkItem> WorkRunner::item() {
  auto item = std::make_unique<WorkItem>();
  item->report = keptReport();
  item->report.give(pending_);
  item->steps = liveBuildSteps();
  pending_ = keptReport();
  // How to write, and nothing written yet: never a copy of what the build
  // recorded so far, which grows with every item.
  item->record = record_.emptyLikeThis();
  item->how = &how_;
  return item;
}

WorkRunner::~WorkRunner() {
  if (running_.joinable()) running_.join();
}

Error WorkRunner::add(std::unique_ptr<WorkItem> item) {
  window_.push_back(std::move(item));
  if (window_.size() < windowSize_) return {};
  // The full window is made ready and placed while the phases go on to make
  // the next one, and while the window before it is reported.
  Error e = reportRunningAndStartNext();
  if (!e.empty()) return stopped(std::move(e));
  return {};
}

Error WorkRunner::finish() {
  if (stopped_) return {};
  Error e = reportRunningAndStartNext();
  if (e.empty()) e = reportRunningAndStartNext();
  if (e.empty()) e = placeHeld();
  if (!e.empty()) return stopped(std::move(e));
  out_.give(pending_);
  pending_ = keptReport();
  return {};
}

Error WorkRunner::settle() {
  if (stopped_) return {};
  Error e = reportRunningAndStartNext();
  if (e.empty()) e = reportRunningAndStartNext();
  if (!e.empty()) return stopped(std::move(e));
  return {};
}

Error WorkRunner::stopWith(Error e) {
  // A stop of the runner's own, handed back by the phases, is given already.
  if (stopped_) return e;
  Error first = finish();
  return first.empty() ? e : first;
}

Error WorkRunner::stopped(Error e) {
  // What the phases made after the stop is dropped, lines included.
  stopped_ = true;
  window_.clear();
  pending_ = keptReport();
  return e;
}

void WorkRunner::startWindow() {
  running_ = std::thread();
  runningWindow_ = std::move(window_);
  window_.clear();
  runningFirst_ = runningWindow_.size();
  if (runningWindow_.empty()) return;
  if (pool_ && runningWindow_.size() > 1) {
    try {
      running_ = std::thread([this] {
        ownDescriptorTable();
        runningFirst_ = process(runningWindow_);
      });
      return;
    } catch (const std::system_error&) {
      threadRefused_ = true;  // the window runs here instead
    }
  }
  runningFirst_ = process(runningWindow_);
}

Error WorkRunner::reportRunningAndStartNext() {
  if (running_.joinable()) running_.join();
  Window done = std::move(runningWindow_);
  runningWindow_.clear();
  std::size_t first = runningFirst_;
  bool stops = first < done.size() ||
               std::any_of(done.begin(), done.end(), [](const std::unique_ptr<WorkItem>& item) {
                 return !item->placed.empty();
               });
  // Nothing after a stop is placed; otherwise the next window runs while
  // this thread reports the one before it.
  if (!stops) startWindow();
  return report(done, first);
}

std::size_t WorkRunner::makeReady(Window& window) {
  std::size_t n = window.size();
  bool threaded = pool_ && n > 1;
  auto prepareOne = [&](std::size_t i, std::size_t thread) {
    WorkItem& item = *window[i];
    item.thread = thread;
    item.threads = threaded ? 1 : jobs_;
    if (!item.target.empty() && !item.folder) item.normalTarget = normalizedPath(item.target);
    BuildStepsAgain steps(item.steps);
    if (item.prepare) item.stop = item.prepare(item, thread);
    if (item.stop.empty() && !item.superseded) {
      BuildStepsAgain sameSteps(item.steps);  // prepare may have named its own step
      item.stop = stage(item);
    }
  };
  if (threaded) {
    pool_->run(n, prepareOne, jobs_);
  } else {
    for (std::size_t i = 0; i < n; ++i) prepareOne(i, 0);
  }
  std::size_t first = n;
  for (std::size_t i = 0; i < n && first == n; ++i) {
    if (!window[i]->stop.empty()) first = i;
  }
  return first;
}

void WorkRunner::finishItem(WorkItem& item, bool last, bool holding, bool beforeStop) {
  bool placing = beforeStop && !item.target.empty() && !item.superseded && (item.folder || last);
  if (placing && !item.folder && !holdBack_.empty() && holdsNoFiles(item) &&
      holdBack_.count(item.normalTarget) != 0) {
    item.held = true;
    placing = false;
  }
  if (placing) {
    if (item.file && item.file->matchesInPlace() && !holding) {
      item.placed = item.file->commit();  // kept: only recorded
    } else {
      BuildStepsAgain steps(item.steps);
      item.placed = place(item);
    }
  }
  // An item that a later one of the window writes again places nothing
  // and counts for nothing: the file counts once, as its last writer left it.
  item.overwritten =
      beforeStop && !item.target.empty() && !item.folder && !item.superseded && !last;
  item.kept = placing && (item.trusted || (item.file && item.file->kept()));
  if (item.held) return;  // placed later, as it is
  item.file.reset();
  item.source = UniqueFd();
  // What only making ready and placing needed goes now, mostly on the
  // thread that allocated it, rather than with the item on the thread
  // that reports.
  std::string().swap(item.bytes);
  item.prepare = nullptr;
}

std::size_t WorkRunner::process(Window& window) {
  std::size_t n = window.size();
  std::size_t first = makeReady(window);
  // Of two items of the window that write one file, the later is placed.
  std::unordered_map<std::string_view, std::size_t> lastWriter;
  if (n > 1) {
    lastWriter.reserve(first);
    for (std::size_t i = 0; i < first; ++i) {
      if (!window[i]->target.empty() && !window[i]->folder) {
        lastWriter[window[i]->normalTarget] = i;
      }
    }
  }
  // An item that holds an open file is placed, and its files closed, by the
  // thread that made it ready: the file is open in that thread's own
  // descriptor table. Any other item is placed on one of a few threads, as
  // more would only wait for the lock of the folder the files go in. When
  // no item has anything to write or to close, as in a rebuild where
  // nothing changed, this thread finishes them all without waking the others.
  std::vector<char> holding(n);
  bool onThreads = false;
  for (std::size_t i = 0; i < n; ++i) {
    const WorkItem& item = *window[i];
    holding[i] = holdsNoFiles(item) ? 0 : 1;
    onThreads = onThreads || holding[i] ||
                (i < first && !item.target.empty() && !(item.file && item.file->matchesInPlace()));
  }
  auto finish = [&](std::size_t i) {
    WorkItem& item = *window[i];
    bool last = n == 1 || i >= first || item.folder || item.target.empty() ||
                lastWriter.at(item.normalTarget) == i;
    finishItem(item, last, holding[i] != 0, i < first);
  };
  if (pool_ && n > 1 && onThreads) {
    std::atomic<std::size_t> next{0};
    pool_->runOnEach([&](std::size_t thread) {
      for (std::size_t i = 0; i < n; ++i) {
        if (holding[i] && window[i]->thread == thread) finish(i);
      }
      if (thread >= placingThreads_) return;
      for (std::size_t i; (i = next.fetch_add(1)) < n;) {
        if (!holding[i]) finish(i);
      }
    });
  } else {
    for (std::size_t i = 0; i < n; ++i) finish(i);
  }
  return first;
}

Error WorkRunner::report(std::vector<std::unique_ptr<WorkItem>>& window, std::size_t first) {
  Error stop;
  out_.hold();
  for (std::size_t i = 0; i < window.size() && stop.empty(); ++i) {
    WorkItem& item = *window[i];
    out_.give(item.report);
    if (i == first) {
      stop = std::move(item.stop);
    } else if (!item.placed.empty()) {
      stop = std::move(item.placed);
    } else {
      if (item.claimed) {
        claims_.claimNormalized(item.normalTarget, item.target, item.claimGroup, item.claimItem);
      }
      // An item held back for this file is written again here.
      if (!held_.empty() && !item.target.empty() && !item.folder) {
        std::erase_if(held_, [&](const std::unique_ptr<WorkItem>& h) {
          if (h->normalTarget != item.normalTarget) return false;
          count(*h, true);
          return true;
        });
      }
      if (item.held) {
        held_.push_back(std::move(window[i]));
      } else {
        count(item);
      }
    }
  }
  out_.release();
  window.clear();
  if (!toldRefusal_ && ((pool_ && pool_->refused()) || threadRefused_)) {
    toldRefusal_ = true;
    std::size_t threads = threadRefused_ ? 1 : pool_->started();
    Error e = out_.warn("the system refused to start a thread of the build; it goes on with " +
                        std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
    if (stop.empty()) stop = std::move(e);
  }
  if (onReported) onReported();
  return stop;
}

void WorkRunner::count(WorkItem& item, bool dropped) {
  for (std::string& path : item.record.paths) record_.paths.push_back(std::move(path));
  if (item.target.empty() || item.folder || item.superseded) return;
  if (item.tally != WorkItem::noTally && (dropped || item.overwritten)) {
    ++tallies_[item.tally].dropped;
    return;
  }
  if (item.tally != WorkItem::noTally) {
    Tally& tally = tallies_[item.tally];
    ++(item.kept ? tally.kept : tally.written);
    if (!item.kept && item.copiedAsIs) ++tally.copied;
  }
  if (out_.options().verbose) out_.line((item.kept ? "kept " : "written ") + safeText(item.target));
}

void WorkRunner::holdBack(std::vector<std::string> targets) {
  holdBack_ = {std::make_move_iterator(targets.begin()), std::make_move_iterator(targets.end())};
}

Error WorkRunner::placeHeld() {
  Window held = std::move(held_);
  held_.clear();
  for (std::unique_ptr<WorkItem>& item : held) {
    BuildStepsAgain steps(item->steps);
    Error e = place(*item);
    if (!e.empty()) return e;
    item->kept = item->trusted || item->file->kept();
    count(*item);
  }
  return {};
}

std::size_t WorkRunner::tally(Tally::Kind kind, std::string name) {
  tallies_.push_back({kind, std::move(name), 0, 0});
  return tallies_.size() - 1;
}

}  // namespace pavimero
