// errors: the one way a build stops, its warnings, and the chain of what the
// build was doing when it stopped.
//
// A stop writes "panic: " and the error's text to standard error, then one
// line for each active BuildStep, outermost first, and ends the process with
// exit status 2. Standard output is written without buffering elsewhere, so
// everything printed before the stop has reached it already. A warning is one
// line "warning: " + text on standard error and never changes the exit status.
#pragma once

#include <string>
#include <string_view>

// An error value: empty means no error; otherwise the text says what failed,
// on which path, and why ("open ./webInput/cards.json: No such file or
// directory").
struct Error {
  std::string text;
  bool empty() const { return text.empty(); }
};

// Returns at once for an empty error; otherwise stops the build with its text.
void check(const Error& e);

// Stops the build with `text`; does not return.
[[noreturn]] void stop(std::string_view text);

// Ends a command that cannot start as asked (a wrong word on the command
// line, an init over a site): "pavimero: " + text on standard error, then
// `usage` if given, and exit status 2.
[[noreturn]] void refuse(std::string_view text, std::string_view usage = {});

// Writes one warning line to standard error.
void warn(std::string_view text);

// Names what the build is doing for as long as it lives ("building page
// ./webInput/index.html"); a stop lists the live steps under its message.
class BuildStep {
 public:
  explicit BuildStep(std::string what);
  ~BuildStep();
  BuildStep(const BuildStep&) = delete;
  BuildStep& operator=(const BuildStep&) = delete;
};

// "op path: reason", with the reason taken from strerror(err).
std::string systemError(std::string_view op, std::string_view path, int err);

// `text` in double quotes, with quotes, backslashes and control bytes escaped,
// so that a name is shown unambiguously in a message.
std::string quoted(std::string_view text);

// Writes all of `bytes` to the file descriptor, retrying short writes; errors
// are ignored, as there is nowhere left to report them.
void writeAll(int fd, std::string_view bytes);
