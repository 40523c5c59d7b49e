#include "errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The chain of build steps; the one piece of state besides the configuration.
std::vector<std::string>& buildSteps() {
  static std::vector<std::string> steps;
  return steps;
}

}  // namespace

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void check(const Error& e) {
  if (!e.empty()) stop(e.text);
}

void stop(std::string_view text) {
  std::string message = "panic: ";
  message.append(text);
  message += '\n';
  for (const std::string& step : buildSteps()) {
    message += "  ";
    message += step;
    message += '\n';
  }
  writeAll(STDERR_FILENO, message);
  std::_Exit(2);
}

void refuse(std::string_view text, std::string_view usage) {
  std::string message = "pavimero: ";
  message.append(text);
  message += '\n';
  message.append(usage);
  writeAll(STDERR_FILENO, message);
  std::_Exit(2);
}

void warn(std::string_view text) {
  std::string line = "warning: ";
  line.append(text);
  line += '\n';
  writeAll(STDERR_FILENO, line);
}

BuildStep::BuildStep(std::string what) { buildSteps().push_back(std::move(what)); }

BuildStep::~BuildStep() { buildSteps().pop_back(); }

std::string systemError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text.append(path);
  text += ": ";
  text += std::strerror(err);
  return text;
}

std::string quoted(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}
