#include "messages.h"

#include <boost/json.hpp>
#include <charconv>

namespace pavimero {

namespace {

// The number of digits at `at` of `text`, read as one, and how many digits
// it took; none when there is no digit there.
std::optional<long> numberAt(std::string_view text, std::size_t at, std::size_t& length) {
  long n = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), n);
  if (ec != std::errc() || n < 0) return std::nullopt;
  length = static_cast<std::size_t>(end - (text.data() + at));
  return n;
}

// GitHub's escapes for an annotation's message, and, with `property`, for
// the value of one of its properties too.
std::string escapedForGithub(std::string_view text, bool property) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Message messageOf(std::string_view level, std::string_view text,
                  const std::vector<std::string>& context, const std::vector<std::string>& steps) {
  Message message;
  message.level = level;
  message.text = std::string(text);
  message.steps = steps;
  for (const std::string& line : context) {
    if (line.rfind("hint: ", 0) == 0) message.hints.push_back(line.substr(6));
  }
  // "PATH:LINE:COLUMN: what", the first such start; else "PATH: what" for
  // a path the text begins with.
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    std::size_t lineDigits = 0;
    std::size_t columnDigits = 0;
    std::optional<long> line = numberAt(text, colon + 1, lineDigits);
    if (!line || text.substr(colon + 1 + lineDigits, 1) != ":") continue;
    std::size_t columnAt = colon + 2 + lineDigits;
    std::optional<long> column = numberAt(text, columnAt, columnDigits);
    if (!column || text.substr(columnAt + columnDigits, 2) != ": ") continue;
    message.file = std::string(text.substr(0, colon));
    message.line = line;
    message.column = column;
    message.text = std::string(text.substr(columnAt + columnDigits + 2));
    return message;
  }
  if (text.rfind("./", 0) == 0 || text.rfind('/', 0) == 0) {
    std::size_t end = text.find(": ");
    if (end != std::string_view::npos && text.substr(0, end).find(' ') == std::string_view::npos) {
      message.file = std::string(text.substr(0, end));
      message.text = std::string(text.substr(end + 2));
    }
    return message;
  }
  // "open PATH: reason", what the system said of a file: the file is named,
  // and the text stays whole, for what was done to the file is part of it.
  std::size_t words = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz ");
  if (words == std::string_view::npos || words == 0 || text[words - 1] != ' ') return message;
  std::string_view rest = text.substr(words);
  std::size_t end = rest.find(": ");
  if ((rest.rfind("./", 0) == 0 || rest.rfind('/', 0) == 0) && end != std::string_view::npos) {
    message.file = std::string(rest.substr(0, end));
  }
  return message;
}

std::string formattedMessage(const Message& message, MessageFormat format) {
  if (format == MessageFormat::github) {
    std::string file = message.file.rfind("./", 0) == 0 ? message.file.substr(2) : message.file;
    std::string line = "::" + std::string(message.level);
    std::string properties;
    if (!file.empty()) properties += "file=" + escapedForGithub(file, true);
    if (message.line) properties += ",line=" + std::to_string(*message.line);
    if (message.column) properties += ",col=" + std::to_string(*message.column);
    if (!properties.empty()) line += " " + properties;
    std::string text = message.text;
    for (const std::string& hint : message.hints) text += "\nhint: " + hint;
    for (const std::string& step : message.steps) text += "\n  " + step;
    return line + "::" + escapedForGithub(text, false) + "\n";
  }
  boost::json::object object;
  object["level"] = message.level;
  object["file"] =
      message.file.empty() ? boost::json::value(nullptr) : boost::json::value(message.file);
  object["line"] = message.line ? boost::json::value(*message.line) : boost::json::value(nullptr);
  object["column"] =
      message.column ? boost::json::value(*message.column) : boost::json::value(nullptr);
  object["message"] = message.text;
  boost::json::array hints(message.hints.begin(), message.hints.end());
  object["hints"] = std::move(hints);
  boost::json::array steps(message.steps.begin(), message.steps.end());
  object["steps"] = std::move(steps);
  return boost::json::serialize(object) + "\n";
}

}  // namespace pavimero
