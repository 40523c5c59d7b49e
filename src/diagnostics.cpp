/*
 * Builds status lines, plain lines and warnings as text and hands each to put, which either
 * collects it in memory or writes it to standard output or standard error.
 */
#include "diagnostics.h"

#include <unistd.h>

#include "fileDescriptor.h"

void Diagnostics::status(Color color, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 12);
  if (options_.quiet) return;
  appendStatusLine(line, color, text, options_.colored);
  put(STDOUT_FILENO, line);
}

void Diagnostics::line(std::string_view text) {
  if (options_.quiet) return;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  put(STDOUT_FILENO, line);
}

Error Diagnostics::warn(std::string_view text) {
  // Strict mode hands the text back as an error without printing it; quiet does not silence
  // warnings.
  if (options_.strict) return {std::string(text)};
  std::string line = "warning: ";
  line.append(text);
  line += '\n';
  put(STDERR_FILENO, line);
  return {};
}

void Diagnostics::put(int fd, std::string& line) {
  if (sink_ == Sink::kept) {
    (fd == STDOUT_FILENO ? out_ : err_).append(line);
    return;
  }
  (void)writeAll(fd, line);
}
