#include "serve.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "diagnostics.h"
#include "fileDescriptor.h"
#include "paths.h"
#include "serveBuilds.h"
#include "serveHttp.h"
#include "serveWatch.h"

namespace pavimero {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto requestTime = 10s;  // to send one whole request header
constexpr auto quietTime = 20ms;   // an editor's write and rename land well within it
constexpr auto longestWait = 500ms;
constexpr auto stopWait = 200ms;  // for a running build to end after SIGTERM
constexpr auto startAgain = 1s;   // after a build that could not start
constexpr std::size_t queuedEventsLimit = 64;
constexpr std::string_view cannotStart = "pavimero serve: cannot start the build";
constexpr std::uint64_t sendTurn = 16 << 20;  // bytes one client gets before others' turn

class Preview;

// One client: requests read one at a time and each answered whole before
// the next; or, once it asks for the reload channel, an event stream until
// either side ends it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Preview& preview)
      : stream_(std::move(socket)), buffer_(2 * headerBytesLimit), preview_(preview) {}
  void start() { readRequest(); }
  void sendEvent(const std::string& event);
  void close();

 private:
  void readRequest();
  void onHeader(beast::error_code ec);
  void respond();
  void sendFilePart(std::uint64_t offset, std::uint64_t length, std::function<void()> then);
  void finish();
  void linger();
  void drain();
  void watchForClose();
  void writeQueued();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Reply reply_;
  std::string head_;
  std::deque<std::string> queue_;  // events not yet sent
  bool writing_ = false;
  char discard_[256] = {};
  Preview& preview_;
};

class Preview {
 public:
  explicit Preview(const ServeOptions& options)
      : options_(options),
        acceptor_(io_),
        acceptPause_(io_),
        signals_(io_, SIGINT, SIGTERM),
        timer_(io_),
        retry_(io_),
        watchFd_(io_),
        out_(io_),
        err_(io_),
        inputs_(io_) {}
  int run();

  const ServePlace& place() const { return place_; }
  void say(std::string_view text) { report_.line(text); }
  // What a new event stream is sent first: the retry time, and why the
  // last build stopped when it did.
  std::string greeting() const;
  void addStream(const std::shared_ptr<Connection>& stream) { streams_.push_back(stream); }

 private:
  int listen();
  void accept();
  void watch();
  void changed();
  void schedule();
  void startBuild();
  void readPipe(net::posix::stream_descriptor& pipe, int to, std::string* keep, char* buffer);
  // Writes whole lines of the build's output to `to`, as the terminal gets them.
  void passOn(int to, std::string_view lines);
  void readInputs();
  void pipeEnded();
  void buildEnded(const std::string& failure);
  void broadcast(const std::string& event);
  void stop();
  void reportWatchProblem();
  void sayAddresses();
  // What a build's events carry: the number of the last good build and this
  // server run's id.
  std::string buildWords() const { return std::to_string(place_.build) + " " + place_.run; }

  ServeOptions options_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  net::steady_timer acceptPause_;
  net::signal_set signals_;
  net::steady_timer timer_;
  net::steady_timer retry_;   // a build that could not start is tried again
  std::string startProblem_;  // why the last build could not start, said once
  Diagnostics report_{false};
  ServePlace place_;
  std::unordered_set<std::string> written_;  // what place_.written points to
  UniqueFd outputFd_;
  OutputStamps stamps_;  // of ./webOutput after the last good build
  std::vector<std::weak_ptr<Connection>> streams_;

  InputWatch inputWatch_;
  net::posix::stream_descriptor watchFd_;
  std::string watchProblem_;
  RebuildClock rebuilds_{quietTime, longestWait};

  bool failed_ = false;
  std::string overlay_;
  BuildChild child_;
  net::posix::stream_descriptor out_;
  net::posix::stream_descriptor err_;
  net::posix::stream_descriptor inputs_;
  std::string inputList_;  // what the running build says it read, so far
  int openPipes_ = 0;
  std::string buildErrors_;
  WarningsShown shown_;  // of the running build's warnings
  std::string outLine_;  // the build's output since its last line feed
  std::string errLine_;
  char outBuffer_[65536] = {};
  char errBuffer_[65536] = {};
  char inputsBuffer_[4096] = {};
  std::string url_;
};

// Connection

void Connection::readRequest() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(headerBytesLimit));
  // A body is never read, whatever its length: a PUT of any size gets 405.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(requestTime);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void Connection::onHeader(beast::error_code ec) {
  if (ec) {
    // A client that went or took too long is closed without a word; one
    // that sent what is no request is told why first.
    if (ec.category() != http::make_error_code(http::error::header_limit).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
      return close();
    }
    std::string_view received(static_cast<const char*>(buffer_.data().data()),
                              buffer_.data().size());
    // The parser takes the request line as soon as it has it whole.
    bool lineRead = !parser_->get().method_string().empty();
    reply_ = unreadableRequest(received, ec == http::error::header_limit, lineRead);
    preview_.say(std::to_string(reply_.status) + " (unreadable request)");
    return respond();
  }
  const auto& request = parser_->get();
  Request asked;
  asked.method = request.method_string();
  asked.target = request.target();
  asked.host = request[http::field::host];
  asked.hosts = request.count(http::field::host);
  asked.ifNoneMatch = request[http::field::if_none_match];
  asked.origin = request[http::field::origin];
  asked.range = request[http::field::range];
  asked.ifRange = request[http::field::if_range];
  asked.fields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
  reply_ = answer(asked, preview_.place());
  // A body is never read, so the connection cannot carry another request.
  if (!parser_->is_done() || !request.keep_alive()) reply_.close = true;
  preview_.say(std::to_string(reply_.status) + " " + loggable(asked.method) + " " +
               loggable(asked.target) +
               (reply_.leftOver ? " (left over from an earlier build)" : ""));
  respond();
}

void Connection::respond() {
  parser_.reset();
  stream_.expires_never();
  head_ = replyHead(reply_);
  auto self = shared_from_this();
  if (reply_.events) {
    preview_.addStream(self);
    queue_.push_back(head_ + preview_.greeting());
    writeQueued();
    watchForClose();
    return;
  }
  bool fileBody = reply_.file.get() >= 0 && !reply_.head;
  if (!fileBody && !reply_.head) head_ += reply_.text;
  net::async_write(
      stream_, net::buffer(head_), [self, fileBody](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        if (!fileBody) return self->finish();
        Reply& reply = self->reply_;
        std::uint64_t end = reply.fileOffset + reply.fileLength;
        if (!reply.withScript) {
          return self->sendFilePart(reply.fileOffset, reply.fileLength, [self] { self->finish(); });
        }
        std::uint64_t at = reply.scriptAt;
        self->sendFilePart(reply.fileOffset, at - reply.fileOffset, [self, at, end] {
          net::async_write(self->stream_, net::buffer(self->reply_.script),
                           [self, at, end](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->sendFilePart(at, end - at, [self] { self->finish(); });
                           });
        });
      });
}

// Sends bytes of the reply's file straight from the file to the socket,
// waiting whenever the socket is full, and giving others a turn now and
// then on a fast one.
void Connection::sendFilePart(std::uint64_t offset, std::uint64_t length,
                              std::function<void()> then) {
  auto& socket = stream_.socket();
  beast::error_code ec;
  socket.native_non_blocking(true, ec);
  std::uint64_t sent = 0;
  while (length > 0) {
    auto at = static_cast<off_t>(offset);
    ssize_t n = ::sendfile(socket.native_handle(), reply_.file.get(), &at,
                           static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20)));
    if (n > 0) {
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::uint64_t>(n);
      sent += static_cast<std::uint64_t>(n);
      if (sent >= sendTurn && length > 0) {
        net::post(stream_.get_executor(),
                  [self = shared_from_this(), offset, length, then = std::move(then)]() mutable {
                    self->sendFilePart(offset, length, std::move(then));
                  });
        return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket.async_wait(tcp::socket::wait_write, [self = shared_from_this(), offset, length,
                                                  then = std::move(then)](beast::error_code ec) {
        if (ec) return self->close();
        self->sendFilePart(offset, length, then);
      });
      return;
    }
    return close();  // the client went, or the file shrank under the length already sent
  }
  then();
}

void Connection::finish() {
  if (reply_.close) return linger();
  reply_ = Reply();
  readRequest();
}

void Connection::watchForClose() {
  stream_.socket().async_read_some(net::buffer(discard_),
                                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->close();
                                     self->watchForClose();
                                   });
}

void Connection::sendEvent(const std::string& event) {
  if (!stream_.socket().is_open()) return;
  if (queue_.size() >= queuedEventsLimit) return close();  // a client that no longer reads
  queue_.push_back(event);
  if (!writing_) writeQueued();
}

void Connection::writeQueued() {
  writing_ = true;
  net::async_write(stream_, net::buffer(queue_.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec) return self->close();
                     self->queue_.pop_front();
                     if (self->queue_.empty()) {
                       self->writing_ = false;
                     } else {
                       self->writeQueued();
                     }
                   });
}

// Ends a connection whose client may still be sending (a body never read):
// closing at once with bytes unread would reset it, and the client could
// lose the answer. Sending ends here; what arrives is read and dropped for
// at most a second.
void Connection::linger() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.expires_after(1s);
  drain();
}

void Connection::drain() {
  stream_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return self->close();
                            self->drain();
                          });
}

void Connection::close() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
}

// Preview

// An id for this server run, told to every page, so that a tab that finds
// another server on reconnecting (whose build numbers start again) reloads.
std::string runId() {
  std::uint8_t bytes[runIdLength / 2] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] =
          static_cast<std::uint8_t>((now >> (8 * i)) ^ static_cast<std::uint64_t>(::getpid()));
    }
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (std::uint8_t byte : bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 15];
  }
  return id;
}

// Asio opens its sockets without close-on-exec; the server is one thread,
// so setting it before the next fork leaves no gap.
void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// IPv4's loopback written as IPv6 (::ffff:127.0.0.1) is loopback too.
bool isLoopback(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

std::string hostForm(const net::ip::address& address) {
  return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

int Preview::listen() {
  beast::error_code ec;
  tcp::endpoint endpoint;
  // "[::1]" as a URL writes it is "::1".
  std::string bind = options_.bind;
  if (bind.size() > 2 && bind.front() == '[' && bind.back() == ']')
    bind = bind.substr(1, bind.size() - 2);
  net::ip::address address = net::ip::make_address(bind, ec);
  if (!ec) {
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(options_.port));
  } else {
    tcp::resolver resolver(io_);
    auto found = resolver.resolve(bind, std::to_string(options_.port), ec);
    if (ec || found.empty()) {
      (void)writeAll(STDERR_FILENO,
                     "pavimero serve: cannot find the address " + loggable(options_.bind) + "\n");
      return 2;
    }
    endpoint = found.begin()->endpoint();
  }
  std::string named = hostForm(endpoint.address()) + ":" + std::to_string(options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) closeOnExec(acceptor_.native_handle());
  // SO_REUSEADDR lets a restarted server take its port while old
  // connections wait out TIME_WAIT; it never lets two servers listen on it.
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (ec == net::error::address_in_use) {
    (void)writeAll(STDERR_FILENO,
                   "pavimero serve: " + named + " is in use; pass --port 0 for a free port\n");
    return 2;
  }
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    (void)writeAll(STDERR_FILENO,
                   "pavimero serve: cannot listen on " + named + ": " + ec.message() + "\n");
    return 2;
  }
  tcp::endpoint bound = acceptor_.local_endpoint();
  place_.port = bound.port();
  place_.loopback = isLoopback(bound.address());
  place_.boundHost = hostForm(bound.address());
  url_ = "http://" + place_.boundHost + ":" + std::to_string(place_.port) + "/";
  if (!place_.loopback) {
    (void)writeAll(STDERR_FILENO, "warning: pavimero serve: listening on " + place_.boundHost +
                                      ", so anyone on the network can read the preview\n");
  }
  return 0;
}

void Preview::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: wait a little instead of spinning.
      acceptPause_.expires_after(100ms);
      acceptPause_.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    beast::error_code ignored;
    closeOnExec(socket.native_handle());
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Connection>(std::move(socket), *this)->start();
    accept();
  });
}

std::string Preview::greeting() const {
  std::string greeting = "retry: 1000\n\n" + sseEvent("hello", buildWords());
  if (!overlay_.empty()) greeting += sseEvent("failed", overlay_);
  return greeting;
}

void Preview::broadcast(const std::string& event) {
  std::vector<std::weak_ptr<Connection>> open;
  for (const auto& weak : streams_) {
    if (auto stream = weak.lock()) {
      stream->sendEvent(event);
      open.push_back(stream);
    }
  }
  streams_ = std::move(open);
}

void Preview::watch() {
  if (inputWatch_.fd() < 0) return;
  watchFd_.async_wait(net::posix::stream_descriptor::wait_read, [this](beast::error_code ec) {
    if (ec) return;
    if (inputWatch_.drain()) changed();
    reportWatchProblem();
    watch();
  });
}

void Preview::reportWatchProblem() {
  if (inputWatch_.problem() == watchProblem_) return;
  watchProblem_ = inputWatch_.problem();
  if (watchProblem_.empty()) return;
  (void)writeAll(STDERR_FILENO, watchProblem_ + "\n");
  overlay_ = overlayText(watchProblem_);
  broadcast(sseEvent("failed", overlay_));
}

void Preview::changed() {
  rebuilds_.changed(Clock::now());
  schedule();
}

void Preview::schedule() {
  std::optional<Clock::time_point> due = rebuilds_.due();
  if (!due) return;
  timer_.expires_at(*due);
  timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // waits again for a later change
    std::optional<Clock::time_point> now = rebuilds_.due();
    if (!now) return;
    if (Clock::now() < *now) return schedule();
    say("pavimero serve: webInput changed; building");
    startBuild();
  });
}

void Preview::startBuild() {
  rebuilds_.started();
  buildErrors_.clear();
  shown_ = WarningsShown();
  std::string failure = pavimero::startBuild(options_.builder, options_.buildArgs, child_);
  if (!failure.empty()) {
    // Out of processes or descriptors, most likely, for a moment: the next
    // change builds, and so does a second from now.
    retry_.expires_after(startAgain);
    retry_.async_wait([this](beast::error_code ec) {
      if (!ec) changed();
    });
    return buildEnded("pavimero serve: " + failure);
  }
  retry_.cancel();
  startProblem_.clear();
  out_.assign(child_.out.release());
  err_.assign(child_.err.release());
  inputs_.assign(child_.inputs.release());
  inputList_.clear();
  openPipes_ = 3;
  readPipe(out_, STDOUT_FILENO, nullptr, outBuffer_);
  readPipe(err_, STDERR_FILENO, &buildErrors_, errBuffer_);
  readInputs();
}

void Preview::readInputs() {
  inputs_.async_read_some(net::buffer(inputsBuffer_), [this](beast::error_code ec, std::size_t n) {
    if (!ec) {
      inputList_.append(inputsBuffer_, n);
      return readInputs();
    }
    if (ec == net::error::operation_aborted) return;
    beast::error_code ignored;
    inputs_.close(ignored);
    pipeEnded();
  });
}

void Preview::passOn(int to, std::string_view lines) {
  (void)writeAll(to, passedOn(to == STDERR_FILENO ? firstWarnings(lines, shown_) : lines));
}

// Passes the build's output on as it arrives.
void Preview::readPipe(net::posix::stream_descriptor& pipe, int to, std::string* keep,
                       char* buffer) {
  pipe.async_read_some(net::buffer(buffer, sizeof outBuffer_),
                       [this, &pipe, to, keep, buffer](beast::error_code ec, std::size_t n) {
                         std::string& partial = to == STDOUT_FILENO ? outLine_ : errLine_;
                         if (!ec) {
                           // Whole lines, so that a colour sequence is never cut.
                           partial.append(buffer, n);
                           std::size_t end = partial.rfind('\n');
                           if (end == std::string::npos && partial.size() > sizeof outBuffer_) {
                             end = partial.size() - 1;  // a line without end, in pieces
                           }
                           if (end != std::string::npos) {
                             passOn(to, std::string_view(partial).substr(0, end + 1));
                             partial.erase(0, end + 1);
                           }
                           if (keep != nullptr) keep->append(buffer, n);
                           return readPipe(pipe, to, keep, buffer);
                         }
                         if (ec == net::error::operation_aborted) return;
                         passOn(to, partial);
                         partial.clear();
                         if (to == STDERR_FILENO) (void)writeAll(to, moreWarningsLine(shown_));
                         beast::error_code ignored;
                         pipe.close(ignored);
                         pipeEnded();
                       });
}

// Once every pipe has ended, the build has, and how it ended is taken.
void Preview::pipeEnded() {
  if (--openPipes_ > 0) return;
  int status = 0;
  while (::waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child_.pid = -1;
  std::string ending = buildEnding(status);
  if (!ending.empty() && buildErrors_.empty()) buildErrors_ = "pavimero serve: " + ending;
  // Inputs outside webInput/ are watched from now on; a build that said
  // nothing (it ended before it could) leaves the watches as they were.
  BuildLists lists = splitBuildLists(inputList_);
  if (!inputList_.empty()) {
    inputWatch_.watchInputs(lists.inputs);
    reportWatchProblem();
  }
  // A file the last good build neither wrote nor kept is left from an
  // earlier one; after a build that did not end well, nothing is known.
  written_.clear();
  for (std::string& path : lists.outputs) written_.insert(normalizedPath(path));
  place_.written = lists.outputsGiven ? &written_ : nullptr;
  buildEnded(ending.empty() ? std::string() : buildErrors_);
}

void Preview::buildEnded(const std::string& failure) {
  rebuilds_.ended();
  outputFd_ = UniqueFd(::open("webOutput", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  place_.outputFd = outputFd_.get();
  bool wasFailed = failed_;
  failed_ = !failure.empty();
  if (failed_) {
    overlay_ = overlayText(failure);
    if (!watchProblem_.empty()) overlay_ += "\n" + watchProblem_ + "\n";
    broadcast(sseEvent("failed", overlay_));
    if (failure.rfind(cannotStart, 0) == 0) {
      if (failure != startProblem_) say(failure);  // said nowhere else; once, as it is retried
      startProblem_ = failure;
    } else {
      say("pavimero serve: the build stopped; open pages show why");
    }
  } else {
    overlay_ = watchProblem_.empty() ? std::string() : overlayText(watchProblem_);
    // Against what the last good build left, so that what a stopped build
    // changed is told too.
    OutputStamps stamps = stampOutput("webOutput");
    std::vector<std::string> changed = changedFiles(stamps_, stamps);
    stamps_ = std::move(stamps);
    // Until a good build has been told, pages may show the building page,
    // which every page reloads from whatever changed.
    bool first = place_.build == 0;
    if (!first && !wasFailed && changed.empty()) {
      say("pavimero serve: built; nothing changed");
    } else {
      // Pages that show a stop take its overlay away, and update as any other.
      ++place_.build;
      broadcast(sseEvent("built", builtEventData(place_.build, place_.run, changed, first)));
      say("pavimero serve: built; " + std::to_string(changed.size()) +
          (changed.size() == 1 ? " file changed" : " files changed"));
    }
  }
  place_.ready = true;
  schedule();
}

// Bound to every address ("0.0.0.0", "::"), the machine's own addresses come
// first, as the ones to open: IPv4, and IPv6 too when bound to "::" (which
// takes IPv4 as well), without link-local ones, which a URL cannot name
// without a zone.
void Preview::sayAddresses() {
  net::ip::address bound = acceptor_.local_endpoint().address();
  ifaddrs* addresses = nullptr;
  if (bound.is_unspecified() && ::getifaddrs(&addresses) == 0) {
    for (ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr) continue;
      net::ip::address address;
      if (a->ifa_addr->sa_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        address = net::ip::address_v4(ntohl(in->sin_addr.s_addr));
      } else if (a->ifa_addr->sa_family == AF_INET6 && bound.is_v6()) {
        auto* in = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
        net::ip::address_v6::bytes_type bytes;
        std::copy_n(in->sin6_addr.s6_addr, bytes.size(), bytes.begin());
        net::ip::address_v6 v6(bytes);
        if (v6.is_link_local()) continue;
        address = v6;
      } else {
        continue;
      }
      say("pavimero serve: http://" + hostForm(address) + ":" + std::to_string(place_.port) + "/");
    }
    ::freeifaddrs(addresses);
  }
  say("pavimero serve: " + url_ + " (Ctrl-C to stop)");
}

void Preview::stop() { io_.stop(); }

int Preview::run() {
  if (openBeneath(AT_FDCWD, ".").get() < 0 && errno == ENOSYS) {
    (void)writeAll(STDERR_FILENO,
                   "pavimero serve: this system has no openat2 (Linux 5.6 or later), which keeps "
                   "every request inside ./webOutput\n");
    return 2;
  }
  if (int status = listen(); status != 0) return status;
  place_.run = runId();
  stamps_ = stampOutput("webOutput");
  beast::error_code ec;
  if (inputWatch_.fd() >= 0) watchFd_.assign(::fcntl(inputWatch_.fd(), F_DUPFD_CLOEXEC, 0), ec);
  reportWatchProblem();
  // A closed terminal ends the server like Ctrl-C, unless it was started
  // to outlive it (nohup: SIGHUP ignored).
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
    signals_.add(SIGHUP, ec);
  }
  signals_.async_wait([this](beast::error_code waited, int) {
    if (!waited) stop();
  });
  accept();
  watch();
  // The address first: a page opened before the first build ends says
  // that it runs, and reloads when it is done.
  sayAddresses();
  startBuild();
  io_.run();

  // A build told to end finishes its file in hand first; one that does not
  // end soon is killed, so that nothing of the server outlives it.
  if (child_.pid > 0) endBuild(child_.pid, stopWait);
  say("pavimero serve: stopped");
  return 0;
}

}  // namespace

int serveSite(const ServeOptions& options) {
  // A client that goes mid-reply must end that reply, not the server.
  ::signal(SIGPIPE, SIG_IGN);
  Preview preview(options);
  return preview.run();
}

}  // namespace pavimero
