#include "serveHttp.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "buildReport.h"
#include "htmlReader.h"
#include "nearNames.h"
#include "paths.h"
#include "serveScripts.h"
#include "text.h"

namespace pavimero {

namespace {

// The tag every page gets. The page names the good build it was served
// after and the server run that served it in the address of the script
// (put in per reply; see src/serveScripts/reload.js), which is served by the
// preview: a page's Content-Security-Policy that allows its own origin's
// scripts allows it, and the tag is well-formed XHTML too.
constexpr std::string_view scriptBefore =
    R"html(<script data-pavimero="" src="/__pavimero/reload.js?page=)html";
constexpr std::string_view scriptMiddle = "&amp;run=";
constexpr std::string_view scriptAfter = R"html("></script>
)html";
// In XHTML the tag names its namespace, which a page whose root has a prefix
// (<h:html xmlns:h=...>) gives no element without one.
constexpr std::string_view scriptAfterInXml =
    R"html(" xmlns="http://www.w3.org/1999/xhtml"></script>
)html";
constexpr int buildDigits = 12;  // fixed, so every page's script has one length

// The script of src/serveScripts/ named `name`.
std::string_view script(std::string_view name) {
  for (const ServeScript& file : serveScripts()) {
    if (file.path == name) return file.content;
  }
  return {};
}

constexpr std::string_view closingBody = "</body>";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void header(Reply& reply, std::string_view name, std::string_view value) {
  reply.headers.append(name);
  reply.headers += ": ";
  reply.headers.append(value);
  reply.headers += "\r\n";
}

// A short answer: one line saying why.
Reply plain(int status, std::string_view reason, bool close = false) {
  Reply reply;
  reply.status = status;
  reply.text = std::string(reason) + "\n";
  reply.close = close;
  header(reply, "Content-Type", "text/plain; charset=utf-8");
  header(reply, "Cache-Control", "no-store");
  return reply;
}

// A page, which gets the reload script.
bool isHtml(std::string_view type) {
  return type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml+xml", 0) == 0;
}

// The request's host name and port, split; false when it is not one.
bool splitHost(std::string_view host, std::string_view& name, std::string_view& port) {
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    port = host.substr(close + 1);
  } else {
    std::size_t colon = host.find(':');
    name = host.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  if (!port.empty()) {
    if (port[0] != ':') return false;
    port.remove_prefix(1);
  }
  return !name.empty();
}

bool ownName(std::string_view name, const ServePlace& place) {
  return equalIgnoringCase(name, "localhost") || name == "127.0.0.1" || name == "[::1]" ||
         name == place.boundHost;
}

bool hostAllowed(std::string_view host, const ServePlace& place) {
  std::string_view name;
  std::string_view port;
  if (!splitHost(host, name, port)) return false;
  if (!port.empty() && port != std::to_string(place.port)) return false;
  return ownName(name, place);
}

// Whether `origin` is the preview's own: http, this port, and the name the
// request was sent to (any of the loopback names when bound to loopback).
bool ownOrigin(std::string_view origin, std::string_view host, const ServePlace& place) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  std::string_view name;
  std::string_view port;
  if (!splitHost(origin.substr(scheme.size()), name, port)) return false;
  if ((port.empty() ? "80" : port) != std::to_string(place.port)) return false;
  if (place.loopback) return ownName(name, place);
  std::string_view hostName;
  std::string_view hostPort;
  return splitHost(host, hostName, hostPort) && equalIgnoringCase(name, hostName);
}

bool hasDotDot(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A single byte range of `size` bytes, from a Range header; anything else
// asks for the whole file, as a range the server does not read is ignored.
enum class Range { whole, part, unsatisfiable };

Range parseRange(std::string_view value, std::uint64_t size, std::uint64_t& first,
                 std::uint64_t& last) {
  if (value.size() < 6 || !equalIgnoringCase(value.substr(0, 6), "bytes=")) return Range::whole;
  value.remove_prefix(6);
  std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) {
    return Range::whole;
  }
  auto number = [](std::string_view digits, std::uint64_t& n) {
    if (digits.empty() || digits.size() > 19) return false;
    n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  std::string_view from = value.substr(0, dash);
  std::string_view to = value.substr(dash + 1);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (from.empty()) {
    if (!number(to, b)) return Range::whole;
    if (b == 0 || size == 0) return Range::unsatisfiable;
    first = size > b ? size - b : 0;
    last = size - 1;
    return Range::part;
  }
  if (!number(from, a)) return Range::whole;
  if (to.empty()) {
    b = UINT64_MAX;
  } else if (!number(to, b) || b < a) {
    return Range::whole;
  }
  if (a >= size) return Range::unsatisfiable;
  first = a;
  last = std::min(b, size - 1);
  return Range::part;
}

std::string_view extensionOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ||
      dot == (slash == std::string_view::npos ? 0 : slash + 1)) {
    return {};
  }
  return name.substr(dot + 1);
}

// A file's entity tag: its inode, modification time and size, which a build
// that writes the file changes, and `more`.
std::string entityTag(const struct stat& st, std::string_view more) {
  char tag[96];
  int n = std::snprintf(
      tag, sizeof tag, "\"%llx-%llx-%llx", static_cast<unsigned long long>(st.st_ino),
      static_cast<unsigned long long>(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec),
      static_cast<unsigned long long>(st.st_size));
  std::string out(tag, static_cast<std::size_t>(n));
  if (!more.empty()) {
    out += '-';
    out.append(more);
  }
  return out + '"';
}

// Whether an If-None-Match list ("*", or tags, weak ones too, split by
// commas) names `tag`.
bool matches(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (one.rfind("W/", 0) == 0) one.remove_prefix(2);
    if (one == "*" || one == tag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Whether a file's first 64 KiB are text: UTF-8 (a sequence cut at the end
// of that piece allowed) without control bytes other than white space.
bool isText(int fd, std::uint64_t size) {
  std::string bytes(std::min<std::uint64_t>(size, 65536), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return false;
  }
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') ||
        byte == 0x7f) {
      return false;
    }
  }
  std::size_t bad = firstInvalidUtf8(bytes);
  // A sequence of at most four bytes may have been cut by the piece's end.
  return bad == std::string::npos || (size > bytes.size() && bad + 4 > bytes.size());
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One attribute of a tag, as a browser's prescan for the encoding reads it:
// its name lowered and its value; false at the tag's end.
bool nextAttribute(std::string_view text, std::size_t& at, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  while (at < text.size() && (isHtmlSpace(text[at]) || text[at] == '/')) ++at;
  if (at >= text.size() || text[at] == '>') return false;
  while (at < text.size() && !isHtmlSpace(text[at]) && text[at] != '/' && text[at] != '>' &&
         (text[at] != '=' || name.empty())) {
    name += lowered(text[at++]);
  }
  while (at < text.size() && isHtmlSpace(text[at])) ++at;
  if (at >= text.size() || text[at] != '=') return true;
  ++at;
  while (at < text.size() && isHtmlSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    char quote = text[at++];
    while (at < text.size() && text[at] != quote) value += lowered(text[at++]);
    ++at;
  } else {
    while (at < text.size() && !isHtmlSpace(text[at]) && text[at] != '>') {
      value += lowered(text[at++]);
    }
  }
  return true;
}

// The charset named in a <meta http-equiv=content-type> content value.
std::string charsetInContent(std::string_view content) {
  for (std::size_t at = content.find("charset"); at != std::string_view::npos;
       at = content.find("charset", at + 1)) {
    std::size_t i = at + 7;
    while (i < content.size() && isHtmlSpace(content[i])) ++i;
    if (i >= content.size() || content[i] != '=') continue;
    ++i;
    while (i < content.size() && isHtmlSpace(content[i])) ++i;
    if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
      std::size_t close = content.find(content[i], i + 1);
      if (close == std::string_view::npos) return {};
      return std::string(content.substr(i + 1, close - i - 1));
    }
    std::size_t end = i;
    while (end < content.size() && !isHtmlSpace(content[end]) && content[end] != ';') ++end;
    return std::string(content.substr(i, end - i));
  }
  return {};
}

// The charset a page declares in its first 1024 bytes, as a browser's
// prescan finds it: a <meta charset>, or a <meta http-equiv=content-type>
// with one in its content; for XHTML, its XML declaration's encoding.
// Empty when it declares none, or one that is no plain name.
std::string declaredCharset(std::string_view start, bool xml) {
  start = start.substr(0, 1024);
  std::string label;
  if (xml) {
    if (start.rfind("<?xml", 0) == 0) {
      std::size_t at = 5;
      std::string name;
      std::string value;
      std::string_view declaration = start.substr(0, start.find("?>"));
      while (nextAttribute(declaration, at, name, value)) {
        if (name == "encoding") label = value;
      }
    }
  } else {
    for (std::size_t at = 0; at < start.size();) {
      std::string_view rest = start.substr(at);
      if (rest.rfind("<!--", 0) == 0) {
        std::size_t close = start.find("-->", at + 2);
        if (close == std::string_view::npos) break;
        at = close + 3;
        continue;
      }
      if (rest.size() > 5 && equalIgnoringCase(rest.substr(0, 5), "<meta") &&
          (isHtmlSpace(rest[5]) || rest[5] == '/')) {
        at += 5;
        std::string name;
        std::string value;
        bool pragma = false;
        std::string fromContent;
        std::string charset;
        while (nextAttribute(start, at, name, value)) {
          if (name == "http-equiv" && value == "content-type") pragma = true;
          if (name == "content" && fromContent.empty()) fromContent = charsetInContent(value);
          if (name == "charset" && charset.empty()) charset = value;
        }
        if (!charset.empty()) {
          label = charset;
        } else if (pragma && !fromContent.empty()) {
          label = fromContent;
        }
        if (!label.empty()) break;
        continue;
      }
      if (rest[0] == '<' && rest.size() > 1 &&
          (rest[1] == '!' || rest[1] == '/' || rest[1] == '?' || isAsciiLetter(rest[1]))) {
        std::size_t close = start.find('>', at + 1);
        if (close == std::string_view::npos) break;
        at = close + 1;
        continue;
      }
      ++at;
    }
  }
  while (!label.empty() && isHtmlSpace(label.back())) label.pop_back();
  while (!label.empty() && isHtmlSpace(label.front())) label.erase(0, 1);
  for (char& c : label) c = lowered(c);
  for (char c : label) {
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.' &&
        c != ':') {
      return {};
    }
  }
  // A page is never read as UTF-16 by what it says of itself, as browsers read it.
  if (label == "utf-16" || label == "utf-16le" || label == "utf-16be") return "utf-8";
  return label;
}

// The type of the page open as `fd`, of type `type`: its charset the one it
// declares, when it declares one.
std::string pageType(const std::string& type, int fd, std::uint64_t size) {
  std::string start(std::min<std::uint64_t>(size, 1024), '\0');
  if (::pread(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())) return type;
  std::string charset = declaredCharset(start, type.rfind("application/xhtml+xml", 0) == 0);
  if (charset.empty()) return type;
  return type.substr(0, type.find(';')) + "; charset=" + charset;
}

// The page for a name with no file: the site's 404.html when it has one.
// Either carries the reload script, so a tab left on it reloads when a build
// makes the page.
Reply notFound(const ServePlace& place, std::string_view path) {
  Reply reply;
  reply.status = 404;
  UniqueFd page = openBeneath(place.outputFd, "404.html");
  struct stat st {};
  std::string type = "text/html; charset=utf-8";
  if (page.get() >= 0 && ::fstat(page.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto size = static_cast<std::uint64_t>(st.st_size);
    type = pageType(type, page.get(), size);
    reply.scriptAt = reloadScriptPlace(page.get(), size);
    reply.file = std::move(page);
    reply.fileLength = size;
    reply.withScript = true;
    reply.script = reloadScript(place.build, place.run);
  } else {
    reply.text = "<!DOCTYPE html>\n<title>404 Not Found</title>\n<h1>404 Not Found</h1>\n<p>" +
                 escapedHtml(loggable(path)) + " is not in ./webOutput.</p>\n" +
                 reloadScript(place.build, place.run);
  }
  header(reply, "Content-Type", type);
  header(reply, "Cache-Control", "no-store");
  return reply;
}

// What every name shows while the first build runs: its files may not be
// there yet, so no 404 names them; the first build's event reloads it.
Reply buildingPage(const ServePlace& place) {
  Reply reply;
  reply.status = 503;
  reply.text =
      "<!DOCTYPE html>\n<title>Building the site</title>\n<p>pavimero is building the site; this "
      "page reloads when it is done.</p>\n" +
      reloadScript(place.build, place.run);
  header(reply, "Content-Type", "text/html; charset=utf-8");
  header(reply, "Cache-Control", "no-store");
  header(reply, "Retry-After", "1");
  return reply;
}

}  // namespace

UniqueFd openBeneath(int dirFd, const std::string& relative) {
  if (dirFd == -1) {  // no ./webOutput yet
    errno = ENOENT;
    return UniqueFd();
  }
  open_how how{};
  // O_NONBLOCK keeps a FIFO from holding the server; it is refused as no
  // regular file afterwards.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return UniqueFd(
      static_cast<int>(::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how)));
}

std::uint64_t Reply::contentLength() const {
  if (file.get() < 0) return text.size();
  return fileLength + (withScript ? script.size() : 0);
}

std::string reloadScript(std::uint64_t build, std::string_view run, bool xml) {
  std::string number = std::to_string(build);
  return std::string(scriptBefore) +
         std::string(buildDigits - std::min<std::size_t>(number.size(), buildDigits), '0') +
         number + std::string(scriptMiddle) + std::string(run) +
         std::string(xml ? scriptAfterInXml : scriptAfter);
}

namespace {

// Where the reload script goes, as a browser reads the page: the last
// "</body>" of the page itself, a frameset that takes the page or a
// <plaintext> (before which the script is still read as a script), and of
// XML, the last end tag, the root element's.
class ScriptPlace : public HtmlVisitor {
 public:
  explicit ScriptPlace(bool xml) : xml_(xml) {}

  void startTag(std::size_t at, std::string_view name,
                std::span<const HtmlAttribute> /*attributes*/) override {
    if (!xml_ && before_ == std::string_view::npos && (name == "frameset" || name == "plaintext")) {
      before_ = at;
    }
  }

  void endTag(std::size_t at, std::string_view name, bool inTemplate) override {
    if (!inTemplate && name == "body") lastBodyEnd_ = at;
    lastEndTag_ = at;
  }

  std::uint64_t place(std::size_t size) const {
    if (before_ != std::string_view::npos) return before_;
    if (lastBodyEnd_ != std::string_view::npos) return lastBodyEnd_;
    // XML has nothing after its root element: the script goes inside it.
    if (xml_ && lastEndTag_ != std::string_view::npos) return lastEndTag_;
    return size;
  }

 private:
  bool xml_;
  std::size_t before_ = std::string_view::npos;
  std::size_t lastBodyEnd_ = std::string_view::npos;
  std::size_t lastEndTag_ = std::string_view::npos;
};

}  // namespace

std::uint64_t reloadScriptPlaceIn(std::string_view page, bool xml) {
  ScriptPlace place(xml);
  // The preview's browser runs scripts: the text of a <noscript> is none of
  // the page's markup.
  readHtml(page, place, {.scripting = true, .xml = xml});
  return place.place(page.size());
}

std::uint64_t reloadScriptPlace(int fd, std::uint64_t size, bool xml) {
  if (size <= scannedPageLimit) {
    std::string page(size, '\0');
    if (::pread(fd, page.data(), page.size(), 0) == static_cast<ssize_t>(page.size())) {
      return reloadScriptPlaceIn(page, xml);
    }
    return size;
  }
  // A page too large to read whole: its last "</body>", read in pieces from
  // the end, each overlapping the one after it by a tag less a byte, so a tag
  // across the seam is found.
  constexpr std::uint64_t piece = 65536;
  constexpr std::uint64_t overlap = closingBody.size() - 1;
  std::vector<char> buffer(piece + overlap);
  for (std::uint64_t end = size; end >= closingBody.size();) {
    std::uint64_t start = end > piece + overlap ? end - piece - overlap : 0;
    std::size_t length = end - start;
    if (::pread(fd, buffer.data(), length, static_cast<off_t>(start)) !=
        static_cast<ssize_t>(length)) {
      return size;
    }
    for (std::size_t i = length - closingBody.size() + 1; i-- > 0;) {
      if (equalIgnoringCase(std::string_view(buffer.data() + i, closingBody.size()), closingBody)) {
        return start + i;
      }
    }
    if (start == 0) break;
    end = start + overlap;
  }
  return size;
}

namespace {

// The refusal of a request that is not for the preview's own address, or
// not well formed; nullopt for one to answer.
std::optional<Reply> refusal(const Request& request, const ServePlace& place) {
  if (request.target.size() > targetBytesLimit) {
    return plain(414, "the request target is longer than 8 KB", true);
  }
  if (request.fields > headerFieldsLimit) {
    return plain(431, "the request has more than 100 header fields", true);
  }
  if (request.host.empty()) return plain(400, "the request has no Host header", true);
  if (request.hosts > 1) return plain(400, "the request has more than one Host header", true);
  if (place.loopback && !hostAllowed(request.host, place)) {
    return plain(403, "pavimero serve answers only requests for its own address, not " +
                          loggable(request.host));
  }
  return std::nullopt;
}

// The preview's own targets: the reload channel and its scripts; nullopt
// for any other path.
std::optional<Reply> previewsOwn(const Request& request, const ServePlace& place,
                                 std::string_view path) {
  if (path == eventsTarget) {
    if (!request.origin.empty() && !ownOrigin(request.origin, request.host, place)) {
      return plain(403, "the reload channel answers only the preview's own pages, not " +
                            loggable(request.origin));
    }
    Reply events;
    events.events = true;
    events.close = true;
    header(events, "Content-Type", "text/event-stream");
    header(events, "Cache-Control", "no-store");
    return events;
  }
  if (path == workerTarget || path == reloadTarget) {
    Reply code;
    code.text = std::string(script(path == workerTarget ? "worker.js" : "reload.js"));
    header(code, "Content-Type", "text/javascript; charset=utf-8");
    header(code, "Cache-Control", "no-store");
    return code;
  }
  return std::nullopt;
}

// Sets `served` to `size` bytes of a file that is no page, or the part of it
// that the request's range asks for; the refusal of a range the file has
// not, or nullopt.
std::optional<Reply> servedRange(const Request& request, std::string_view tag, std::uint64_t size,
                                 Reply& served) {
  header(served, "Accept-Ranges", "bytes");
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // A range asked for under a validator is for the copy it names: a stale
  // one, or a date (no Last-Modified is sent), gets the whole file.
  bool rangeFits = request.ifRange.empty() || request.ifRange == tag;
  switch (request.range.empty() || !rangeFits ? Range::whole
                                              : parseRange(request.range, size, first, last)) {
    case Range::whole:
      break;
    case Range::unsatisfiable: {
      Reply refused = plain(416, "the range asked for is not in the file");
      header(refused, "Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    case Range::part:
      served.status = 206;
      served.fileOffset = first;
      served.fileLength = last - first + 1;
      header(served, "Content-Range",
             "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                 std::to_string(size));
      break;
  }
  return std::nullopt;
}

// The file at `path` (decoded; `rawPath` as the request wrote it, and `rest`
// what followed it) beneath the output folder: a folder's index.html, a page
// with the reload script, or a file, whole or a range of it.
Reply servedFile(const Request& request, const ServePlace& place, const std::string& path,
                 std::string_view rawPath, std::string_view rest) {
  std::string relative = path.size() > 1 ? path.substr(1) : ".";
  UniqueFd file = openBeneath(place.outputFd, relative);
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return notFound(place, path);
  if (S_ISDIR(st.st_mode)) {
    if (path.back() != '/') {
      Reply moved = plain(301, "the folder is at its name with a slash");
      header(moved, "Location", std::string(rawPath) + "/" + std::string(rest));
      return moved;
    }
    relative = relative == "." ? "index.html" : relative + "index.html";
    file = openBeneath(place.outputFd, relative);
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return notFound(place, path);
  }
  if (!S_ISREG(st.st_mode)) return notFound(place, path);
  bool leftOver = place.written != nullptr && place.written->count(normalizedPath(relative)) == 0;

  Reply served;
  served.leftOver = leftOver;
  auto size = static_cast<std::uint64_t>(st.st_size);
  std::string type = contentTypeFor(relative);
  if (extensionOf(relative).empty() && isText(file.get(), size)) type = "text/plain; charset=utf-8";
  if (isHtml(type)) type = pageType(type, file.get(), size);
  // A page's bytes hold the reload script, which names the build.
  std::string tag = entityTag(st, isHtml(type) ? std::to_string(place.build) + place.run : "");
  if (matches(request.ifNoneMatch, tag)) {
    Reply same;
    same.status = 304;
    same.leftOver = leftOver;
    header(same, "ETag", tag);
    header(same, "Cache-Control", "no-cache");
    return same;
  }
  header(served, "Content-Type", type);
  header(served, "Cache-Control", "no-cache");
  header(served, "ETag", tag);
  served.fileLength = size;
  if (isHtml(type)) {
    // A page goes out whole, whatever range is asked: the script changes
    // its bytes, so no range of the file on disk would fit.
    served.withScript = true;
    bool xml = type.rfind("application/xhtml+xml", 0) == 0;
    served.script = reloadScript(place.build, place.run, xml);
    served.scriptAt = reloadScriptPlace(file.get(), size, xml);
  } else if (std::optional<Reply> refused = servedRange(request, tag, size, served)) {
    return std::move(*refused);
  }
  served.file = std::move(file);
  return served;
}

}  // namespace

Reply answer(const Request& request, const ServePlace& place) {
  bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    Reply reply = plain(405, "pavimero serve answers GET and HEAD only", true);
    header(reply, "Allow", "GET, HEAD");
    return reply;
  }
  Reply reply = [&]() -> Reply {
    if (std::optional<Reply> refused = refusal(request, place)) return std::move(*refused);
    std::string_view target = request.target;
    std::size_t end = std::min({target.find('?'), target.find('#'), target.size()});
    std::string_view rawPath = target.substr(0, end);
    std::string path;
    if (rawPath.empty() || rawPath[0] != '/' || !strictlyPercentDecoded(rawPath, path) ||
        hasDotDot(path)) {
      return plain(400, "the request target is not a path inside the site");
    }
    if (std::optional<Reply> own = previewsOwn(request, place, path)) return std::move(*own);
    if (!place.ready) return buildingPage(place);
    return servedFile(request, place, path, rawPath, target.substr(end));
  }();
  reply.head = head;
  if (head && reply.events) {  // the headers alone: no stream to hold open
    reply.events = false;
    reply.close = true;
  }
  return reply;
}

std::string replyHead(const Reply& reply) {
  constexpr std::pair<int, std::string_view> reasons[] = {
      {200, "OK"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {414, "URI Too Long"},
      {416, "Range Not Satisfiable"},
      {431, "Request Header Fields Too Large"},
      {503, "Service Unavailable"},
  };
  std::string_view reason = "Unknown";
  for (const auto& [status, text] : reasons) {
    if (status == reply.status) reason = text;
  }
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason) + "\r\n";
  head += reply.headers;
  if (!reply.events && reply.status != 304) {
    head += "Content-Length: " + std::to_string(reply.contentLength()) + "\r\n";
  }
  if (reply.close) head += "Connection: close\r\n";
  return head + "\r\n";
}

Reply unreadableRequest(std::string_view received, bool tooLarge, bool lineRead) {
  if (!tooLarge) return plain(400, "the request could not be read", true);
  std::size_t lineEnd = received.find("\r\n");
  if (!lineRead && (lineEnd == std::string_view::npos || lineEnd > targetBytesLimit)) {
    return plain(414, "the request target is longer than 8 KB", true);
  }
  return plain(431, "the request header is larger than 16 KB", true);
}

std::string contentTypeFor(std::string_view name) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"xhtml", "application/xhtml+xml; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"webmanifest", "application/manifest+json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"vtt", "text/vtt; charset=utf-8"},
      {"xml", "application/xml; charset=utf-8"},
      {"rss", "application/rss+xml; charset=utf-8"},
      {"atom", "application/atom+xml; charset=utf-8"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"jxl", "image/jxl"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"pdf", "application/pdf"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"wav", "audio/wav"},
      {"flac", "audio/flac"},
  };
  std::string_view extension = extensionOf(name);
  for (const auto& [known, type] : types) {
    if (equalIgnoringCase(extension, known)) return std::string(type);
  }
  return "application/octet-stream";
}

namespace {

// `byte` as the log writes a byte it does not show: \xNN.
void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

}  // namespace

std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      appendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string passedOn(std::string_view lines) {
  std::string out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto byte = static_cast<unsigned char>(lines[i]);
    if (byte == 0x1b && i + 1 < lines.size() && lines[i + 1] == '[') {
      std::size_t end = lines.find_first_not_of("0123456789;", i + 2);
      if (end != std::string_view::npos && lines[end] == 'm') {
        out.append(lines.substr(i, end + 1 - i));
        i = end;
        continue;
      }
    }
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      appendEscaped(out, byte);
    } else {
      out += lines[i];
    }
  }
  return out;
}

std::string firstWarnings(std::string_view lines, WarningsShown& shown) {
  std::string out;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    std::string_view line = lines.substr(start, end - start);
    if (!shown.midLine) {
      bool warning = line.rfind("warning: ", 0) == 0;
      if (warning) ++shown.warnings;
      shown.leaving = warning && shown.warnings > shownWarningsLimit;
    }
    if (!shown.leaving) out.append(line);
    shown.midLine = line.back() != '\n';
    start = end;
  }
  return out;
}

std::string moreWarningsLine(const WarningsShown& shown) {
  if (shown.warnings <= shownWarningsLimit) return {};
  std::size_t left = shown.warnings - shownWarningsLimit;
  return "... and " + withThousands(left) + (left == 1 ? " more warning" : " more warnings") +
         " (pavimero build shows them all)\n";
}

std::string builtEventData(std::uint64_t build, std::string_view run,
                           const std::vector<std::string>& changed, bool all) {
  std::string data = std::to_string(build) + " " + std::string(run);
  if (all || changed.size() > listedChangesLimit) return data + " all";
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const std::string& path : changed) {
    data += "\n/";
    for (char c : path) {
      auto byte = static_cast<unsigned char>(c);
      if (isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
          c == '~' || c == '/') {
        data += c;
      } else {
        data += '%';
        data += digits[byte >> 4];
        data += digits[byte & 15];
      }
    }
  }
  return data;
}

std::string sseEvent(std::string_view name, std::string_view data) {
  std::string event = "event: ";
  event.append(name);
  event += '\n';
  for (std::size_t start = 0;;) {
    std::size_t end = data.find_first_of("\r\n", start);
    std::string_view line = data.substr(start, end == std::string_view::npos ? end : end - start);
    event += "data: ";
    event.append(line);
    event += '\n';
    if (end == std::string_view::npos) break;
    start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (start == data.size()) break;
  }
  return event + "\n";
}

std::string overlayText(std::string_view buildErrors) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < buildErrors.size();) {
    std::size_t end = buildErrors.find('\n', start);
    if (end == std::string_view::npos) end = buildErrors.size();
    lines.push_back(buildErrors.substr(start, end - start));
    start = end + 1;
  }
  auto stop = std::find_if(lines.begin(), lines.end(),
                           [](std::string_view line) { return line.rfind("panic: ", 0) == 0; });
  std::rotate(lines.begin(), stop, lines.end());

  constexpr std::size_t lineLimit = 200;
  constexpr std::size_t byteLimit = 61440;  // the event's framing fits in the rest of 64 KB
  std::string out;
  std::size_t shown = 0;
  constexpr std::size_t lineBytesLimit = 2000;
  for (std::string_view line : lines) {
    // A long line (a minified source line, say) is cut, at a character's
    // start, rather than crowding out every line after it.
    std::string cut;
    if (line.size() > lineBytesLimit) {
      std::size_t at = lineBytesLimit;
      while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xc0) == 0x80) --at;
      cut = std::string(line.substr(0, at)) + " (cut)";
      line = cut;
    }
    if (shown == lineLimit || out.size() + line.size() + 1 > byteLimit) break;
    out.append(line);
    out += '\n';
    ++shown;
  }
  if (shown < lines.size()) {
    std::size_t left = lines.size() - shown;
    out += "(" + std::to_string(left) + (left == 1 ? " more line" : " more lines") + " left out)\n";
  }
  return out;
}

}  // namespace pavimero
