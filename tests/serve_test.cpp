// The preview server end to end: a real server on a free port, spoken to
// over a socket, and a real browser for the live reload.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "siteRunner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Response {
  int status = 0;
  std::string headers;
  std::string body;
};

// Sends `raw` as it stands and reads the answer until the server closes or
// `readFor` passes.
std::string exchange(int port, const std::string& raw,
                     std::chrono::milliseconds readFor = std::chrono::seconds(10)) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string all;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) < 0) {
    close(fd);
    return all;
  }
  timeval step{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  char buf[65536];
  auto until = Clock::now() + readFor;
  while (Clock::now() < until) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) all.append(buf, static_cast<std::size_t>(n));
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
      exchange(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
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

// A starter site served on a free port for as long as it lives.
class Served {
 public:
  Served() {
    std::vector<std::string> init = pavimeroCommand();
    init.emplace_back("init");
    EXPECT_EQ(runIn(site.site(), init, site.root()).status, 0);
    std::vector<std::string> serve = pavimeroCommand();
    serve.insert(serve.end(), {"serve", "--port", "0"});
    pid = startIn(site.site(), serve, site.root());
    std::smatch m;
    waitFor(
        [&] {
          std::string out = readAll(site.root() / "stdout");
          static const std::regex url("http://127\\.0\\.0\\.1:([0-9]+)/");
          if (!std::regex_search(out, m, url)) return false;
          port = std::stoi(m[1]);
          return true;
        },
        std::chrono::seconds(20));
  }
  ~Served() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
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
};

TEST(Serve, ServesPagesWithTheReloadScriptAndTheRightTypes) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  Response page = request(s.port, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos) << page.headers;
  std::size_t script = page.body.find("new EventSource(\"/__pavimero/events\")");
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(script, page.body.rfind("</body>"));
  EXPECT_EQ(readAll(s.site.site() / "webOutput/index.html").find("EventSource"), std::string::npos);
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
    EXPECT_EQ(r.body.find("EventSource"), std::string::npos) << path;
  }
  EXPECT_EQ(s.stop(), 0);
}

TEST(Serve, RefusesEveryPathOutsideTheOutputFolder) {
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  fs::create_directory_symlink(s.site.root(), s.site.site() / "webOutput/outside");
  s.site.put("secret.txt", "hidden bytes");
  for (std::string target :
       {"/../webInput/pavimeroConfig.json", "/%2e%2e/webInput/pavimeroConfig.json",
        "/img/%2E%2E/%2e%2e/webInput/posts.json", "/index.html%00.css", "/outside/site/secret.txt",
        "/nothing-here.html", "//etc/passwd"}) {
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
  std::string data = readAll(s.site.site() / "webInput/cards.json");
  auto saved = Clock::now();
  s.site.put("webInput/cards.json",
             std::regex_replace(data, std::regex("\"Fast\""), "\"Rebuilt\""));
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

TEST(Serve, ABrowserReloadsThePageByItselfAfterAChange) {
  std::string chromium;
  for (const char* candidate :
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"}) {
    if (fs::exists(candidate)) chromium = candidate;
  }
  if (chromium.empty()) GTEST_SKIP() << "no Chromium on this machine";
  Served s;
  ASSERT_GT(s.port, 0) << s.log();
  auto pageRequests = [&] {
    std::string log = s.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("200 GET /index.html\n"); at != std::string::npos;
         at = log.find("200 GET /index.html\n", at + 1)) {
      ++count;
    }
    return count;
  };
  ScratchSite profile;
  std::vector<std::string> browser = {chromium,
                                      "--headless",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + (profile.root() / "profile").string()};
  if (geteuid() == 0) browser.emplace_back("--no-sandbox");
  browser.push_back("http://127.0.0.1:" + std::to_string(s.port) + "/index.html");
  pid_t pid = startIn(profile.site(), browser, profile.root());
  bool opened = waitFor([&] { return pageRequests() >= 1; }, std::chrono::seconds(30));
  std::this_thread::sleep_for(
      std::chrono::milliseconds(500));  // lets the page open its event stream
  std::size_t before = pageRequests();
  std::string data = readAll(s.site.site() / "webInput/cards.json");
  auto saved = Clock::now();
  s.site.put("webInput/cards.json",
             std::regex_replace(data, std::regex("\"Fast\""), "\"Reloaded\""));
  bool reloaded =
      opened && waitFor([&] { return pageRequests() > before; }, std::chrono::seconds(30));
  auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(opened) << "the browser never asked for the page\n" << s.log();
  EXPECT_TRUE(reloaded) << s.log();
  EXPECT_NE(readAll(s.site.site() / "webOutput/index.html").find("Reloaded"), std::string::npos);
  std::cout << "[ measure ] from the save to the browser's reload: " << delay << " ms\n";
  EXPECT_EQ(s.stop(), 0);
}

}  // namespace
