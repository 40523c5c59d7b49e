#include "errors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "fileDescriptor.h"
#include "places.h"

namespace pavimero {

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

Error::Error(Kind kind, std::string text) : Error(std::move(text)) { this->kind = kind; }

std::string_view Error::message() const {
  std::string_view whole = text;
  if (place.path.empty() || place.named) return whole;
  std::string ahead = place.path;
  if (place.line > 0)
    ahead += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
  ahead += ": ";
  return whole.substr(0, ahead.size()) == ahead ? whole.substr(ahead.size()) : whole;
}

Error errorAt(Kind kind, std::string_view path, LineColumn at, std::string_view what) {
  Error e(kind, std::string(path) + ":" + std::to_string(at.line) + ":" +
                    std::to_string(at.column) + ": " + std::string(what));
  e.place = {std::string(path), at.line, at.column};
  return e;
}

Error errorAt(Kind kind, std::string_view path, std::string_view source, std::size_t offset,
              std::string_view what) {
  return errorAt(kind, path, lineColumnAt(source, offset), what).at(source, offset);
}

Error errorIn(Kind kind, std::string_view path, std::string_view what) {
  Error e(kind, std::string(path) + ": " + std::string(what));
  e.place.path = path;
  return e;
}

Error systemFailure(std::string_view op, std::string_view path, int err) {
  // What the call did says which way it failed, unless the file is not there.
  constexpr std::string_view reads[] = {"open", "read", "stat", "list folder", "open folder"};
  bool reading = std::find(std::begin(reads), std::end(reads), op) != std::end(reads);
  Kind kind = err == ENOENT || err == ENOTDIR ? Kind::notFound
              : reading                       ? Kind::notReadable
                                              : Kind::notWritable;
  Error e(kind, systemError(op, path, err));
  e.place = {std::string(path), 0, 0, true};
  e.errnum = err;
  return e;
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

Error givenHere(Error e) {
  e.steps = liveSteps();
  return e;
}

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

std::string stopMessage(const Error& e, MessageFormat format) {
  return messageWriter(format).stop(e);
}

void stop(const Error& e, MessageFormat format) {
  // Nothing is left to report a failed write of the message to.
  (void)writeAll(STDERR_FILENO, stopMessage(e, format));
  std::_Exit(2);
}

namespace {

// Ends the process for an exception that nothing caught: memory running out
// is a stop like any other, told with what the build was doing (the steps
// are still live, for nothing was unwound); anything else is a fault of the
// program, and aborts as it would have.
[[noreturn]] void onUncaught() {
  bool outOfMemory = false;
  try {
    std::exception_ptr e = std::current_exception();
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (...) {
  }
  if (!outOfMemory) std::abort();
  // Written piece by piece, for nothing more may be allocated.
  const std::vector<std::string>& steps = liveSteps();
  auto put = [](std::string_view text) { (void)writeAll(STDERR_FILENO, text); };
  put("panic: out of memory");
  if (!steps.empty()) {
    put(" while ");
    put(steps.back());
  }
  put("\n");
  for (const std::string& step : steps) {
    put("  ");
    put(step);
    put("\n");
  }
  std::_Exit(2);
}

}  // namespace

void stopOnOutOfMemory() { std::set_terminate(onUncaught); }

void check(const Error& e, MessageFormat format) {
  if (!e.empty()) stop(e, format);
}

void refuse(std::string_view text, std::string_view usage) {
  std::string message = "pavimero: ";
  message += safeText(text);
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

namespace {

// The length of the UTF-8 sequence at `i`, or 0 where none begins there.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = at(i);
  std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string safeText(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += text[i++];
      continue;
    }
    std::size_t length = sequenceLength(text, i);
    bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0 || c1) {
      // A byte no sequence holds is shown only when a terminal may read it
      // as a control (0x80 to 0x9F); each byte of a C1 control is.
      std::size_t n = c1 ? 2 : 1;
      for (std::size_t k = 0; k < n; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        if (c1 || (b >= 0x80 && b <= 0x9F)) {
          escape(b);
        } else {
          out += text[i + k];
        }
      }
      i += n;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace pavimero
