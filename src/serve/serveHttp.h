// serveHttp: what the preview server answers to one request, decided apart
// from the sockets that carry it, so that every answer can be tested
// without a network.
//
// `answer` turns a request's method, target and headers into a `Reply`: a
// status, its header lines and either a small text or a piece of an open
// file. Files are opened beneath the descriptor of ./webOutput and never by
// name again, so no link swapped during a request can reach outside it.
// Pages (HTML) carry the reload script, put before their last "</body>"
// without reading the page whole. Nothing here writes to a socket or a log;
// every function is safe to call with any bytes from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fileDescriptor.h"

namespace pavimero {

// Where the reload channel and its shared worker are served.
inline constexpr std::string_view eventsTarget = "/__pavimero/events";
inline constexpr std::string_view workerTarget = "/__pavimero/worker.js";
inline constexpr std::string_view reloadTarget = "/__pavimero/reload.js";

// Limits on what a client may send.
inline constexpr std::size_t headerBytesLimit = 16384;
inline constexpr std::size_t headerFieldsLimit = 100;
inline constexpr std::size_t targetBytesLimit = 8192;

// What the server knows when it answers.
struct ServePlace {
  int outputFd = -1;      // ./webOutput, opened after the last build; -1 when there is none
  bool loopback = true;   // bound to a loopback address: only its own Host names are served
  std::string boundHost;  // the bound address as a Host names it ("127.0.0.1", "[::1]")
  int port = 0;
  std::uint64_t build = 0;  // good builds told to the pages so far, which each page's script names
  bool ready = false;       // the first build has ended: until then every page says it runs
  std::string run;          // this server run's id, `runIdLength` hex digits
  // The files of the output folder, relative to it, that the last build
  // wrote or kept; null when no build has ended well.
  const std::unordered_set<std::string>* written = nullptr;
};

inline constexpr std::size_t runIdLength = 16;

// One request, as the parser read it.
struct Request {
  std::string_view method;
  std::string_view target;
  std::string_view host;         // empty when absent
  std::string_view origin;       // empty when absent
  std::string_view range;        // empty when absent
  std::size_t fields = 0;        // header fields in all
  std::size_t hosts = 1;         // Host fields: more than one is no request (RFC 9112)
  std::string_view ifNoneMatch;  // the entity tags a cached copy has; empty when absent
  std::string_view ifRange;      // the validator a range is asked under; empty when absent
};

// The answer: the status line and headers to send, then `text`, or
// `fileLength` bytes of `file` from `fileOffset` with `script` put in at
// `scriptAt` (an offset into the file) when `withScript` holds.
// `events` marks the reload channel, which stays open. `headers` is every
// header line, each ending in CRLF, without the blank line that ends them;
// `contentLength` is what the body holds in all.
struct Reply {
  int status = 200;
  std::string headers;
  std::string text;
  UniqueFd file;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  bool withScript = false;
  std::string script;  // the reload script for this page
  std::uint64_t scriptAt = 0;
  bool events = false;
  bool head = false;      // send the headers alone
  bool close = false;     // end the connection after this reply
  bool leftOver = false;  // the file served is one the last build did not write
  std::uint64_t contentLength() const;
};

// The reply to `request`. Never fails: what cannot be served gets its
// status (400, 403, 404, 405, 414, 416, 431) and a one-line reason. A file
// carries an ETag and "Cache-Control: no-cache", so a browser asks again each
// time and gets 304 while its copy is current; before
// the first build has ended, every name gets 503 and a page that says so,
// with the reload script.
Reply answer(const Request& request, const ServePlace& place);

// The status line and header lines of `reply`, with the blank line that
// ends them: a length unless it is the reload channel, which ends when the
// connection does.
std::string replyHead(const Reply& reply);

// The reply to a request whose header could not be read: when it is too
// large, 414 if its request line is what is over the limit, else 431 (one
// field line over it, or all of them together); 400 otherwise. `lineRead`
// says the request line was read whole, and `received` is what arrived
// after what was read.
Reply unreadableRequest(std::string_view received, bool tooLarge, bool lineRead);

// The file `relative` beneath the folder `dirFd` (or AT_FDCWD), opened
// read-only without following any link out of it, absolute links included;
// -1 with errno when it cannot be (ENOSYS on a kernel before Linux 5.6).
UniqueFd openBeneath(int dirFd, const std::string& relative);

// The script tag every served page carries, for a page served after good
// build number `build` of the server run `run` (every number gives a tag of
// the same length, as does every run of `runIdLength` letters); for XHTML
// (`xml`), naming its namespace. It names reloadTarget, which starts the
// shared worker of workerTarget.
std::string reloadScript(std::uint64_t build, std::string_view run = {}, bool xml = false);

// Where the reload script goes in `page`, as a browser that runs scripts
// reads it (htmlReader): before its last "</body>" tag that the browser
// reads as one (not in a comment, nor in the text of a script, style,
// textarea, noscript or the like, nor in a template's content), before a
// frameset that takes the page (one after the page's text is left out) or
// a <plaintext>, else at the end. In XHTML (`xml`), read as XML, without
// such a "</body>" (its body has a prefix, say), before the root element's
// end tag, since nothing may follow it.
std::uint64_t reloadScriptPlaceIn(std::string_view page, bool xml = false);

// Pages up to this size are read whole to place the script; a larger one
// gets it before its last "</body>" in any case, read in pieces from its end.
inline constexpr std::uint64_t scannedPageLimit = 8 << 20;

// Where the reload script goes in the open file `fd` of `size` bytes: as
// reloadScriptPlaceIn says, or for a page over `scannedPageLimit`, before its
// last "</body>" in any case; `size` when there is none.
std::uint64_t reloadScriptPlace(int fd, std::uint64_t size, bool xml = false);

// The Content-Type for a file name, by its extension, in any case.
std::string contentTypeFor(std::string_view name);

// `text` fit for one log line: bytes outside printable ASCII as \xNN.
std::string loggable(std::string_view text);

// Lines of a build's output as the server passes them on: control bytes as
// \xNN, as in its own log, but for tabs, line feeds and the colour
// sequences of status lines (ESC [ digits and ';' m); UTF-8 text stays.
std::string passedOn(std::string_view lines);

// Of a build's warnings, the server passes on only the first
// `shownWarningsLimit`: a large site's every save would fill the terminal.
inline constexpr std::size_t shownWarningsLimit = 20;

// Where one build's standard error stands as it is passed on.
struct WarningsShown {
  std::size_t warnings = 0;  // warning lines so far
  bool midLine = false;      // what came so far ends within a line
  bool leaving = false;      // ... and that line is a warning left out
};

// `lines`, the next of a build's standard error, without the warnings past
// the first `shownWarningsLimit` (lines that begin "warning: "), which it
// counts; a line too long to wait for its end may come in pieces.
std::string firstWarnings(std::string_view lines, WarningsShown& shown);

// "... and 2,312 more warnings (pavimero build shows them all)" and a line
// feed, once a build's standard error has ended; empty when none was left
// out.
std::string moreWarningsLine(const WarningsShown& shown);

// A build's event names at most this many changed files; a build that
// changed more tells every page to reload.
inline constexpr std::size_t listedChangesLimit = 1000;

// What a good build's event ("built") tells the pages: "BUILD RUN" (see
// reloadScript), then each file of ./webOutput in `changed` as the path of
// its address, every byte but letters, digits, "-._~/" percent-encoded
// ("/blog/a%20b.html"), one a line; so that a page updates only when it or
// a file it uses changed. "BUILD RUN all" instead, every page to reload,
// when `all` holds (the pages show what no build made, the building page) or
// more than `listedChangesLimit` files changed.
std::string builtEventData(std::uint64_t build, std::string_view run,
                           const std::vector<std::string>& changed, bool all);

// One Server-Sent Event. Every line of `data` (ended by CR, LF or CRLF) is
// framed as a line of its own, so no data can end the event or start another.
std::string sseEvent(std::string_view name, std::string_view data);

// What the overlay shows of a stopped build's standard error: the stop
// ("panic: " and its trace) first, then the warnings before it; at most 200
// lines, with a line saying how many were left out, and at most 64 KB.
std::string overlayText(std::string_view buildErrors);

}  // namespace pavimero
