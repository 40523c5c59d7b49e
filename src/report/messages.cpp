/*
 * Turns an Error into the text for standard error. The lines for people are put together straight
 * from the Error; for JSON and GitHub, messageOf first makes a Message, which formattedMessage
 * writes as one line. messageWriter picks between the two ways, so a caller needs only a
 * MessageWriter reference. The writers hold nothing that changes from call to call.
 */
#include "messages.h"

#include <boost/json.hpp>

#include "errors.h"

namespace pavimero {

namespace {

// GitHub's escapes for an annotation's message, and, with `property`, for
// the value of one of its properties too.
std::string escapedForGithub(std::string_view text, bool property) {
  // One pass over the input, so the '%' of an escape just written is not escaped again: "100%" and
  // a line feed give "100%25%0A".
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

Message messageOf(std::string_view level, const Error& e) {
  Message message;
  // level is only a view, so the text passed in must outlive the Message; the callers here pass
  // literals.
  message.level = level;
  message.text = safeText(e.message());
  for (const std::string& step : e.steps) message.steps.push_back(safeText(step));
  for (const std::string& line : e.context) {
    // "hint: " is six characters long. Other context lines are left out, as file, line and column
    // stand for them.
    if (line.rfind("hint: ", 0) == 0) message.hints.push_back(line.substr(6));
  }
  if (!e.place.path.empty()) {
    message.file = safeText(e.place.path);
    if (e.place.line > 0) {
      message.line = static_cast<long>(e.place.line);
      message.column = static_cast<long>(e.place.column);
    }
  }
  return message;
}

std::string formattedMessage(const Message& message, MessageFormat format) {
  if (format == MessageFormat::github) {
    std::string file = message.file.rfind("./", 0) == 0 ? message.file.substr(2) : message.file;
    std::string line = "::" + std::string(message.level);
    std::string properties;
    if (!file.empty()) properties += "file=" + escapedForGithub(file, true);
    // The leading comma relies on "file=" being there already: messageOf sets a line only together
    // with a file, and a Message made by hand must do the same.
    if (message.line) properties += ",line=" + std::to_string(*message.line);
    if (message.column) properties += ",col=" + std::to_string(*message.column);
    if (!properties.empty()) line += " " + properties;
    std::string text = message.text;
    // Hints and steps are joined with real line feeds, which the escaping of the whole text turns
    // into %0A, so the annotation stays on one line.
    for (const std::string& hint : message.hints) text += "\nhint: " + hint;
    for (const std::string& step : message.steps) text += "\n  " + step;
    return line + "::" + escapedForGithub(text, false) + "\n";
  }
  boost::json::object object;
  // The object keeps the order of insertion, so the order of these assignments is the order of the
  // keys in the output.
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

namespace {

class LinesForPeople : public MessageWriter {
 public:
  std::string warning(const Error& w) const override {
    return "warning: " + safeText(w.text) + "\n";
  }
  std::string stop(const Error& e) const override {
    std::string message = "panic: ";
    message += safeText(e.text);
    message += '\n';
    // The context goes out whole here, with the lines that show the place and the word "hint: ",
    // unlike in messageOf.
    for (const std::string& line : e.context) {
      message += "  ";
      message += line;
      message += '\n';
    }
    for (const std::string& step : e.steps) {
      message += "  ";
      message += safeText(step);
      message += '\n';
    }
    return message;
  }
};

class OneLineEach : public MessageWriter {
 public:
  explicit OneLineEach(MessageFormat format) : format_(format) {}
  std::string warning(const Error& w) const override {
    return formattedMessage(messageOf("warning", w), format_);
  }
  std::string stop(const Error& e) const override {
    return formattedMessage(messageOf("error", e), format_);
  }

 private:
  MessageFormat format_;
};

}  // namespace

const MessageWriter& messageWriter(MessageFormat format) {
  // Made once, on first use, and kept until the program ends, so the returned reference stays
  // valid and may be shared.
  static const LinesForPeople text;
  static const OneLineEach json(MessageFormat::json);
  static const OneLineEach github(MessageFormat::github);
  switch (format) {
    case MessageFormat::json:
      return json;
    case MessageFormat::github:
      return github;
    case MessageFormat::text:
      break;
  }
  return text;
}

}  // namespace pavimero
