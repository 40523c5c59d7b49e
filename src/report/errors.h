// errors: what went wrong, the chain of what the build was doing, and the
// one way a program stops.
//
// Modules return an Error, a diagnostic as data: a kind that code may
// switch on, the place it is about, the whole text, the lines that show the
// place, hints, and the errno where a system call failed. Nothing decides
// anything by the text of an Error. Only the top of a program (site, main
// and the server's main) turns one into the stop. An Error made while BuildSteps are
// live carries their texts, outermost first, so the stop lists what the
// build was doing where the error arose, although those steps have ended by
// the time it reaches the top.
//
// The stop writes "panic: " and the error's text to standard error, then
// the lines that show where the mistake is and the hints, then one line
// "  " + step for each step the error carries, and ends the process with
// exit status 2. Standard output is written without buffering, so everything
// printed before the stop has reached it already.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "places.h"

namespace pavimero {

// What kind of thing is wrong, for the code that must tell one from another.
enum class Kind : unsigned char {
  other,
  notFound,      // a file or folder that is not there
  notReadable,   // one that is there but cannot be read as it must be
  notWritable,   // a file or folder the build cannot write, make or replace
  malformed,     // text that its format does not allow (JSON, YAML, UTF-8, a tag)
  unknownName,   // a key, attribute, filter or value that names nothing
  tooLarge,      // past a size the build keeps to
  limit,         // past a depth or a count the build keeps to
  brokenLink,    // a link that leads nowhere
  writtenTwice,  // two sources of one output file
  missingValue,  // a value an entry or a record lacks
  unclear,       // a value that says neither one thing nor the other
};

// Where a diagnostic is about: a line and column of a file (from 1), the
// file as a whole (line 0), or nothing (no path). A place the text names
// itself ("open PATH: reason") is `named`: it does not stand ahead of it.
struct Place {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 0;
  bool named = false;
  bool operator==(const Place&) const = default;
};

// An error value: empty means no error; otherwise `text` says what failed, on
// which path, and why ("open ./webInput/cards.json: No such file or
// directory"), its place ahead of it where it has one.
struct [[nodiscard]] Error {
  Error() = default;
  // An error with `text` and no place; one with text carries the build steps
  // live now. Implicit, so that `return {text};` reads as the error it is.
  Error(std::string text);
  Error(const char* text) : Error(std::string(text)) {}
  Error(Kind kind, std::string text);

  bool empty() const { return text.empty(); }

  // The text after its place: what is wrong.
  std::string_view message() const;

  // Adds the lines that show the byte at `offset` of `source` (see places.h)
  // and returns the error, for `return Error(...).at(text, offset);`.
  Error&& at(std::string_view source, std::size_t offset) &&;
  // Adds the hint line "hint: " + `hint`.
  Error&& hint(std::string_view hint) &&;

  Kind kind = Kind::other;
  Place place;
  int errnum = 0;        // the errno of the system call that failed, or 0
  std::string nearName;  // the name a "did you mean" in the text offers, if any
  std::string text;
  std::vector<std::string> context;  // the place shown, then the hints
  std::vector<std::string> steps;    // outermost first

  bool operator==(const Error&) const = default;
};

using Diagnostic = Error;

// The diagnostic `what` of `kind` about the byte at `offset` of `source`,
// the text of the file `path`: "path:line:column: what", the place shown.
Error errorAt(Kind kind, std::string_view path, std::string_view source, std::size_t offset,
              std::string_view what);

// The same at a line and column found already (LineStarts), without the
// lines that show it: many warnings of one large file each cost little, and
// the one that stops a strict build is shown with .at().
Error errorAt(Kind kind, std::string_view path, LineColumn at, std::string_view what);

// The diagnostic `what` of `kind` about the file `path` as a whole:
// "path: what".
Error errorIn(Kind kind, std::string_view path, std::string_view what);

// The error of a system call `op` on `path` that failed with `err`: "op
// path: reason": not found for ENOENT and ENOTDIR, else not readable for an
// open, read, stat or folder listing and not writable for anything else.
Error systemFailure(std::string_view op, std::string_view path, int err);

// Names what the build is doing for as long as it lives ("building page
// ./webInput/index.html"); every Error made meanwhile carries the name.
class BuildStep {
 public:
  explicit BuildStep(std::string what);
  ~BuildStep();
  BuildStep(const BuildStep&) = delete;
  BuildStep& operator=(const BuildStep&) = delete;
};

// The build steps live on this thread now, outermost first.
std::vector<std::string> liveBuildSteps();

// `e` as given where the build is now: the steps live now in place of those
// of where it was made. For a warning read once and given by every page that
// reads the same file, so that the stop of a strict build names the page that
// stops, whichever thread read the file first.
Error givenHere(Error e);

// Makes exactly the steps `steps` live for as long as it lives, on the
// thread that made it, then the steps that were live before: work done later
// or on another thread for steps that have ended.
class BuildStepsAgain {
 public:
  explicit BuildStepsAgain(const std::vector<std::string>& steps);
  ~BuildStepsAgain();
  BuildStepsAgain(const BuildStepsAgain&) = delete;
  BuildStepsAgain& operator=(const BuildStepsAgain&) = delete;

 private:
  std::vector<std::string> before_;
  bool same_ = true;
};

// The stop message of `e`: "panic: " + text, then its place and hints, then
// its steps, each on a line indented by two spaces; the text and the steps
// as safeText shows them. In another format, the one line of messages.h.
std::string stopMessage(const Error& e, MessageFormat format = MessageFormat::text);

// Stops the program with `e` (see above); does not return.
[[noreturn]] void stop(const Error& e, MessageFormat format = MessageFormat::text);

// Makes memory running out anywhere, on any thread, the stop "panic: out of
// memory while " + the innermost build step, then the steps; any other
// exception that nothing catches still aborts.
void stopOnOutOfMemory();

// Returns at once for an empty error; otherwise stops with it.
void check(const Error& e, MessageFormat format = MessageFormat::text);

// Ends a command that cannot start as asked (a wrong word on the command
// line, an init over a site): "pavimero: " + text on standard error, then
// `usage` if given, and exit status 2.
[[noreturn]] void refuse(std::string_view text, std::string_view usage = {});

// "op path: reason", with the reason taken from strerror(err).
std::string systemError(std::string_view op, std::string_view path, int err);

// `text` in double quotes, with quotes, backslashes and control bytes escaped,
// so that a name is shown unambiguously in a message.
std::string quoted(std::string_view text);

// `text` with every control character written \xNN: the bytes below 0x20,
// DEL, the C1 controls (U+0080 to U+009F, each byte of them) and any byte
// from 0x80 to 0x9F that no UTF-8 sequence holds; so that a name from the
// input can never steer the terminal it is shown on (a page title changed,
// the screen cleared). Other text, UTF-8 included, stays as it is.
std::string safeText(std::string_view text);

}  // namespace pavimero
