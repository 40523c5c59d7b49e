// messages: a warning or a stop as one record (its place, what is wrong,
// the hints and what the build was doing) and the three ways of writing it:
// the default lines for people, one JSON object per line for editors and
// tools (--message-format=json), and GitHub Actions annotations
// (--message-format=github). The place is read back from the text, which
// always begins with it when there is one ("PATH:LINE:COLUMN: ", or
// "PATH: " for a file as a whole); a text of what the system said of a file
// ("open PATH: reason") names that file, and is the message whole. Never
// fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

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

// `text` (a warning's, or a stop's) as a Message: its place taken from its
// start; of `context`, the "hint: " lines, without that word (the lines that
// show the place are what line and column say).
Message messageOf(std::string_view level, std::string_view text,
                  const std::vector<std::string>& context = {},
                  const std::vector<std::string>& steps = {});

// One line, ended by a line feed: a JSON object, or a GitHub annotation
// ("::warning file=...,line=...,col=...::..." with '%', CR and LF escaped).
std::string formattedMessage(const Message& message, MessageFormat format);

}  // namespace pavimero
