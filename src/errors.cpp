#include "errors.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fileDescriptor.h"
#include "places.h"

namespace {

// The live build steps of this thread. Kept here rather than handed down, so
// that every Error, wherever it is made, can carry the context of the build
// without each function between the top and the failure passing it on.
std::vector<std::string>& liveSteps() {
  thread_local std::vector<std::string> steps;
  return steps;
}

}  // namespace

Error::Error(std::string text) : text(std::move(text)) {
  if (!this->text.empty()) steps = liveSteps();
}

Error&& Error::at(std::string_view source, std::size_t offset) && {
  for (std::string& line : showPlace(source, offset)) context.push_back(std::move(line));
  return std::move(*this);
}

Error&& Error::hint(std::string_view hint) && {
  context.push_back("hint: " + std::string(hint));
  return std::move(*this);
}

BuildStep::BuildStep(std::string what) { liveSteps().push_back(std::move(what)); }

BuildStep::~BuildStep() { liveSteps().pop_back(); }

std::vector<std::string> liveBuildSteps() { return liveSteps(); }

BuildStepsAgain::BuildStepsAgain(const std::vector<std::string>& steps) {
  // On the thread that made the item, the steps are mostly live already.
  if (liveSteps() == steps) return;
  same_ = false;
  before_ = std::move(liveSteps());
  liveSteps() = steps;
}

BuildStepsAgain::~BuildStepsAgain() {
  if (!same_) liveSteps() = std::move(before_);
}

std::string stopMessage(const Error& e) {
  std::string message = "panic: ";
  message += e.text;
  message += '\n';
  for (const std::string& line : e.context) {
    message += "  ";
    message += line;
    message += '\n';
  }
  for (const std::string& step : e.steps) {
    message += "  ";
    message += step;
    message += '\n';
  }
  return message;
}

void stop(const Error& e) {
  // Nothing is left to report a failed write of the message to.
  (void)writeAll(STDERR_FILENO, stopMessage(e));
  std::_Exit(2);
}

void check(const Error& e) {
  if (!e.empty()) stop(e);
}

void refuse(std::string_view text, std::string_view usage) {
  std::string message = "pavimero: ";
  message.append(text);
  message += '\n';
  message.append(usage);
  (void)writeAll(STDERR_FILENO, message);
  std::_Exit(2);
}

std::string systemError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text.append(path);
  text += ": ";
  text += std::strerror(err);
  return text;
}

std::string quoted(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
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
