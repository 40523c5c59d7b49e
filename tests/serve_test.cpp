// The preview server end to end: a real server on a free port, spoken to
// over a socket, and a real browser for the live reload.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "devtools.h"
#include "siteRunner.h"

namespace pavimero {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Response {
  int status = 0;
  std::string headers;
  std::string body;
};

// Whether `received` holds `count` whole answers with lengths, so that a
// connection kept open need not be waited out.
bool wholeAnswers(const std::string& received, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = received.find("\r\n\r\n", at);
    std::size_t length = received.find("\r\nContent-Length:", at);
    if (end == std::string::npos || length > end) return false;
    at = end + 4 + std::stoul(received.substr(length + 17));
    if (received.size() < at) return false;
  }
  return true;
}

// A connection to the server on `port` that `raw` was sent over, as it
// stands; reads on it wait 50 ms at most. -1 when it could not be made.
int sentTo(int port, const std::string& raw) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval step{0, 50000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `raw` and reads the answer until the server closes, the answers to
// its requests have come on a connection kept open, or `readFor` passes.
std::string converse(int port, const std::string& raw,
                     std::chrono::milliseconds readFor = std::chrono::seconds(10)) {
  std::string all;
  std::size_t requests = 0;  // answers to wait for: one per request line, at least one
  for (std::size_t at = raw.find(" HTTP/1."); at != std::string::npos;
       at = raw.find(" HTTP/1.", at + 1)) {
    ++requests;
  }
  requests = std::max<std::size_t>(requests, 1);
  int fd = sentTo(port, raw);
  if (fd < 0) return all;
  char buf[65536];
  auto until = Clock::now() + readFor;
  while (Clock::now() < until) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) all.append(buf, static_cast<std::size_t>(n));
    if (wholeAnswers(all, requests)) break;
  }
  close(fd);
  return all;
}

Response parsed(const std::string& all) {
  Response r;
  std::size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return r;
  r.status = std::stoi(all.substr(9, 3));
  r.headers = all.substr(0, end);
  r.body = all.substr(end + 4);
  return r;
}

// GETs `target` as it stands (no encoding, no normalising).
Response request(int port, const std::string& target,
                 std::chrono::milliseconds readFor = std::chrono::seconds(10)) {
  return parsed(
      converse(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
               readFor));
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool firstBuildEnded(const std::string& log) {
  return log.find("pavimero serve: built") != std::string::npos ||
         log.find("pavimero serve: the build stopped") != std::string::npos;
}

// The port a server started in `site` says it listens on, once it has; 0
// when it has not within 20 s.
int portSaid(const ScratchSite& site) {
  int port = 0;
  waitFor(
      [&] {
        std::string out = readAll(site.root() / "stdout");
        static const std::regex url("http://127\\.0\\.0\\.1:([0-9]+)/ \\(Ctrl-C");
        std::smatch m;
        if (!std::regex_search(out, m, url)) return false;
        port = std::stoi(m[1]);
        return true;
      },
      std::chrono::seconds(20));
  return port;
}

// The small site of cards and posts that most cases change and watch, in
// `site`'s webInput.
void putServedSite(const ScratchSite& site) {
  fs::copy(PAVIMERO_SERVED_SITE, site.site() / "webInput", fs::copy_options::recursive);
}

// The small site of cards and posts, or the example of that name, served on
// a free port for as long as it lives, with `options` for its builds.
class Served {
 public:
  explicit Served(int onPort = 0, const std::string& example = "",
                  const std::vector<std::string>& options = {}) {
    if (example.empty()) {
      putServedSite(site);
    } else {
      fs::copy(PAVIMERO_EXAMPLES "/" + example + "/webInput", site.site() / "webInput",
               fs::copy_options::recursive);
    }
    cards = readAll(site.site() / "webInput/cards.json");
    styles = readAll(site.site() / "webInput/style.css");
    std::vector<std::string> serve = pavimeroCommand();
    serve.insert(serve.end(), {"serve", "--port", std::to_string(onPort)});
    serve.insert(serve.end(), options.begin(), options.end());
    pid = startIn(site.site(), serve, site.root());
    port = portSaid(site);
    // The address comes first; the pages once the first build has ended.
    waitFor([&] { return firstBuildEnded(log()); }, std::chrono::seconds(60));
  }
  // Saves the site's webInput/cards.json with its first card titled
  // `title`, which index.html shows.
  void retitle(const std::string& title) const {
    site.put("webInput/cards.json",
             std::regex_replace(cards, std::regex("\"Fast\""), "\"" + title + "\""));
  }
  // Saves the site's webInput/style.css with `more` at its end.
  void restyle(const std::string& more) const { site.put("webInput/style.css", styles + more); }
  ~Served() {
    if (pid > 0) endProcessGroup(pid);
  }
  std::string log() const { return readAll(site.root() / "stdout"); }
  int stop() {
    kill(pid, SIGINT);
    SiteRun run = finish(pid, site.root());
    pid = -1;
    return run.status;
  }

  ScratchSite site;
  pid_t pid = -1;
  int port = 0;
  std::string cards;   // the site's webInput/cards.json
  std::string styles;  // and its webInput/style.css
};

TEST(Serve, ServesPagesWithTheReloadScriptAndTheRightTypes) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Response page = request(s.port, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos) << page.headers;
  std::size_t script = page.body.find("<script data-pavimero=\"\" src=\"/__pavimero/reload.js?");
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(script, page.body.rfind("</body>"));
  EXPECT_EQ(readAll(s.site.site() / "webOutput/index.html").find("data-pavimero"),
            std::string::npos);
  Response code = request(s.port, "/__pavimero/reload.js");
  EXPECT_NE(code.headers.find("Content-Type: text/javascript"), std::string::npos);
  EXPECT_NE(code.body.find("new EventSource(\"/__pavimero/events\")"), std::string::npos);
  EXPECT_EQ(request(s.port, "/").body, page.body);

  s.site.put("webOutput/extra/data.json", "{}");
  s.site.put("webOutput/extra/a.webp", "w");
  s.site.put("webOutput/extra/notes.unknown", "u");
  const std::pair<std::string, std::string> types[] = {
      {"/style.css", "text/css"},
      {"/img/dot.svg", "image/svg+xml"},
      {"/extra/data.json", "application/json"},
      {"/extra/a.webp", "image/webp"},
      {"/extra/notes.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : types) {
    Response r = request(s.port, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_NE(r.headers.find("Content-Type: " + type), std::string::npos) << path << "\n"
                                                                          << r.headers;
    EXPECT_EQ(r.body.find("data-pavimero"), std::string::npos) << path;
  }
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, RefusesEveryPathOutsideTheOutputFolder) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  fs::create_directory_symlink(s.site.root(), s.site.site() / "webOutput/outside");
  s.site.put("secret.txt", "hidden bytes");
  const std::vector<std::string> targets = {"/../webInput/pavimeroConfig.json",
                                            "/%2e%2e/webInput/pavimeroConfig.json",
                                            "/img/%2E%2E/%2e%2e/webInput/posts.json",
                                            "/index.html%00.css",
                                            "/outside/site/secret.txt",
                                            "/nothing-here.html",
                                            "/" + (s.site.site() / "secret.txt").string()};
  for (const std::string& target : targets) {
    Response r = request(s.port, target);
    EXPECT_TRUE(r.status == 400 || r.status == 404) << target << " gave " << r.status;
    EXPECT_EQ(r.body.find("hidden bytes"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("pageName"), std::string::npos) << target;
  }
  EXPECT_EQ(request(s.port, "/index.html").status, 200) << "the server went down";
}

TEST(Serve, RebuildsOnAChangeAndReportsAStopWithoutGoingDown) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  auto saved = Clock::now();
  s.retitle("Rebuilt");
  bool rebuilt = waitFor(
      [&] { return request(s.port, "/index.html").body.find("Rebuilt") != std::string::npos; },
      std::chrono::seconds(30));
  EXPECT_TRUE(rebuilt) << s.log();
  std::cout << "[ measure ] from the save to the new page served: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count()
            << " ms\n";

  s.site.put("webInput/cards.json", "[{\"title\": ");
  Response events = request(s.port, "/__pavimero/events", std::chrono::seconds(3));
  EXPECT_NE(events.headers.find("text/event-stream"), std::string::npos) << events.headers;
  bool reported = waitFor(
      [&] {
        return request(s.port, "/__pavimero/events", std::chrono::milliseconds(500))
                   .body.find("event: failed") != std::string::npos;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(reported) << s.log();
  Response failed = request(s.port, "/__pavimero/events", std::chrono::milliseconds(500));
  EXPECT_NE(failed.body.find("data: panic: ./webInput/cards.json:1:"), std::string::npos)
      << failed.body;
  Response page = request(s.port, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Rebuilt"), std::string::npos)
      << "the stopped build's output is not whole";
  EXPECT_EQ(s.stop(), 0);
}

// The times `line` ends a line of `log` (a build's colour codes may come
// before it).
std::size_t lines(const std::string& log, const std::string& line) {
  std::size_t count = 0;
  // Tests that write the output themselves serve files that the server logs
  // as left over from an earlier build.
  for (const std::string& whole : {line + "\n", line + " (left over from an earlier build)\n"}) {
    for (std::size_t at = log.find(whole); at != std::string::npos; at = log.find(whole, at + 1)) {
      ++count;
    }
  }
  return count;
}

// The times `text` is in `log` from `from` on.
std::size_t timesIn(const std::string& log, const std::string& text, std::size_t from = 0) {
  std::size_t count = 0;
  for (std::size_t at = log.find(text, from); at != std::string::npos;
       at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// A file the last build neither wrote nor kept is served as any other, and
// its log line says it is left from an earlier build; the build's pages, its
// raw copies and a folder's page are not.
TEST(Serve, AFileLeftFromAnEarlierBuildIsServedAndLoggedAsSuch) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  s.site.put("webOutput/posts/old/index.html", "<p>old</p>");
  EXPECT_EQ(request(s.port, "/posts/old/").status, 200);
  for (const char* path : {"/index.html", "/", "/img/dot.svg"}) {
    EXPECT_EQ(request(s.port, path).status, 200) << path;
  }
  ASSERT_TRUE(waitFor([&] { return s.log().find("200 GET /img/dot.svg") != std::string::npos; },
                      std::chrono::seconds(10)))
      << s.log();
  std::string log = s.log();
  EXPECT_NE(log.find("200 GET /posts/old/ (left over from an earlier build)\n"), std::string::npos)
      << log;
  EXPECT_EQ(lines(log, "(left over from an earlier build)"), 1u) << log;
  EXPECT_EQ(s.stop(), 0);
}

// A build's warnings past its first twenty are counted, not shown: a large
// site's every save would fill the terminal. Each build shows its own.
TEST(Serve, PassesOnTheFirstTwentyWarningsOfEachBuild) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  std::string links;
  for (int i = 0; i < 25; ++i)
    links += "<a href=\"missing-" + std::to_string(i) + ".html\">x</a>\n";
  std::string index = readAll(s.site.site() / "webInput/index.html");
  s.site.put("webInput/index.html",
             std::regex_replace(index, std::regex("</body>"), links + "</body>"));
  auto errors = [&] { return readAll(s.site.root() / "stderr"); };
  const std::string more = "... and 5 more warnings (pavimero build shows them all)";
  ASSERT_TRUE(waitFor([&] { return lines(errors(), more) == 1; }, std::chrono::seconds(30)))
      << errors();
  s.retitle("Again");
  ASSERT_TRUE(waitFor([&] { return lines(errors(), more) == 2; }, std::chrono::seconds(30)))
      << errors();
  std::vector<std::string> said = splitLines(errors());
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& line) { return line.rfind("warning: ", 0) == 0; }),
            40)
      << errors();
  EXPECT_NE(s.log().find("25 warnings"), std::string::npos) << "the build's own summary";
  EXPECT_EQ(s.stop(), 0);
}

// A connection held open: the reload channel, or a client that stalls.
class Held {
 public:
  Held(int port, const std::string& raw) : fd_(sentTo(port, raw)) {}
  ~Held() {
    if (fd_ >= 0) close(fd_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Reads until `text` has arrived (true) or `limit` passed.
  bool waitFor(const std::string& text, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (received.find(text) == std::string::npos && Clock::now() < until && !ended) {
      char buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) received.append(buf, static_cast<std::size_t>(n));
      if (n == 0) ended = true;
    }
    return received.find(text) != std::string::npos;
  }
  // Whether the server closed it within `limit`.
  bool closedWithin(std::chrono::seconds limit) {
    waitFor("\x01never sent", limit);
    return ended;
  }
  std::string received;
  bool ended = false;

 private:
  int fd_;
};

std::string eventsRequest(const std::string& origin = "") {
  return "GET /__pavimero/events HTTP/1.1\r\nHost: localhost\r\n" +
         (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
}

TEST(Serve, ASecondServerOnTheSamePortSaysSoAndStopsBeforeBuilding) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  ScratchSite other;
  std::vector<std::string> init = pavimeroCommand();
  init.emplace_back("init");
  ASSERT_EQ(runIn(other.site(), init, other.root()).status, 0);
  std::vector<std::string> serve = pavimeroCommand();
  serve.insert(serve.end(), {"serve", "--port", std::to_string(s.port)});
  SiteRun second = runIn(other.site(), serve, other.root());
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "pavimero serve: 127.0.0.1:" + std::to_string(s.port) +
                            " is in use; pass --port 0 for a free port\n");
  EXPECT_FALSE(fs::exists(other.site() / "webOutput"));
  EXPECT_EQ(request(s.port, "/index.html").status, 200);
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, AnswersOversizedOddAndStalledRequestsAndKeepsServingOthers) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  std::string manyFields;
  for (int i = 0; i < 101; ++i) manyFields += "X-" + std::to_string(i) + ": a\r\n";
  std::string bigFields;
  for (int i = 0; i < 40; ++i)
    bigFields += "X-" + std::to_string(i) + ": " + std::string(500, 'a') + "\r\n";
  std::string fewBigFields;
  for (int i = 0; i < 2; ++i)
    fewBigFields += "X-" + std::to_string(i) + ": " + std::string(8500, 'a') + "\r\n";
  const std::pair<std::string, int> cases[] = {
      {"GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n", 200},
      {"HEAD /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 200},
      {"GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n" + manyFields + "\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n" + bigFields + "\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: localhost\r\n" + fewBigFields + "\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(17000, 'a') + "\r\n\r\n", 431},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 414},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 414},
      {"POST /index.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc", 405},
      {"BREW / HTTP/1.1\r\nHost: localhost\r\n\r\n", 405},
      // a body never read must not reset the connection before the answer is read
      {"PUT /index.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4000000\r\n\r\n" +
           std::string(4000000, 'a'),
       405},
      {"GET / SMTP/1.0\r\n\r\n", 400},
      {"GET /img/dot.svg HTTP/1.1\r\nHost: localhost\r\nRange: bytes=1-2\r\n\r\n", 206},
      {"GET /img/dot.svg HTTP/1.1\r\nHost: localhost\r\nRange: bytes=999999-\r\n\r\n", 416},
      {"GET /img/dot.svg HTTP/1.1\r\nHost: localhost\r\nRange: bytes=1-2\r\nIf-Range: "
       "\"stale\"\r\n\r\n",
       200},
  };
  for (const auto& [raw, status] : cases) {
    Response r = parsed(converse(s.port, raw, std::chrono::seconds(5)));
    EXPECT_EQ(r.status, status) << raw.substr(0, 80);
  }
  Response head = parsed(converse(
      s.port, "HEAD /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.headers.find("Content-Length: "), std::string::npos);

  // Two requests on one connection, sent at once, are both answered.
  std::string both =
      converse(s.port,
               "GET /style.css HTTP/1.1\r\nHost: localhost\r\n\r\n"
               "GET /img/dot.svg HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(lines(both, "HTTP/1.1 200 OK\r"), 2u) << both.substr(0, 400);

  // Bytes that a terminal takes as a command are logged as escapes; the
  // other control bytes do not pass the parser.
  converse(s.port,
           "GET /\xc2\x9b"
           "2J HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(waitFor([&] { return s.log().find("404 GET /\\xc2\\x9b2J\n") != std::string::npos; },
                      std::chrono::seconds(10)))
      << s.log();
  EXPECT_EQ(s.log().find("\xc2\x9b"), std::string::npos);
  converse(s.port, "GET /\x1b[2J HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(s.log().find("[2J"), std::string::npos);

  // A client that never ends its request is closed, and holds up no one meanwhile.
  auto stalledAt = Clock::now();
  Held stalled(s.port, "GET /index.html HTTP/1.1\r\nHost: local");
  EXPECT_EQ(request(s.port, "/index.html").status, 200);
  EXPECT_TRUE(stalled.closedWithin(std::chrono::seconds(30)));
  auto closedAfter =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stalledAt);
  EXPECT_GE(closedAfter, std::chrono::seconds(9));
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, TheReloadChannelAnswersOnlyThePreviewsOwnPages) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Held own(s.port, eventsRequest("http://localhost:" + std::to_string(s.port)));
  EXPECT_TRUE(own.waitFor("retry: 1000\n\n", std::chrono::seconds(10))) << own.received;
  Held other(s.port, eventsRequest("http://attacker.example"));
  EXPECT_TRUE(other.waitFor("HTTP/1.1 403", std::chrono::seconds(10))) << other.received;
  EXPECT_EQ(other.received.find("retry"), std::string::npos);
  EXPECT_EQ(s.stop(), 0);
}

// Each good build's event names the files it changed, as paths of their
// addresses; the first good build after a stop tells the pages too, though
// it changed nothing, so that they put the stop away.
TEST(Serve, ABuildsEventNamesTheFilesItChanged) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Held events(s.port, eventsRequest());
  ASSERT_TRUE(events.waitFor("retry: 1000\n\n", std::chrono::seconds(10))) << events.received;
  ASSERT_TRUE(events.waitFor("\n\n", std::chrono::seconds(10)));
  std::smatch hello;
  ASSERT_TRUE(std::regex_search(events.received, hello,
                                std::regex("event: hello\ndata: 1 ([0-9a-f]{16})\n\n")))
      << events.received;
  std::string run = hello[1];
  s.restyle("p{}\n");
  EXPECT_TRUE(events.waitFor("event: built\ndata: 2 " + run + "\ndata: /style.css\n\n",
                             std::chrono::seconds(30)))
      << events.received << s.log();
  s.retitle("Quick");
  EXPECT_TRUE(events.waitFor("event: built\ndata: 3 " + run + "\ndata: /index.html\n\n",
                             std::chrono::seconds(30)))
      << events.received;
  EXPECT_TRUE(waitFor([&] { return lines(s.log(), "pavimero serve: built; 1 file changed") == 2; },
                      std::chrono::seconds(30)))
      << s.log();

  std::string cards = readAll(s.site.site() / "webInput/cards.json");
  s.site.put("webInput/cards.json", "[{\"title\": ");
  EXPECT_TRUE(events.waitFor("event: failed\n", std::chrono::seconds(30))) << events.received;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every build of the save
  s.site.put("webInput/cards.json", cards);
  EXPECT_TRUE(events.waitFor("event: built\ndata: 4 " + run + "\n\n", std::chrono::seconds(30)))
      << events.received;
  EXPECT_EQ(s.stop(), 0);
}

// An editor's own files build nothing; a save of the same bytes builds, and
// since no file of webOutput changed, no page is told anything.
TEST(Serve, SavesThatChangeNothingSendNoEvent) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Held events(s.port, eventsRequest());
  ASSERT_TRUE(events.waitFor("retry: 1000\n\n", std::chrono::seconds(10))) << events.received;
  const std::string building = "pavimero serve: webInput changed; building";
  for (const char* name : {".cards.json.swp", ".cards.json.swx", "4913", "cards.json~",
                           ".#cards.json", "#cards.json#"}) {
    // Written as an editor would, changing nothing of the folders beside it.
    std::ofstream(s.site.site() / "webInput" / name) << "editor's own";
    fs::remove(s.site.site() / "webInput" / name);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(lines(s.log(), building), 0u) << s.log();

  s.site.put("webInput/cards.json", readAll(s.site.site() / "webInput/cards.json"));
  EXPECT_TRUE(waitFor([&] { return lines(s.log(), "pavimero serve: built; nothing changed") == 1; },
                      std::chrono::seconds(30)))
      << s.log();
  EXPECT_FALSE(events.waitFor("event: built", std::chrono::seconds(1))) << events.received;

  s.retitle("Quick");
  EXPECT_TRUE(events.waitFor("event: built\n", std::chrono::seconds(30))) << events.received;
  EXPECT_EQ(s.stop(), 0);
}

// Only a file is an editor's own: a folder named like one ("old~") is
// watched; a link out of webInput/ that no build reads is not followed.
TEST(Serve, WatchesAFolderNamedLikeAnEditorsFileAndFollowsNoLinkOutOfWebInput) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  const std::string building = "pavimero serve: webInput changed; building";
  const std::string built = "pavimero serve: built;";
  fs::create_directories(s.site.site() / "outside");
  fs::create_directory_symlink("../outside", s.site.site() / "webInput/ext");
  fs::create_directories(s.site.site() / "webInput/old~");
  ASSERT_TRUE(waitFor([&] { return lines(s.log(), building) > 0; }, std::chrono::seconds(30)))
      << s.log();
  // Until the builds those changes started have ended.
  std::size_t before = 0;
  while (lines(s.log(), building) != before || s.log().rfind(built) < s.log().rfind(building)) {
    before = lines(s.log(), building);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
  s.site.put("outside/a.txt", "outside");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(lines(s.log(), building), before) << s.log();
  s.site.put("webInput/old~/a.txt", "inside");
  EXPECT_TRUE(waitFor([&] { return lines(s.log(), building) > before; }, std::chrono::seconds(30)))
      << s.log();
  EXPECT_EQ(s.stop(), 0);
}

// In the blog, whose feed is as new as its newest post, a save of the same
// bytes changes nothing, and a change of its stylesheet tells the pages of
// that file alone.
TEST(Serve, TheBlogChangesOnlyWhatASaveChanged) {
  Served s(0, "blog");
  ASSERT_GT(s.port, 0) << s.log();
  Held events(s.port, eventsRequest());
  ASSERT_TRUE(events.waitFor("event: hello\n", std::chrono::seconds(10))) << events.received;
  fs::path post = s.site.site() / "webInput/posts/tables-in-posts.md";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the clock's second is another
  s.site.put("webInput/posts/tables-in-posts.md", readAll(post));
  EXPECT_TRUE(waitFor([&] { return lines(s.log(), "pavimero serve: built; nothing changed") == 1; },
                      std::chrono::seconds(30)))
      << s.log();
  s.site.put("webInput/style.css", readAll(s.site.site() / "webInput/style.css") + "p{}\n");
  EXPECT_TRUE(events.waitFor("event: built\n", std::chrono::seconds(30))) << s.log();
  EXPECT_TRUE(events.waitFor("\ndata: /style.css\n\n", std::chrono::seconds(30)))
      << events.received;
  EXPECT_EQ(lines(events.received, "data: /feed.xml"), 0u) << events.received;
  EXPECT_EQ(s.stop(), 0);
}

// A data file named outside webInput/, and one reached through a link out
// of it, rebuild when they change.
TEST(Serve, WatchesTheInputsABuildReadOutsideWebInput) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  s.site.put("shared/cards.json", readAll(s.site.site() / "webInput/cards.json"));
  s.site.put("elsewhere/posts.json", readAll(s.site.site() / "webInput/posts.json"));
  fs::remove(s.site.site() / "webInput/posts.json");
  fs::create_symlink("../elsewhere/posts.json", s.site.site() / "webInput/posts.json");
  std::string index = readAll(s.site.site() / "webInput/index.html");
  s.site.put("webInput/index.html", std::regex_replace(index, std::regex("data=\"cards.json\""),
                                                       "data=\"../shared/cards.json\""));
  auto shows = [&](const std::string& text) {
    return waitFor(
        [&] { return request(s.port, "/index.html").body.find(text) != std::string::npos; },
        std::chrono::seconds(30));
  };
  // The build after these changes reads the new names, and says so.
  ASSERT_TRUE(waitFor(
      [&] {
        std::string log = s.log();
        return log.find("pavimero serve: built", log.find("webInput changed")) != std::string::npos;
      },
      std::chrono::seconds(30)))
      << s.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no build left to come
  s.site.put("shared/cards.json", std::regex_replace(readAll(s.site.site() / "shared/cards.json"),
                                                     std::regex("\"Fast\""), "\"From outside\""));
  EXPECT_TRUE(shows("From outside")) << s.log();
  s.site.put("elsewhere/posts.json",
             std::regex_replace(readAll(s.site.site() / "elsewhere/posts.json"),
                                std::regex("First post"), "Linked post"));
  EXPECT_TRUE(shows("Linked post")) << s.log();
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, WatchesAWebInputThatWasReplacedAndBuildsWhileChangesGoOn) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  fs::path input = s.site.site() / "webInput";
  fs::rename(input, s.site.site() / "webInput.away");
  fs::copy(s.site.site() / "webInput.away", input, fs::copy_options::recursive);
  s.retitle("Replaced");
  EXPECT_TRUE(waitFor(
      [&] { return request(s.port, "/index.html").body.find("Replaced") != std::string::npos; },
      std::chrono::seconds(30)))
      << s.log();

  // Saves every 5 ms never leave the 20 ms of quiet a build waits for; the
  // builds must still come, at least every 500 ms, not after the last save.
  std::size_t before = lines(s.log(), "pavimero serve: built; 1 file changed");
  auto until = Clock::now() + std::chrono::seconds(2);
  for (int i = 0; Clock::now() < until; ++i) {
    s.retitle("Save " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::size_t during = lines(s.log(), "pavimero serve: built; 1 file changed") - before;
  EXPECT_GE(during, 2u) << s.log();
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, ALinkSwappedDuringRequestsNeverServesAByteFromOutside) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  s.site.put("../outside/page.txt", "hidden bytes");
  s.site.put("webOutput/inside/page.txt", "inside bytes");
  fs::path output = s.site.site() / "webOutput";
  fs::create_directory_symlink("inside", output / "link");
  fs::create_directory_symlink("../../outside", output / "swap");
  std::atomic<bool> going{true};
  std::thread swapper([&] {
    while (going) {
      syscall(SYS_renameat2, AT_FDCWD, (output / "link").c_str(), AT_FDCWD,
              (output / "swap").c_str(), RENAME_EXCHANGE);
    }
  });
  int inside = 0;
  int outside = 0;
  for (int i = 0; i < 400; ++i) {
    Response r = request(s.port, "/link/page.txt");
    inside += r.body == "inside bytes";
    outside += r.body.find("hidden bytes") != std::string::npos;
  }
  going = false;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, EndsAtOnceOnSigtermWithClientsConnected) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Held events(s.port, eventsRequest());
  ASSERT_TRUE(events.waitFor("retry: 1000\n\n", std::chrono::seconds(10)));
  Held stalled(s.port, "GET / HTTP/1.1\r\n");
  auto sent = Clock::now();
  kill(s.pid, SIGTERM);
  SiteRun run = finish(s.pid, s.site.root());
  s.pid = -1;
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(took, std::chrono::seconds(5));
  std::cout << "[ measure ] from SIGTERM to the server's exit: " << took.count() << " ms\n";
}

// The server run directly on the site of cards and posts, a script of the test standing
// in for the build: it shows what a build starts with, and can be a build
// that never ends.
class ScriptServed {
 public:
  // Starts the server; its builds run site()/build.sh, written here when
  // `script` is not empty.
  explicit ScriptServed(const std::string& script) {
    putServedSite(site);
    if (!script.empty()) putScript(script);
    fs::path server = fs::path(pavimeroCommand().back()).parent_path() / "pavimero-serve";
    pid =
        startIn(site.site(), {server.string(), "127.0.0.1", "0", builder().string()}, site.root());
    port = portSaid(site);
  }
  ~ScriptServed() {
    if (pid > 0) endProcessGroup(pid);
    // A build the server failed to end is in a group of its own.
    if (pid_t build = buildPid(); build > 0) kill(-build, SIGKILL);
  }
  fs::path builder() const { return site.site() / "build.sh"; }
  void putScript(const std::string& script) const {
    site.put("build.sh", "#!/bin/sh\n" + script);
    fs::permissions(builder(), fs::perms::owner_all | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  }
  std::string log() const { return readAll(site.root() / "stdout"); }
  // The build's process, once the script has written it.
  pid_t buildPid() const {
    std::string written = readAll(site.site() / "child-pid");
    return written.empty() || written.back() != '\n' ? -1 : std::stoi(written);
  }

  ScratchSite site;
  pid_t pid = -1;
  int port = 0;
};

// The line of /proc/PID/status that begins with `field`.
std::string statusField(const std::string& status, const std::string& field) {
  std::size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos) return "";
  std::size_t end = status.find('\n', at + 1);
  return status.substr(at + 1, end - at - 1);
}

bool portIsFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  close(fd);
  return free;
}

bool hasIpv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

// A GET of / from [::1] to `port`, for `host` (the address itself when
// empty); its status, or 0.
int statusOverIpv6(int port, std::string host = "") {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  timeval step{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  if (host.empty()) host = "[::1]:" + std::to_string(port);
  std::string raw = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  std::string all;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) > 0) {
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
      all.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return parsed(all).status;
}

// Each form of --bind: its URL as a browser takes it, and for every
// address, the machine's own addresses first. A loopback address, an IPv4
// one written as IPv6 too, checks the Host of each request; any other warns
// that the network can read the preview, and cannot.
TEST(Serve, BindsToEachFormOfAddressAndSaysTheUrlsToOpen) {
  struct Form {
    std::string bind;
    std::string last;   // the URL of the line with "(Ctrl-C to stop)"
    std::string first;  // a line before it, if any
    bool ipv6;
    bool loopback;
  };
  const Form forms[] = {
      {"[::1]", "http://[::1]:", "", true, true},
      {"::1", "http://[::1]:", "", true, true},
      {"::ffff:127.0.0.1", "http://[::ffff:127.0.0.1]:", "", true, true},
      {"::", "http://[::]:", "http://[::1]:", true, false},
      {"0.0.0.0", "http://0.0.0.0:", "http://127.0.0.1:", false, false},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.bind);
    if (form.ipv6 && !hasIpv6Loopback()) continue;
    ScratchSite site;
    std::vector<std::string> init = pavimeroCommand();
    init.emplace_back("init");
    ASSERT_EQ(runIn(site.site(), init, site.root()).status, 0);
    std::vector<std::string> serve = pavimeroCommand();
    serve.insert(serve.end(), {"serve", "--port", "0", "--bind", form.bind});
    pid_t pid = startIn(site.site(), serve, site.root());
    std::string out;
    ASSERT_TRUE(waitFor(
        [&] {
          out = readAll(site.root() / "stdout");
          return firstBuildEnded(out);
        },
        std::chrono::seconds(30)))
        << out;
    std::size_t ready = out.find(" (Ctrl-C to stop)\n");
    ASSERT_NE(ready, std::string::npos) << out;
    std::size_t line = out.rfind("pavimero serve: ", ready);
    std::string url = out.substr(line + 16, ready - line - 16);
    EXPECT_EQ(url.rfind(form.last, 0), 0u) << out;
    int port = std::stoi(url.substr(url.rfind(':') + 1));
    if (!form.first.empty()) {
      EXPECT_NE(
          out.substr(0, line).find("pavimero serve: " + form.first + std::to_string(port) + "/\n"),
          std::string::npos)
          << out;
    }
    if (form.ipv6 && form.bind.find('.') == std::string::npos) {
      EXPECT_EQ(statusOverIpv6(port), 200) << out;
      EXPECT_EQ(statusOverIpv6(port, "attacker.example"), form.loopback ? 403 : 200) << out;
    } else {
      EXPECT_EQ(parsed(converse(port,
                                "GET / HTTP/1.1\r\nHost: attacker.example\r\nConnection: "
                                "close\r\n\r\n"))
                    .status,
                form.loopback ? 403 : 200)
          << out;
    }
    EXPECT_EQ(readAll(site.root() / "stderr").find("anyone on the network") == std::string::npos,
              form.loopback);
    kill(pid, SIGINT);
    EXPECT_EQ(finish(pid, site.root()).status, 0);
  }
}

// The build starts as from a shell, and ends with the server: a build that
// is stopped (SIGSTOP) and would sleep for ten minutes is gone, reaped, and
// its port free, as soon as the server has ended on each signal that ends it.
// Meanwhile the server has said its address, and every page says that the
// first build runs.
TEST(Serve, ABuildStartsCleanAndEndsWithTheServerOnEachStoppingSignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScriptServed s(
        "cat /proc/self/status > child-status\n"
        "ls /proc/self/fd > child-fds\n"
        "echo $PAVIMERO_INPUTS_FD > child-inputs-fd\n"
        "echo $$ > child-pid\n"
        "exec sleep 600\n");
    ASSERT_GT(s.port, 0) << s.log();
    ASSERT_TRUE(waitFor([&] { return s.buildPid() > 0; }, std::chrono::seconds(20))) << s.log();
    std::string status = readAll(s.site.site() / "child-status");
    EXPECT_EQ(statusField(status, "SigBlk"), "SigBlk:\t0000000000000000");
    EXPECT_EQ(statusField(status, "SigIgn"), "SigIgn:\t0000000000000000");
    // Standard input, output and error, the pipe for the inputs read, and
    // the folder ls reads.
    std::vector<std::string> fds = splitLines(readAll(s.site.site() / "child-fds"));
    std::string inputs = firstLine(readAll(s.site.site() / "child-inputs-fd"));
    for (const std::string& own : {std::string("0"), std::string("1"), std::string("2"), inputs}) {
      auto at = std::find(fds.begin(), fds.end(), own);
      ASSERT_NE(at, fds.end()) << own;
      fds.erase(at);
    }
    EXPECT_EQ(fds.size(), 1u) << "descriptors besides ls's own";
    EXPECT_EQ(getpgid(s.buildPid()), s.buildPid());
    Response early = request(s.port, "/index.html");
    EXPECT_EQ(early.status, 503);
    EXPECT_NE(early.body.find("building the site"), std::string::npos);

    pid_t build = s.buildPid();
    ASSERT_EQ(kill(build, SIGSTOP), 0);
    auto sent = Clock::now();
    kill(s.pid, signal);
    SiteRun run = finish(s.pid, s.site.root());
    s.pid = -1;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("pavimero serve: stopped\n"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(build))) << "the build outlived the server";
    EXPECT_TRUE(portIsFree(s.port));
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

// Whether the process `pid` runs: neither gone nor a zombie.
bool running(pid_t pid) {
  std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  std::size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// A server killed outright takes its build with it, even a stopped one that
// would sleep for ten minutes; and a server told to stop while a real build
// runs ends it at once, the build leaving no temporary name behind.
TEST(Serve, ABuildEndsWithTheServerEvenWhenTheServerIsKilled) {
  ScriptServed s("echo $$ > child-pid\nexec sleep 600\n");
  ASSERT_GT(s.port, 0) << s.log();
  ASSERT_TRUE(waitFor([&] { return s.buildPid() > 0; }, std::chrono::seconds(20))) << s.log();
  pid_t build = s.buildPid();
  ASSERT_EQ(kill(build, SIGSTOP), 0);
  ASSERT_EQ(kill(s.pid, SIGKILL), 0);
  SiteRun killed = finish(s.pid, s.site.root());
  s.pid = -1;
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_TRUE(waitFor([&] { return !running(build); }, std::chrono::seconds(1)))
      << "the build outlived its server";
  waitpid(build, nullptr, WNOHANG);  // an orphan comes back to this process

  Served big;
  ASSERT_GT(big.port, 0) << big.log();
  std::string entries = "[";
  for (int i = 0; i < 20000; ++i) {
    entries += std::string(i == 0 ? "" : ",") + "{\"pageName\": \"p" + std::to_string(i) +
               "\", \"title\": \"Post " + std::to_string(i) + "\", \"body\": \"" +
               std::string(400, 'x') + "\"}";
  }
  big.site.put("webInput/posts.json", entries + "]");
  fs::path output = big.site.site() / "webOutput";
  ASSERT_TRUE(waitFor([&] { return fs::exists(output / "p10.html"); }, std::chrono::seconds(30)))
      << big.log();
  auto sent = Clock::now();
  EXPECT_EQ(big.stop(), 0);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  std::cout << "[ measure ] from SIGINT to the server's exit, a build running: " << took.count()
            << " ms" << (fs::exists(output / "p19999.html") ? " (the build had ended)" : "")
            << "\n";
  for (const auto& entry : fs::recursive_directory_iterator(output)) {
    EXPECT_EQ(entry.path().filename().string().find(".pavimero-"), std::string::npos)
        << entry.path();
  }
}

// A build that cannot start is tried again a second later, without another
// change, and the reason is said once.
TEST(Serve, StartsAgainABuildThatCouldNotStart) {
  ScriptServed s("");
  ASSERT_GT(s.port, 0) << s.log();
  ASSERT_TRUE(waitFor([&] { return s.log().find("cannot start the build") != std::string::npos; },
                      std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(lines(s.log(), "pavimero serve: cannot start the build: exec " + s.builder().string() +
                               ": No such file or directory"),
            1u)
      << s.log();
  s.putScript("echo built by the script\n");
  EXPECT_TRUE(waitFor([&] { return s.log().find("pavimero serve: built") != std::string::npos; },
                      std::chrono::seconds(10)))
      << s.log();
  EXPECT_NE(s.log().find("built by the script"), std::string::npos);
}

// A headless Chromium with a DevTools port, through which tabs are opened.
class Browser {
 public:
  Browser() {
    std::vector<std::string> argv = headlessChromium(profile_.root() / "profile");
    if (argv.empty()) return;
    program_ = argv[0];
    argv.emplace_back("--remote-debugging-port=0");
    argv.emplace_back("about:blank");
    // The browser is a tool of the test, not code under test: it runs as
    // the test does.
    pid_ = startIn(profile_.site(), argv, profile_.root(),
                   {.fileSizeLimit = 0, .env = {}, .confined = false});
    waitFor(
        [&] {
          std::string active = readAll(profile_.root() / "profile/DevToolsActivePort");
          if (active.find('\n') == std::string::npos) return false;
          devtools_ = std::stoi(active);
          return true;
        },
        std::chrono::seconds(30));
  }
  ~Browser() {
    if (pid_ > 0) endProcessGroup(pid_);
  }
  bool available() const { return !program_.empty(); }
  int devtools() const { return devtools_; }
  bool open(const std::string& url) {
    return parsed(
               converse(devtools_, "PUT /json/new?" + url +
                                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
               .status == 200;
  }

 private:
  std::string program_;
  ScratchSite profile_;
  pid_t pid_ = -1;
  int devtools_ = 0;
};

TEST(Serve, ThirtyTabsOfOneBrowserAllLoadAndEachUpdatesOnceAfterOneSave) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  std::string base = "http://127.0.0.1:" + std::to_string(s.port);
  constexpr int tabs = 30;
  for (int i = 0; i < tabs; ++i) {
    s.site.put("webOutput/tabs/" + std::to_string(i) + ".html",
               "<!DOCTYPE html><title>" + std::to_string(i) + "</title><body><p>tab</p></body>");
    ASSERT_TRUE(browser.open(base + "/tabs/" + std::to_string(i) + ".html"));
  }
  auto everyTab = [&](std::size_t times) {
    std::string log = s.log();
    for (int i = 0; i < tabs; ++i) {
      if (lines(log, "200 GET /tabs/" + std::to_string(i) + ".html") < times) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return everyTab(1); }, std::chrono::seconds(60))) << s.log();
  // Every tab has joined the one shared stream before the save.
  ASSERT_TRUE(
      waitFor([&] { return s.log().find("200 GET /__pavimero/events\n") != std::string::npos; },
              std::chrono::seconds(30)));
  for (int i = 0; i < tabs; ++i) {
    s.site.put("webOutput/tabs/" + std::to_string(i) + ".html",
               "<!DOCTYPE html><title>" + std::to_string(i) + "</title><body><p>new</p></body>");
  }
  auto saved = Clock::now();
  s.retitle("Reloaded");
  EXPECT_TRUE(waitFor([&] { return everyTab(2); }, std::chrono::seconds(60))) << s.log();
  auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count();
  EXPECT_EQ(lines(s.log(), "200 GET /__pavimero/events"), 1u) << "one stream for the whole browser";
  // Each tab is told of the build once, however many answer meanwhile: one
  // request for its new page.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(everyTab(3)) << s.log();
  std::size_t asked = 0;
  for (int i = 0; i < tabs; ++i)
    asked += lines(s.log(), "200 GET /tabs/" + std::to_string(i) + ".html");
  EXPECT_EQ(asked, 2u * tabs) << s.log();
  std::cout << "[ measure ] from the save to the reload of all " << tabs << " tabs: " << delay
            << " ms\n";
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, ATabOnAPageThatDoesNotExistYetReloadsWhenABuildMakesIt) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(s.port) + "/later.html"));
  ASSERT_TRUE(waitFor([&] { return s.log().find("404 GET /later.html\n") != std::string::npos; },
                      std::chrono::seconds(60)))
      << s.log();
  ASSERT_TRUE(
      waitFor([&] { return s.log().find("200 GET /__pavimero/events\n") != std::string::npos; },
              std::chrono::seconds(30)));
  s.site.put("webOutput/later.html", "<p>here now</p>");
  s.retitle("Later");
  EXPECT_TRUE(
      waitFor([&] { return lines(s.log(), "200 GET /later.html") > 0; }, std::chrono::seconds(60)))
      << s.log();
  EXPECT_EQ(s.stop(), 0);
}

// The script runs wherever the page puts it: after a </body> in a comment
// or in a template, under a Content-Security-Policy that allows only the
// page's own scripts, in a frameset page, before <plaintext>, in XHTML, one
// whose root has a prefix too; each tab asks for its page again after a
// build that changed it. A page in iso-8859-1 is read in it.
TEST(Serve, EveryKindOfPageGetsAScriptThatRunsAndUpdatesIt) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  const std::pair<std::string, std::string> pages[] = {
      {"comment.html", "<!DOCTYPE html><title>c</title><p>x</p></body>\n<!-- old </body> -->\n"},
      {"csp.html",
       "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"script-src "
       "'self'\"><title>s</title><p>x</p></body>"},
      {"frames.html",
       "<!DOCTYPE html><html><head><title>x</title></head><frameset cols=\"50%,50%\"><frame "
       "src=\"style.css\"><frame src=\"style.css\"></frameset></html>"},
      {"page.xhtml",
       "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</"
       "title></head><body><p>x</p></body></html>"},
      {"prefixed.xhtml",
       "<?xml version=\"1.0\"?>\n<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:head><h:title>"
       "x</h:title></h:head><h:body><h:p>x</h:p></h:body></h:html>\n"},
      {"template.html", "<!DOCTYPE html><title>t</title><p>x</p><template></body></template>"},
      {"plaintext.html", "<!DOCTYPE html><title>p</title><p>x</p><plaintext>text</body>"},
      {"latin1.html",
       "<!DOCTYPE html><meta charset=\"iso-8859-1\"><title>l</title><p>x</p><p>caf\xe9</p>"},
  };
  auto asked = [&](const std::string& name) {
    return lines(s.log(), "200 GET /" + name) + lines(s.log(), "304 GET /" + name);
  };
  for (const auto& [name, bytes] : pages) {
    s.site.put("webOutput/" + name, bytes);
    ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(s.port) + "/" + name));
    ASSERT_TRUE(waitFor([&] { return asked(name) == 1; }, std::chrono::seconds(60))) << s.log();
  }
  ASSERT_TRUE(waitFor([&] { return lines(s.log(), "200 GET /__pavimero/events") >= 1; },
                      std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // every tab has joined the stream
  DevToolsTab latin1(browser.devtools(),
                     "http://127.0.0.1:" + std::to_string(s.port) + "/latin1.html");
  EXPECT_TRUE(waitFor(
      [&] {
        return latin1.evaluate("document.querySelectorAll('p')[1].textContent") == "caf\xc3\xa9";
      },
      std::chrono::seconds(30)));
  for (const auto& [name, bytes] : pages) {
    s.site.put("webOutput/" + name, std::regex_replace(bytes, std::regex(">x<"), ">y<"));
  }
  s.retitle("Later");
  for (const auto& [name, bytes] : pages) {
    EXPECT_TRUE(waitFor([&] { return asked(name) >= 2; }, std::chrono::seconds(30))) << name << "\n"
                                                                                     << s.log();
  }
  EXPECT_EQ(s.stop(), 0);
}

// What a tab shows, to compare an updated tab with a fresh one: the tree,
// shadow roots included, the mode, the doctype, and some computed styles.
constexpr const char* shownExpression = R"js(JSON.stringify({
  html: document.documentElement.outerHTML,
  outside: Array.from(document.childNodes).map(function (n) {
    return n === document.documentElement ? "html" : n.nodeName + " " + n.nodeValue;
  }),
  mode: document.compatMode,
  doctype: document.doctype ? document.doctype.name : null,
  shadows: Array.from(document.querySelectorAll("*")).filter(function (e) {
    return e.shadowRoot;
  }).map(function (e) { return e.shadowRoot.innerHTML; }),
  styles: ["html", "body", "p", "td"].map(function (s) {
    var e = document.querySelector(s);
    if (!e) return null;
    var c = getComputedStyle(e);
    return [c.color, c.backgroundColor, c.display, c.fontSize, c.margin].join(" ");
  })
}))js";

// After each change of a page below, the open tab, updated in place or
// reloaded, shows what a fresh tab on the same address shows.
TEST(Serve, AnUpdatedTabShowsWhatAFreshLoadShows) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  const std::string head =
      "<head><title>t</title><style>.dark p{color:rgb(1,2,3)} td{font-size:20px}</style></head>";
  auto page = [&](const std::string& doctype, const std::string& html, const std::string& body) {
    return doctype + "<html" + html + ">" + head + body + "</html>";
  };
  const std::string table = "<table><tr><td>x</td></tr></table>";
  struct Change {
    std::string name;
    std::string before;
    std::string after;
  };
  const Change changes[] = {
      {"attributes of html", page("<!DOCTYPE html>", " lang=\"en\"", "<body><p>x</p></body>"),
       page("<!DOCTYPE html>", " class=\"dark\" lang=\"fr\"", "<body><p>x</p></body>")},
      {"attributes of body", page("<!DOCTYPE html>", "", "<body class=\"a\"><p>x</p></body>"),
       page("<!DOCTYPE html>", "", "<body data-x=\"1\" class=\"b\"><p>x</p></body>")},
      {"a doctype that appears", page("", "", "<body>" + table + "</body>"),
       page("<!DOCTYPE html>", "", "<body>" + table + "</body>")},
      {"a doctype that goes", page("<!DOCTYPE html>", "", "<body>" + table + "</body>"),
       page("", "", "<body>" + table + "</body>")},
      {"a title", page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>y</p></body>"),
                          std::regex("<title>t"), "<title>u")},
      {"a shadow root", page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
       page("<!DOCTYPE html>", "",
            "<body><div><template shadowrootmode=\"open\"><p>in the "
            "shadow</p></template></div><p>x</p></body>")},
      {"noscript", page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
       page("<!DOCTYPE html>", "", "<body><noscript><p>no scripts</p></noscript><p>y</p></body>")},
      {"a template", page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
       page("<!DOCTYPE html>", "", "<body><template><p>t</p></template><p>y</p></body>")},
      {"white space in a title", page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>y</p></body>"),
                          std::regex("<title>t"), "<title>\n  a   b\t")},
      {"no title",
       "<!DOCTYPE html><html><head><style>p{color:red}</style></head><body><p>x</p></body></html>",
       "<!DOCTYPE html><html><head><style>p{color:red}</style></head><body><p>y</p></body></html>"},
      {"attributes of head",
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
                          std::regex("<head>"), "<head lang=\"en\">"),
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>y</p></body>"),
                          std::regex("<head>"), "<head data-x=\"1\" class=\"h\">")},
      {"comments outside html",
       "<!-- a -->" + page("<!DOCTYPE html>", "", "<body><p>x</p></body>") + "<!-- b -->",
       "<!-- c -->" + page("<!DOCTYPE html>", "", "<body><p>y</p></body>") +
           "\n<!-- d --><!-- e -->"},
      {"comments between head and body",
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>x</p></body>"),
                          std::regex("</head>"), "</head><!-- between -->"),
       std::regex_replace(page("<!DOCTYPE html>", "", "<body><p>y</p></body><!-- last -->"),
                          std::regex("</head>"), "</head>\n<!-- other -->\n")},
  };
  int builds = 0;
  auto loaded = [](DevToolsTab& tab) {
    return waitFor([&] { return tab.evaluate("document.readyState") == "complete"; },
                   std::chrono::seconds(30));
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    const Change& change = changes[i];
    SCOPED_TRACE(change.name);
    std::string name = "change-" + std::to_string(i) + ".html";
    std::string url = "http://127.0.0.1:" + std::to_string(s.port) + "/" + name;
    s.site.put("webOutput/" + name, change.before);
    DevToolsTab open(browser.devtools(), url);
    ASSERT_TRUE(open.opened());
    ASSERT_TRUE(loaded(open));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has joined the stream
    std::string before;
    ASSERT_TRUE(waitFor(
        [&] {
          before = open.evaluate(shownExpression);
          return !before.empty();
        },
        std::chrono::seconds(30)));

    s.site.put("webOutput/" + name, change.after);
    s.retitle("Fast " + std::to_string(++builds));
    EXPECT_TRUE(
        waitFor([&] { return open.evaluate(shownExpression) != before; }, std::chrono::seconds(30)))
        << s.log();
    ASSERT_TRUE(loaded(open));

    // Both read again until they agree, for a while: a save may give a
    // build that stops on the half-written file before the good one, and a
    // tab may be between two pages when asked. A difference that stays fails.
    DevToolsTab fresh(browser.devtools(), url);
    ASSERT_TRUE(fresh.opened());
    ASSERT_TRUE(loaded(fresh));
    std::string updated;
    std::string fromFresh;
    EXPECT_TRUE(waitFor(
        [&] {
          updated = open.evaluate(shownExpression);
          fromFresh = fresh.evaluate(shownExpression);
          return !updated.empty() && updated == fromFresh;
        },
        std::chrono::seconds(10)))
        << "updated: " << updated << "\nfresh:   " << fromFresh;
  }
  EXPECT_EQ(s.stop(), 0);
}

// The overlay of a stopped build closes with its button and with Escape, and
// comes back at the next stop.
TEST(Serve, TheOverlayClosesWithItsButtonOrEscapeAndComesBackAtTheNextStop) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  DevToolsTab tab(browser.devtools(), "http://127.0.0.1:" + std::to_string(s.port) + "/");
  ASSERT_TRUE(tab.opened());
  ASSERT_TRUE(waitFor([&] { return tab.evaluate("document.readyState") == "complete"; },
                      std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has joined the stream
  auto shown = [&] {
    return tab.evaluate("String(!!document.getElementById('pavimero-overlay'))") == "true";
  };
  const char* closings[] = {
      "String(document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: "
      "true})))",
      "String(document.querySelector('#pavimero-overlay button').click())"};
  for (std::size_t i = 0; i < std::size(closings); ++i) {
    s.site.put("webInput/cards.json", "[{\"title\": " + std::string(i + 1, ' '));
    ASSERT_TRUE(waitFor(shown, std::chrono::seconds(30))) << s.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // every build of the save
    EXPECT_NE(tab.evaluate("document.getElementById('pavimero-overlay').textContent")
                  .find("panic: ./webInput/cards.json:1:"),
              std::string::npos);
    tab.evaluate(closings[i]);
    EXPECT_FALSE(shown()) << closings[i];
  }
  EXPECT_EQ(s.stop(), 0);
}

// A change of stylesheets alone renews the page's own sheets, those they
// import and those a <style> imports, each asked for once, and leaves
// another origin's alone; the page keeps the addresses it wrote, and shows
// what a fresh load of it shows.
TEST(Serve, AStylesSwapFollowsImportsAndLeavesOtherOriginsAlone) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  std::string port = std::to_string(s.port);
  s.site.put("webOutput/styles.html",
             "<!DOCTYPE html><html><head><title>s</title><link rel=\"stylesheet\" "
             "href=\"main.css\"><link rel=\"stylesheet\" href=\"http://localhost:" +
                 port +
                 "/cdn.css\"><style>@import \"other.css\";</style></head><body><p>p</p><h1>h</"
                 "h1><h2>h</h2><h3>h</h3></body></html>");
  s.site.put("webOutput/main.css", "@import \"inner.css\";\nh3 { color: rgb(6, 6, 6) }\n");
  s.site.put("webOutput/inner.css", "p { color: rgb(1, 1, 1) }\n");
  s.site.put("webOutput/other.css", "h1 { color: rgb(2, 2, 2) }\n");
  s.site.put("webOutput/cdn.css", "h2 { color: rgb(3, 3, 3) }\n");
  // A build that takes them in, so that the next changes only styles.
  s.restyle("p{}\n");
  ASSERT_TRUE(waitFor([&] { return timesIn(s.log(), "pavimero serve: built; ") == 2; },
                      std::chrono::seconds(30)))
      << s.log();
  std::string url = "http://127.0.0.1:" + port + "/styles.html";
  DevToolsTab tab(browser.devtools(), url);
  ASSERT_TRUE(tab.opened());
  const std::string shown =
      "JSON.stringify([document.documentElement.outerHTML.replace(/page=[0-9]+/, ''), ['p', 'h1', "
      "'h2', 'h3'].map(function (s) { return getComputedStyle(document.querySelector(s)).color; "
      "}).join(' / ')])";
  auto colors = [&](DevToolsTab& in) {
    return in.evaluate(
        "['p', 'h1', 'h2', 'h3'].map(function (s) { return "
        "getComputedStyle(document.querySelector(s)).color; }).join(' / ')");
  };
  ASSERT_TRUE(waitFor(
      [&] { return colors(tab) == "rgb(1, 1, 1) / rgb(2, 2, 2) / rgb(3, 3, 3) / rgb(6, 6, 6)"; },
      std::chrono::seconds(30)))
      << colors(tab);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has joined the stream

  struct Save {
    std::string inner;  // what inner.css, other.css and main.css's own rule become
    std::string other;
    std::string main;
    std::string shows;
  };
  const Save saves[] = {
      {"p { color: rgb(4, 4, 4) }\n", "h1 { color: rgb(5, 5, 5) }\n",
       "h3 { color: rgb(7, 7, 7) }\n", "rgb(4, 4, 4) / rgb(5, 5, 5) / rgb(3, 3, 3) / rgb(7, 7, 7)"},
      {"p { color: rgb(8, 8, 8) }\n", "", "",
       "rgb(8, 8, 8) / rgb(5, 5, 5) / rgb(3, 3, 3) / rgb(7, 7, 7)"},
      {"", "", "h3 { color: rgb(9, 9, 9) }\n",
       "rgb(8, 8, 8) / rgb(5, 5, 5) / rgb(3, 3, 3) / rgb(9, 9, 9)"},
  };
  int builds = 0;
  for (const Save& save : saves) {
    SCOPED_TRACE(save.shows);
    std::size_t from = s.log().size();
    if (!save.inner.empty()) s.site.put("webOutput/inner.css", save.inner);
    if (!save.other.empty()) s.site.put("webOutput/other.css", save.other);
    if (!save.main.empty())
      s.site.put("webOutput/main.css", "@import \"inner.css\";\n" + save.main);
    s.restyle("h" + std::to_string(++builds) + "{}\n");
    EXPECT_TRUE(waitFor([&] { return colors(tab) == save.shows; }, std::chrono::seconds(30)))
        << colors(tab) << "\n"
        << s.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string log = s.log();
    EXPECT_LE(timesIn(log, "GET /inner.css", from), 3u) << log.substr(from, 2000);
    EXPECT_LE(timesIn(log, "GET /main.css", from), 3u) << log.substr(from, 2000);
    EXPECT_EQ(timesIn(log, "GET /cdn.css", from), 0u) << log.substr(from, 2000);
    EXPECT_EQ(timesIn(log, "GET /styles.html", from), 0u) << log.substr(from, 2000);
    DevToolsTab fresh(browser.devtools(), url);
    ASSERT_TRUE(fresh.opened());
    ASSERT_TRUE(waitFor([&] { return colors(fresh) == save.shows; }, std::chrono::seconds(30)));
    EXPECT_EQ(tab.evaluate(shown), fresh.evaluate(shown));
  }
  EXPECT_EQ(s.stop(), 0);
}

// A tab is touched only when its page, or a file its page uses, changed:
// another page, a file no page uses (a feed), leave it as it is, its typed
// text and open <details> too; its stylesheets alone renew in place, even
// for a page with a script of its own; a tab opened meanwhile touches no
// other; its page swaps in place, unless it has a script of its own; an
// image it shows reloads it.
TEST(Serve, ATabIsTouchedOnlyWhenItsPageOrAFileItUsesChanged) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  auto page = [](const std::string& text, const std::string& more) {
    return "<!DOCTYPE html><html><head><title>t</title><link rel=\"stylesheet\" "
           "href=\"shared.css\"></head><body><p>" +
           text + "</p><input><details><summary>s</summary>d</details>" + more + "</body></html>";
  };
  s.site.put("webOutput/scripted.html",
             page("one", "<img src=\"pic.svg\"><script src=\"own.js\"></script>"));
  s.site.put("webOutput/plain.html", page("two", ""));
  s.site.put("webOutput/own.js", "document.title = 'scripted';\n");
  s.site.put("webOutput/shared.css", "p { color: rgb(1, 1, 1) }\n");
  s.site.put("webOutput/pic.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>");
  s.site.put("webOutput/feed.xml", "<feed>1</feed>");
  // A build that takes them in.
  s.restyle("p{}\n");
  ASSERT_TRUE(waitFor([&] { return timesIn(s.log(), "pavimero serve: built; ") == 2; },
                      std::chrono::seconds(30)))
      << s.log();
  std::string base = "http://127.0.0.1:" + std::to_string(s.port) + "/";
  DevToolsTab scripted(browser.devtools(), base + "scripted.html");
  DevToolsTab plain(browser.devtools(), base + "plain.html");
  ASSERT_TRUE(scripted.opened() && plain.opened());
  // What a tab holds that a swap or a reload would lose, and what it shows.
  const std::string held =
      "(function () { window.kept = 'kept'; document.querySelector('input').value = 'typed'; "
      "document.querySelector('details').open = true; return 'held'; })()";
  const std::string state =
      "[window.kept, document.querySelector('input').value, "
      "document.querySelector('details').open, "
      "document.querySelector('p').textContent, "
      "getComputedStyle(document.querySelector('p')).color, "
      "document.querySelector('img') ? document.querySelector('img').naturalWidth : ''].join(' / "
      "')";
  for (DevToolsTab* tab : {&scripted, &plain}) {
    ASSERT_TRUE(waitFor([&] { return tab->evaluate("document.readyState") == "complete"; },
                        std::chrono::seconds(30)));
    ASSERT_EQ(tab->evaluate(held), "held");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // both have joined the stream
  // Saves, builds (the starter's own stylesheet, which neither page uses,
  // changes too), and waits for the build to end and the tabs to settle.
  int saves = 0;
  auto build = [&](const std::function<void()>& save) {
    std::size_t from = s.log().size();
    save();
    s.restyle("/* " + std::to_string(++saves) + " */\n");
    EXPECT_TRUE(waitFor([&] { return timesIn(s.log(), "pavimero serve: built; ", from) > 0; },
                        std::chrono::seconds(30)))
        << s.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return from;
  };
  // The test writes the output itself, so the server logs its files as left
  // over from an earlier build.
  auto asked = [&](std::size_t from, const std::string& name) {
    return timesIn(s.log(), "GET /" + name + " (left over from an earlier build)\n", from);
  };
  const std::string untouched = "kept / typed / true / ";

  std::size_t from = build([&] {
    s.site.put("webOutput/feed.xml", "<feed>2</feed>");
    s.retitle("Another page");
  });
  EXPECT_NE(s.log().find("pavimero serve: built; 3 files changed", from), std::string::npos)
      << s.log().substr(from);
  EXPECT_EQ(scripted.evaluate(state), untouched + "one / rgb(1, 1, 1) / 10");
  EXPECT_EQ(plain.evaluate(state), untouched + "two / rgb(1, 1, 1) / ");
  EXPECT_EQ(asked(from, "scripted.html") + asked(from, "plain.html"), 0u) << s.log().substr(from);

  from = build([&] { s.site.put("webOutput/shared.css", "p { color: rgb(2, 2, 2) }\n"); });
  EXPECT_TRUE(
      waitFor([&] { return scripted.evaluate(state) == untouched + "one / rgb(2, 2, 2) / 10"; },
              std::chrono::seconds(10)))
      << scripted.evaluate(state);
  EXPECT_TRUE(waitFor([&] { return plain.evaluate(state) == untouched + "two / rgb(2, 2, 2) / "; },
                      std::chrono::seconds(10)))
      << plain.evaluate(state);
  EXPECT_EQ(asked(from, "scripted.html") + asked(from, "plain.html"), 0u) << s.log().substr(from);

  from = s.log().size();
  {
    DevToolsTab another(browser.devtools(), base + "index.html");
    ASSERT_TRUE(another.opened());
    ASSERT_TRUE(waitFor([&] { return another.evaluate("document.readyState") == "complete"; },
                        std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  EXPECT_EQ(asked(from, "scripted.html") + asked(from, "plain.html"), 0u) << s.log().substr(from);

  from = build([&] {
    s.site.put("webOutput/plain.html", page("three", ""));
    s.site.put("webOutput/scripted.html",
               page("four", "<img src=\"pic.svg\"><script src=\"own.js\"></script>"));
  });
  EXPECT_TRUE(
      waitFor([&] { return plain.evaluate(state) == "kept /  / false / three / rgb(2, 2, 2) / "; },
              std::chrono::seconds(10)))
      << plain.evaluate(state);
  EXPECT_TRUE(
      waitFor([&] { return scripted.evaluate(state) == " /  / false / four / rgb(2, 2, 2) / 10"; },
              std::chrono::seconds(10)))
      << scripted.evaluate(state);
  EXPECT_EQ(asked(from, "plain.html"), 1u) << s.log().substr(from);
  ASSERT_EQ(plain.evaluate(held), "held");
  ASSERT_EQ(scripted.evaluate(held), "held");

  from = build([&] {
    s.site.put("webOutput/pic.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"></svg>");
  });
  EXPECT_TRUE(
      waitFor([&] { return scripted.evaluate(state) == " /  / false / four / rgb(2, 2, 2) / 20"; },
              std::chrono::seconds(10)))
      << scripted.evaluate(state);
  EXPECT_EQ(plain.evaluate(state), untouched + "three / rgb(2, 2, 2) / ");
  EXPECT_EQ(asked(from, "plain.html"), 0u) << s.log().substr(from);
  EXPECT_EQ(s.stop(), 0);
}

// After a build that changed a page and its stylesheet together, or only an
// image, the open tab shows the new text, styles and image.
TEST(Serve, ATabShowsNewStylesAndImagesChangedWithOrWithoutItsPage) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  auto svg = [](int width) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"10\"></svg>";
  };
  s.site.put("webOutput/burst.html",
             "<!DOCTYPE html><html><head><title>b</title><link rel=\"stylesheet\" "
             "href=\"burst.css\"></head><body><p>old</p><img src=\"pic.svg\"></body></html>");
  s.site.put("webOutput/burst.css", "p { color: rgb(1, 1, 1) }\n");
  s.site.put("webOutput/pic.svg", svg(10));
  // A build that takes them in, so that each change below is one build's.
  s.restyle("p{}\n");
  ASSERT_TRUE(waitFor([&] { return timesIn(s.log(), "pavimero serve: built; ") == 2; },
                      std::chrono::seconds(30)))
      << s.log();
  DevToolsTab tab(browser.devtools(), "http://127.0.0.1:" + std::to_string(s.port) + "/burst.html");
  ASSERT_TRUE(tab.opened());
  auto shown = [&] {
    return tab.evaluate(
        "document.querySelector('p').textContent + ' / ' + "
        "getComputedStyle(document.querySelector('p')).color + ' / ' + "
        "document.querySelector('img').naturalWidth");
  };
  ASSERT_TRUE(
      waitFor([&] { return shown() == "old / rgb(1, 1, 1) / 10"; }, std::chrono::seconds(30)))
      << shown();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has joined the stream

  s.site.put("webOutput/burst.html",
             std::regex_replace(readAll(s.site.site() / "webOutput/burst.html"), std::regex("old"),
                                "new"));
  s.site.put("webOutput/burst.css", "p { color: rgb(2, 2, 2) }\n");
  s.restyle("h1{}\n");
  EXPECT_TRUE(
      waitFor([&] { return shown() == "new / rgb(2, 2, 2) / 10"; }, std::chrono::seconds(30)))
      << shown() << "\n"
      << s.log();

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Only images change: the site's own, copied as it is, and this one.
  s.site.put("webOutput/pic.svg", svg(20));
  s.site.put("webInput/img/dot.svg", readAll(s.site.site() / "webInput/img/dot.svg") + "\n");
  EXPECT_TRUE(
      waitFor([&] { return shown() == "new / rgb(2, 2, 2) / 20"; }, std::chrono::seconds(30)))
      << shown() << "\n"
      << s.log();
  EXPECT_EQ(s.stop(), 0);
}

// A tab opened while the first build runs shows that it does, then the page
// once it has ended.
TEST(Serve, ATabOpenedDuringTheFirstBuildShowsThePageWhenItEnds) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  ScriptServed s("sleep 2\nexec " + pavimeroCommand().back() + " \"$@\"\n");
  ASSERT_GT(s.port, 0) << s.log();
  DevToolsTab tab(browser.devtools(), "http://127.0.0.1:" + std::to_string(s.port) + "/");
  ASSERT_TRUE(tab.opened());
  auto title = [&] { return tab.evaluate("document.title"); };
  EXPECT_TRUE(waitFor([&] { return title() == "Building the site"; }, std::chrono::seconds(10)))
      << title();
  EXPECT_TRUE(waitFor([&] { return title() == "Starter"; }, std::chrono::seconds(30)))
      << title() << "\n"
      << s.log();
}

// A restarted server counts its builds from 1 again: a tab that reconnects
// to it finds another server run and reloads. What the last run said of a
// stopped build no tab shows once that run has gone, a tab opened after the
// restart included.
TEST(Serve, ATabReloadsWhenItReconnectsToARestartedServer) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  auto first = std::make_unique<Served>();
  int port = first->port;
  ASSERT_GT(port, 0) << first->log();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  DevToolsTab before(browser.devtools(), url);
  ASSERT_TRUE(before.opened());
  ASSERT_TRUE(waitFor(
      [&] { return first->log().find("200 GET /__pavimero/events\n") != std::string::npos; },
      std::chrono::seconds(60)))
      << first->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has joined the stream
  auto overlaid = [](DevToolsTab& tab) {
    return tab.evaluate("String(!!document.getElementById('pavimero-overlay'))");
  };
  first->site.put("webInput/cards.json", "[{\"title\": ");
  ASSERT_TRUE(waitFor([&] { return overlaid(before) == "true"; }, std::chrono::seconds(30)))
      << first->log();
  EXPECT_EQ(first->stop(), 0);
  first.reset();
  Served second(port);
  ASSERT_EQ(second.port, port) << second.log();
  DevToolsTab after(browser.devtools(), url);
  ASSERT_TRUE(after.opened());
  // Until the stream is back and has spoken, and after.
  bool everShown = false;
  for (auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until;) {
    everShown = everShown || overlaid(after) == "true";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(everShown) << "the last run's stop shown in a tab opened after it";
  EXPECT_EQ(overlaid(before), "false");
  // The tab from before asked for its page once; the tab opened after it, never again.
  EXPECT_EQ(lines(second.log(), "200 GET /index.html") + lines(second.log(), "304 GET /index.html"),
            2u)
      << second.log();
  EXPECT_EQ(second.stop(), 0);
}

// The blog example's post with code, as a reader's browser shows it: each
// link of its contents leads to its heading and scrolls it to the top, and
// its highlighted code shows in colours of its own.
TEST(Serve, TheBlogsContentsScrollToTheirHeadingsAndItsCodeIsColoured) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s(0, "blog");
  ASSERT_GT(s.port, 0) << s.log();
  DevToolsTab tab(browser.devtools(),
                  "http://127.0.0.1:" + std::to_string(s.port) + "/posts/code-in-a-post/");
  ASSERT_TRUE(tab.opened());
  ASSERT_TRUE(waitFor([&] { return tab.evaluate("document.readyState") == "complete"; },
                      std::chrono::seconds(30)));
  ASSERT_TRUE(waitFor(
      [&] { return tab.evaluate("String(document.querySelectorAll('nav.toc a').length)") == "4"; },
      std::chrono::seconds(10)))
      << s.log();
  for (int k = 0; k < 4; ++k) {
    std::string link = "document.querySelectorAll('nav.toc a')[" + std::to_string(k) + "]";
    std::string target = "document.getElementById(decodeURIComponent(" + link + ".hash.slice(1)))";
    EXPECT_EQ(tab.evaluate("String(" + target + " !== null && /^H[23]$/.test(" + target +
                           ".tagName) && " + target + ".textContent === " + link + ".textContent)"),
              "true")
        << k;
    // Room below the last heading, so that each can come to the top; given
    // again with each click, since the preview may have reloaded the page.
    EXPECT_EQ(tab.evaluate("document.body.style.paddingBottom = '4000px', window.scrollTo(0, 0), " +
                           link + ".click(), document.body.style.paddingBottom"),
              "4000px")
        << k;
    EXPECT_TRUE(waitFor(
        [&] {
          return tab.evaluate("String(Math.round(" + target + ".getBoundingClientRect().top))") ==
                 "0";
        },
        std::chrono::seconds(10)))
        << k << ": " << tab.evaluate("String(" + target + ".getBoundingClientRect().top)");
  }
  // A keyword's colour is not the code's own.
  std::string colours = tab.evaluate(
      "(() => { const k = document.querySelector('pre code.language-cpp span.hl-keyword, "
      "pre code.language-cpp span.hl-controlflow'); const c = k.closest('code'); "
      "return getComputedStyle(k).color + ' ' + getComputedStyle(c).color; })()");
  std::size_t space = colours.find(") ");
  ASSERT_NE(space, std::string::npos) << colours;
  EXPECT_NE(colours.substr(0, space + 1), colours.substr(space + 2)) << colours;
  EXPECT_EQ(s.stop(), 0);
}

// A tab of `browser` on `path` of the served site, once it has loaded.
std::unique_ptr<DevToolsTab> loadedTab(const Browser& browser, const Served& s,
                                       const std::string& path) {
  auto tab = std::make_unique<DevToolsTab>(browser.devtools(),
                                           "http://127.0.0.1:" + std::to_string(s.port) + path);
  EXPECT_TRUE(tab->opened()) << path;
  // A new tab is about:blank, complete, before it loads the page.
  EXPECT_TRUE(waitFor(
      [&] {
        return tab->evaluate("location.pathname + ' ' + document.readyState") == path + " complete";
      },
      std::chrono::seconds(30)))
      << path;
  return tab;
}

// The hrefs of the elements `selector` finds, as a JSON array.
std::string hrefsOf(DevToolsTab& tab, const std::string& selector) {
  return tab.evaluate("JSON.stringify([...document.querySelectorAll('" + selector +
                      "')].map(a => a.getAttribute('href')))");
}

// The starter blog of init, built strictly and read as a reader's browser
// shows it: each page of the navigation marks its own link and no other, a
// post marks none; a tag's page lists that tag's posts, newest first; the
// second page of the archive links to the first and the third, and its
// link leads there.
TEST(Serve, TheStarterBlogMarksTheCurrentPageListsATagsPostsAndLinksItsArchivePages) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s(0, "starter", {"--strict"});
  ASSERT_GT(s.port, 0) << s.log();
  ASSERT_NE(s.log().find(", 0 warnings"), std::string::npos) << s.log();
  const std::pair<std::string, std::string> marked[] = {
      {"/", "[\"/\"]"},           {"/blog/", "[\"/blog/\"]"},
      {"/tags/", "[\"/tags/\"]"}, {"/about/", "[\"/about/\"]"},
      {"/blog/page/2/", "[]"},    {"/posts/conditions/", "[]"},
      {"/404.html", "[]"},
  };
  for (const auto& [path, links] : marked) {
    auto tab = loadedTab(browser, s, path);
    EXPECT_EQ(hrefsOf(*tab, "[aria-current=page]"), links) << path;
    EXPECT_EQ(tab->evaluate("String(document.querySelectorAll('header nav a').length)"), "4")
        << path;
  }

  auto tag = loadedTab(browser, s, "/tags/markdown/");
  EXPECT_EQ(hrefsOf(*tag, "main ol a"),
            "[\"/posts/headings-and-their-ids/\",\"/posts/footnotes/\","
            "\"/posts/code-that-is-coloured/\",\"/posts/markdown-in-posts/\"]");
  EXPECT_EQ(tag->evaluate("document.querySelector('h1').textContent"),
            "Posts tagged \u201cmarkdown\u201d");

  auto archive = loadedTab(browser, s, "/blog/page/2/");
  EXPECT_EQ(hrefsOf(*archive, "a[rel=prev]"), "[\"/blog/\"]");
  EXPECT_EQ(hrefsOf(*archive, "a[rel=next]"), "[\"/blog/page/3/\"]");
  EXPECT_EQ(archive->evaluate("String(document.querySelectorAll('main ol li').length)"), "10");
  EXPECT_EQ(archive->evaluate("document.querySelector('main ol a').getAttribute('href')"),
            "/posts/templates-and-includes/")
      << "page 2 begins with the eleventh newest post";
  archive->evaluate("document.querySelector('a[rel=next]').click(), ''");
  EXPECT_TRUE(waitFor(
      [&] {
        return archive->evaluate(
                   "location.pathname + ' ' + document.readyState + ' ' + "
                   "document.querySelector('nav.pages span').textContent") ==
               "/blog/page/3/ complete Page 3 of 3";
      },
      std::chrono::seconds(10)))
      << archive->evaluate("location.pathname");
  EXPECT_EQ(hrefsOf(*archive, "a[rel=next]"), "[]") << "the last page has no next";
  EXPECT_EQ(s.stop(), 0);
}

// The documentation site of init --docs, built strictly: each page, at any
// depth, marks its own link of the sidebar and no other, and its contents
// lead to its headings.
TEST(Serve, TheDocsStarterMarksTheCurrentPageInItsSidebarAndListsItsContents) {
  Browser browser;
  if (!browser.available()) GTEST_SKIP() << "no Chromium on this machine";
  Served s(0, "docs", {"--strict"});
  ASSERT_GT(s.port, 0) << s.log();
  ASSERT_NE(s.log().find(", 0 warnings"), std::string::npos) << s.log();
  for (const std::string path : {"/", "/start/install/", "/guide/the-sidebar/",
                                 "/guide/templates/includes/", "/guide/templates/conditions/"}) {
    auto tab = loadedTab(browser, s, path);
    EXPECT_EQ(hrefsOf(*tab, "nav.sidebar [aria-current=page]"), "[\"" + path + "\"]");
    EXPECT_EQ(hrefsOf(*tab, "main [aria-current]"), "[]") << path;
    EXPECT_EQ(tab->evaluate("String(document.querySelectorAll('nav.sidebar a').length)"), "7")
        << path;
    if (path == "/") continue;
    EXPECT_EQ(tab->evaluate("JSON.stringify([...document.querySelectorAll('nav.toc a')].every("
                            "a => { const h = document.getElementById(decodeURIComponent("
                            "a.hash.slice(1))); return h !== null && h.tagName === 'H2' && "
                            "h.textContent === a.textContent; }) && "
                            "document.querySelectorAll('nav.toc a').length >= 2)"),
              "true")
        << path;
  }
  EXPECT_EQ(s.stop(), 0);
}

}  // namespace

}  // namespace pavimero
