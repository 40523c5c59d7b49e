// messages: a warning or a stop as one record (its place, what is wrong,
// the hints and what the build was doing) and the three ways of writing it:
// the default lines for people, one JSON object per line for editors and
// tools (--message-format=json), and GitHub Actions annotations
// (--message-format=github). The place is the diagnostic's own, as data;
// nothing is read back from its text. Never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

struct Error;

enum class MessageFormat { text, json, github };

struct Message {
  std::string_view level;  // "warning" or "error"
  std::string file;        // empty: no place
  std::optional<long> line;
  std::optional<long> column;
  std::string text;  // what is wrong, after the place
  std::vector<std::string> hints;
  std::vector<std::string> steps;  // what the build was doing, outermost first
};

// The diagnostic `e` (a warning, or a stop) as a Message: its place, its text
// after the place (the whole text where the text names the file itself), of
// its context the "hint: " lines without that word (the lines that show the
// place are what line and column say), its steps; each text as safeText
// shows it.
Message messageOf(std::string_view level, const Error& e);

// One line, ended by a line feed: a JSON object, or a GitHub annotation
// ("::warning file=...,line=...,col=...::..." with '%', CR and LF escaped).
std::string formattedMessage(const Message& message, MessageFormat format);

// How the warnings and the stop of a build are written on standard error;
// each format is one of these. People's lines: "warning: " + the text, and
// for the stop "panic: " + the text, then the lines that show its place,
// its hints and its steps, each indented by two spaces; the texts and steps
// as safeText shows them. The other formats: formattedMessage's one line.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  virtual std::string warning(const Error& w) const = 0;
  virtual std::string stop(const Error& e) const = 0;
};

// The writer of `format`.
const MessageWriter& messageWriter(MessageFormat format);

}  // namespace pavimero
