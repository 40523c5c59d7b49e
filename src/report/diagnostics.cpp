/*
 * Turns status lines, report lines and warnings into bytes and sends them through put, which drops
 * repeated keys, counts warnings and then stores the bytes or writes them at once. give() passes a
 * kept object's pieces through the put of another, so keys and totals are settled there. The
 * progress count bypasses put, and messages bound for standard error erase it first.
 */
#include "diagnostics.h"

#include <unistd.h>

#include <algorithm>

#include "fileDescriptor.h"

namespace pavimero {

void Diagnostics::status(Color color, std::string_view text) {
  if (options_.quiet || !options_.statusLines) return;
  std::string line;
  // The 12 spare bytes fit the colour code, the line feed and the reset, as in 7 + 1 + 4 for
  // green.
  line.reserve(text.size() + 12);
  appendStatusLine(line, color, safeText(text), options_.colored);
  put(STDOUT_FILENO, std::move(line));
}

void Diagnostics::line(std::string_view text) {
  if (options_.quiet) return;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  put(STDOUT_FILENO, std::move(line));
}

void Diagnostics::report(std::string_view text, Color color) {
  if (options_.quiet) return;
  std::string line;
  appendStatusLine(line, color, safeText(text), options_.colored && options_.outputTerminal);
  put(STDOUT_FILENO, std::move(line));
}

void Diagnostics::drawCount(std::string_view text) {
  if (options_.messages != MessageFormat::text) return;  // standard error holds messages alone
  if (!options_.errorTerminal || options_.quiet || sink_ == Sink::kept) return;
  // The carriage return goes back to the start of the line, and the escape after the text clears
  // what a longer earlier count left behind.
  std::string line = "\r";
  line.append(text);
  line += "\x1b[K";
  (void)writeAll(STDERR_FILENO, line);
  countShown_ = true;
}

void Diagnostics::eraseCount() {
  if (!countShown_) return;
  countShown_ = false;
  (void)writeAll(STDERR_FILENO, "\r\x1b[K");
}

Error Diagnostics::warn(Error w) {
  if (options_.strict) return w;
  put(STDERR_FILENO, warningLine(w), {}, 1);
  return {};
}

std::string Diagnostics::warningLine(const Error& w) const {
  return messageWriter(options_.messages).warning(w);
}

Error Diagnostics::warnOnce(std::string_view key, const std::vector<Error>& warnings) {
  if (warnings.empty()) return {};
  // Returned before put, so the key is not marked as given and nothing is counted.
  if (options_.strict) return warnings.front();
  std::string lines;
  for (const Error& w : warnings) lines += warningLine(w);
  put(STDERR_FILENO, std::move(lines), key, warnings.size());
  return {};
}

void Diagnostics::give(const Diagnostics& kept) {
  for (const Piece& piece : kept.kept_) put(piece.fd, piece.bytes, piece.onceKey, piece.warnings);
}

void Diagnostics::put(int fd, std::string bytes, std::string_view onceKey, std::size_t warnings) {
  if (!onceKey.empty()) {
    if (given_.count(std::string(onceKey)) > 0) return;
    given_.insert(std::string(onceKey));
  }
  // A kept object does not count: its pieces carry their number and are counted when given to one
  // on the streams. Held warnings are counted here, so release() must not add them again.
  if (sink_ == Sink::streams) warnings_ += warnings;
  if (sink_ == Sink::kept || holding_) {
    // Only neighbours for the same stream are joined, which keeps the order between streams: out,
    // out, err, out becomes three pieces.
    if (holding_ && !kept_.empty() && kept_.back().fd == fd) {
      kept_.back().bytes += bytes;
      kept_.back().warnings += warnings;
      return;
    }
    kept_.push_back({fd, std::move(bytes), std::string(onceKey), warnings});
    return;
  }
  if (fd == STDERR_FILENO) eraseCount();
  (void)writeAll(fd, bytes);
  if (recording_) recorded_.emplace_back(fd, std::move(bytes));
}

void Diagnostics::replay(const Written& pieces, std::size_t warnings) {
  // The total comes from the caller because recorded pieces hold only stream and bytes.
  warnings_ += warnings;
  for (const auto& [fd, bytes] : pieces) {
    if (fd == STDERR_FILENO) eraseCount();
    (void)writeAll(fd, bytes);
    if (recording_) recorded_.emplace_back(fd, bytes);
  }
}

void Diagnostics::release() {
  holding_ = false;
  // A kept object holds on to its pieces for a later give().
  if (sink_ == Sink::kept) return;
  for (Piece& piece : kept_) {
    if (piece.fd == STDERR_FILENO) eraseCount();
    (void)writeAll(piece.fd, piece.bytes);
    if (recording_) recorded_.emplace_back(piece.fd, std::move(piece.bytes));
  }
  kept_.clear();
}

std::string Diagnostics::keptOut() const {
  std::string out;
  for (const Piece& piece : kept_) {
    if (piece.fd == STDOUT_FILENO) out += piece.bytes;
  }
  return out;
}

std::string Diagnostics::keptErr() const {
  std::string err;
  for (const Piece& piece : kept_) {
    if (piece.fd == STDERR_FILENO) err += piece.bytes;
  }
  return err;
}

}  // namespace pavimero
