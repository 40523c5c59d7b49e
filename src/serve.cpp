/*
 * Serves ./webOutput over HTTP and rebuilds it when something under webInput changes. The calling
 * thread runs each build as a child process and watches the folders, while the server's threads
 * answer requests. The two sides meet in BuildState: runBuild stores the outcome under its mutex
 * and wakes the event streams, and the script added to each HTML page then reloads it or lays the
 * error over it. Signals must be blocked before the first thread starts, and at the end the
 * streams are told to stop before the listener is joined.
 */
#include "serve.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "diagnostics.h"
#include "errors.h"
#include "fileDescriptor.h"
#include "fileOperations.h"

namespace {

// The script below spells this path out again, so the two must change together.
constexpr const char* eventsPath = "/__pavimero/events";

// The overlay is found again by its id, so a later failure replaces the text of the first instead
// of stacking a second box. textContent shows the build's output as plain text, not as markup.
const char* const reloadScript =
    "<script>(function () {\n"
    "  var events = new EventSource(\"/__pavimero/events\");\n"
    "  events.addEventListener(\"reload\", function () { location.reload(); });\n"
    "  events.addEventListener(\"failed\", function (e) {\n"
    "    var box = document.getElementById(\"pavimero-overlay\") || "
    "document.createElement(\"pre\");\n"
    "    box.id = \"pavimero-overlay\";\n"
    "    box.textContent = \"The build stopped:\\n\\n\" + e.data;\n"
    "    box.style.cssText = "
    "\"position:fixed;inset:0;margin:0;padding:2em;overflow:auto;z-index:2147483647;\" +\n"
    "      \"background:rgba(40,0,0,.94);color:#fff;font:14px/1.5 "
    "monospace;white-space:pre-wrap\";\n"
    "    (document.body || document.documentElement).appendChild(box);\n"
    "  });\n"
    "})();</script>\n";

// What the HTTP threads learn of the builds.
struct BuildState {
  // Guards the other fields; `changed` is notified after generation or stopping has been set.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 0;  // counts finished builds
  bool failed = false;
  std::string failure;  // the stopped build's standard error
  bool stopping = false;
};

// An event's data may not hold a line feed, so each line gets its own "data: " and the browser
// joins them again: "a\nb\n" gives the lines a and b. The loop runs at least once because a
// browser drops an event that has no data line, and "reload" is sent with empty data.
std::string sseEvent(std::string_view name, std::string_view data) {
  std::string event = "event: ";
  event.append(name);
  event += '\n';
  std::size_t start = 0;
  do {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    event += "data: ";
    event.append(data.substr(start, end - start));
    event += '\n';
    start = end + 1;
  } while (start < data.size());
  return event + "\n";
}

}  // namespace

// Starts `builder` with `args`, passes its output on while it runs, and returns once both pipes
// are closed and the child has been waited for. The outcome holds the child's standard error if it
// failed, or a text of our own if it could not be started or waited for.
BuildOutcome runBuildProcess(const std::string& builder, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  // O_CLOEXEC closes the pipe ends themselves when the child executes the builder; the copies that
  // dup2 makes on descriptors 1 and 2 stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) return {false, systemError("pipe", "for the build", errno)};
  UniqueFd outRead(out[0]);
  UniqueFd outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return {false, systemError("pipe", "for the build", errno)};
  UniqueFd errRead(err[0]);
  UniqueFd errWrite(err[1]);
  pid_t pid = ::fork();
  if (pid < 0) return {false, "cannot start the build: " + systemError("fork", builder, errno)};
  if (pid == 0) {
    // The signal mask survives fork and exec. serveSite blocks SIGINT and SIGTERM, so without this
    // reset the build would have them blocked too.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(outWrite.get(), STDOUT_FILENO);
    ::dup2(errWrite.get(), STDERR_FILENO);
    // Becomes argv[0], so `args` starts with the first real argument. It is an array because argv
    // takes pointers to non-const characters.
    char name[] = "pavimero";
    std::vector<char*> argv = {name};
    for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(builder.c_str(), argv.data());
    ::_exit(127);
  }
  // The parent must drop its own write ends: while one is open, read never reports the end of the
  // pipe and the loop below would not finish.
  outWrite = UniqueFd();
  errWrite = UniqueFd();
  std::string errors;
  // Both pipes are polled together. Reading one to its end first could leave the child blocked on
  // the other, once that is full, with each side waiting for the other.
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents, and the read that follows then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (void)writeAll(i == 0 ? STDOUT_FILENO : STDERR_FILENO,
                       std::string_view(buf, static_cast<std::size_t>(n)));
        // Only standard error is kept, as the text for the open pages.
        if (i == 1) errors.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so this takes the finished pipe out of later rounds.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return {false, "the build was lost: " + systemError("wait", builder, errno)};
  }
  // A child ended by a signal counts as failed too, possibly with an empty error text.
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return {ok, ok ? std::string() : errors};
}

namespace {

// Runs one build and tells the open pages how it went.
void runBuild(BuildState& state, const std::string& builder, const std::vector<std::string>& args,
              Diagnostics& report) {
  // Runs without the lock, so event streams go on during a long build.
  BuildOutcome outcome = runBuildProcess(builder, args);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // All three fields change under one lock, so a stream that sees the new generation also sees
    // the outcome that belongs to it.
    ++state.generation;
    state.failed = !outcome.ok;
    state.failure = outcome.failure;
  }
  state.changed.notify_all();
  // runBuildProcess has already passed the build's own output on, so a text that begins with
  // "panic: " gets a short line here. Others, such as "cannot start the build: ...", are written
  // in full.
  if (outcome.ok) {
    report.line("pavimero serve: built; open pages reload");
  } else if (outcome.failure.rfind("panic: ", 0) == 0 || outcome.failure.empty()) {
    report.line("pavimero serve: the build stopped; open pages show why");
  } else {
    report.line("pavimero serve: " + outcome.failure);
  }
}

// Watches every folder under ./webInput, adding folders as they appear.
class InputWatch {
 public:
  // IN_NONBLOCK is what ends the loop in drain, which reads until nothing is left. If webInput
  // does not exist yet, the map stays empty and drain tries again.
  InputWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { addTree("webInput"); }
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;
  int fd() const { return fd_.get(); }

  // Reads the pending events; true when any of them is a change.
  bool drain() {
    bool changed = false;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas(inotify_event) char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // Events differ in length: the header is followed by len bytes of name, padding included.
        p += sizeof(inotify_event) + event->len;
        changed = true;
        // The queue ran over and events were lost, perhaps those of new folders, so the whole tree
        // is walked again. Adding a folder that is already watched returns its old descriptor, so
        // the map gets no second entry.
        if (event->mask & IN_Q_OVERFLOW) {
          addTree("webInput");
          continue;
        }
        auto folder = folders_.find(event->wd);
        // A folder made or moved in needs its own watch, since inotify does not look below a
        // watched folder. addTree also finds what was put in it before that watch was set.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            folder != folders_.end()) {
          addTree(joinPath(folder->second, event->name));
        }
        // The kernel has ended this watch, for instance because the folder was deleted, so its
        // descriptor no longer stands for a path.
        if (event->mask & IN_IGNORED) folders_.erase(event->wd);
      }
    }
    // webInput itself may have been made after the server started.
    if (folders_.empty()) changed |= addTree("webInput");
    return changed;
  }

 private:
  bool addTree(const std::string& dir) {
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                   IN_MOVE_SELF;
    // The watch is set before the folder is listed: a subfolder made in between then shows up in
    // the list, as an event, or as both, but is not missed.
    int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), mask | IN_ONLYDIR);
    if (wd < 0) return false;
    folders_[wd] = dir;
    std::vector<FolderEntry> entries;
    if (!listFolder(dir, entries).empty())
      return true;  // watched; its folders are found as they change
    for (const FolderEntry& entry : entries) {
      std::string child = joinPath(dir, entry.name);
      struct stat st {};
      // lstat does not follow links, so a link back to a parent folder cannot make this recursion
      // endless.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addTree(child);
    }
    return true;
  }

  UniqueFd fd_;
  // Maps a watch descriptor to its folder, because an event carries only the descriptor and the
  // name within the folder.
  std::map<int, std::string> folders_;
};

// The '/' after the root matters: "/site/webOutput2/a" begins with "/site/webOutput" but is not
// inside it.
bool isInside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// `text` goes into the markup as it stands; the callers pass fixed texts such as "404 Not Found".
void sendPlain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content("<!DOCTYPE html>\n<title>" + text + "</title>\n<h1>" + text + "</h1>\n",
                  "text/html; charset=utf-8");
}

// Serves the file of ./webOutput that the request names, and nothing else.
void serveFile(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    return sendPlain(res, 400, "400 Bad Request");
  // Looks at each part between slashes, starting after the first one: "/a/../b" has the parts "a",
  // ".." and "b" and is refused, while a name such as "a..b" passes.
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return sendPlain(res, 400, "400 Bad Request");
    start = end + 1;
  }
  std::string root = resolvedPath("webOutput");
  if (root.empty()) return sendPlain(res, 404, "404 Not Found");
  // The leading slash is dropped so that the rest is joined to the root as a relative path.
  std::string resolved = resolvedPath(joinPath(root, path.substr(1)));
  struct stat st {};
  // A folder stands for its index.html. This comes before the isInside test, so that the test
  // applies to the file that is finally read.
  if (!resolved.empty() && ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    resolved = resolvedPath(joinPath(resolved, "index.html"));
  }
  if (resolved.empty() || !isInside(resolved, root) || ::stat(resolved.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return sendPlain(res, 404, "404 Not Found");
  }
  std::string content;
  if (!readFile(resolved, content).empty()) return sendPlain(res, 404, "404 Not Found");
  std::string type = contentTypeFor(resolved);
  if (type.rfind("text/html", 0) == 0) content = withReloadScript(content);
  // Without this a reload after a build could show the browser's stored copy.
  res.set_header("Cache-Control", "no-store");
  res.set_content(content, type);
}

void serveEvents(BuildState& state, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  std::uint64_t seen = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Taken when the request arrives, so a build that finishes before the first wait still differs
    // from `seen` and is reported.
    seen = state.generation;
  }
  bool greeted = false;
  // The server calls this function again and again, one event per call, until it returns false. It
  // holds `state` by reference, so the BuildState must outlive the server; serveSite declares it
  // first.
  res.set_chunked_content_provider(
      "text/event-stream", [&state, seen, greeted](std::size_t, httplib::DataSink& sink) mutable {
        std::string event;
        {
          std::unique_lock<std::mutex> lock(state.mutex);
          // The first call answers without waiting. It sets the browser's reconnect delay to 1000
          // ms and, if the last build failed, shows that failure to a page that has just been
          // opened.
          if (!greeted) {
            greeted = true;
            event = "retry: 1000\n\n";
            if (state.failed) event += sseEvent("failed", state.failure);
          } else {
            state.changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return state.stopping || state.generation != seen; });
            if (state.stopping) {
              sink.done();
              return false;
            }
            // Builds missed in between count as one: with seen at 3 and generation at 5, a single
            // event tells the latest outcome.
            if (state.generation != seen) {
              seen = state.generation;
              event = state.failed ? sseEvent("failed", state.failure) : sseEvent("reload", "");
            } else {
              event = ": still here\n\n";  // finds tabs that have gone away
            }
          }
        }
        // Written after the lock is released, so a slow browser does not hold up runBuild.
        return sink.write(event.data(), event.size());
      });
}

}  // namespace

std::string contentTypeFor(const std::string& name) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"pdf", "application/pdf"},
  };
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, as in "v1.2/readme", so that name has no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension = name.substr(dot + 1);
  // "A.HTML" is found as "html". The unsigned char parameter is needed because tolower is
  // undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : types) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

std::string withReloadScript(const std::string& page) {
  std::string lower(page);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Lowering the case byte by byte keeps the length, so an offset in `lower` fits `page` as well.
  // The last "</body>" is used; without one, the script goes at the end.
  std::size_t body = lower.rfind("</body>");
  std::string out = page;
  out.insert(body == std::string::npos ? out.size() : body, reloadScript);
  return out;
}

int serveSite(const ServeOptions& options) {
  // Signals are taken by the watch loop alone, through a signalfd; threads
  // made from here on inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Makes the blocked signals readable as a descriptor, so that the poll below waits for them and
  // for file changes at once.
  int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);

  Diagnostics report(false);
  BuildState state;
  // Watching starts before the first build, so an edit made during that build is queued and leads
  // to another one.
  InputWatch watch;
  runBuild(state, options.builder, options.buildArgs, report);

  httplib::Server server;
  // An open event stream holds a pool thread for as long as it lasts, so open pages and file
  // requests share these 32. The server takes ownership of the pool.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Handlers are tried in the order they were added, so this one must come before ".*", which
  // would match its path too.
  server.Get(eventsPath, [&state](const httplib::Request&, httplib::Response& res) {
    serveEvents(state, res);
  });
  server.Get(".*", serveFile);
  server.set_logger([&report](const httplib::Request& req, const httplib::Response& res) {
    if (req.path != eventsPath) {
      report.line(std::to_string(res.status) + " " + req.method + " " + req.path);
    }
  });

  int port = options.port;
  // Port 0 asks the system for a free port, and the number it gave is what the address line below
  // shows.
  if (port == 0) {
    port = server.bind_to_any_port(options.bind);
  } else if (!server.bind_to_port(options.bind, port)) {
    port = -1;
  }
  if (port < 0) {
    (void)writeAll(STDERR_FILENO, "pavimero: cannot listen on " + options.bind + ":" +
                                      std::to_string(options.port) + "\n");
    return 2;
  }
  // An IPv6 address needs brackets in a URL, to keep its colons apart from the port's: "::1"
  // becomes "[::1]".
  std::string host =
      options.bind.find(':') != std::string::npos ? "[" + options.bind + "]" : options.bind;
  report.line("pavimero serve: http://" + host + ":" + std::to_string(port) + "/ (Ctrl-C to stop)");
  std::thread listener([&server] { server.listen_after_bind(); });

  // Rebuild once a burst of changes has been quiet for about 100 ms.
  bool pending = false;
  auto quietSince = std::chrono::steady_clock::now();
  for (;;) {
    pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
    // While changes are pending, the short timeout keeps checking whether the burst is over;
    // otherwise one round a second lets drain look for a webInput that was missing.
    int timeout = pending ? 20 : 1000;
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
    if (watch.drain()) {
      pending = true;
      // Each new change starts the wait again: with changes at 0 and 60 ms, the build starts at
      // about 160 ms.
      quietSince = std::chrono::steady_clock::now();
    }
    if (pending &&
        std::chrono::steady_clock::now() - quietSince >= std::chrono::milliseconds(100)) {
      pending = false;
      report.line("pavimero serve: webInput changed; building");
      // The build runs on this thread, so changes made meanwhile wait in the inotify queue and are
      // read in the next round.
      runBuild(state, options.builder, options.buildArgs, report);
    }
  }

  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Set and notified before server.stop, so that waiting streams end at once instead of after
    // their five seconds and do not delay the join.
    state.stopping = true;
  }
  state.changed.notify_all();
  server.stop();
  // The listener uses server, state and report, which are locals here, so it must have ended
  // before this function returns.
  listener.join();
  report.line("pavimero serve: stopped");
  return 0;
}
