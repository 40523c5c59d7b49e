// diagnostics: where a build's status lines, plain lines and warnings go.
//
// A build reports everything through one Diagnostics, which the site owns
// and hands down, so that a quieter or stricter build, or one on many
// threads, changes only this object. Status lines and plain lines go to
// standard output, warnings to standard error as one line "warning: " +
// text. Written to the streams, each print reaches its stream at once, as
// one write, in the order the build makes it. A kept Diagnostics holds what
// it is given instead, in order, for a caller that gives it later (a test,
// a work item of a build on many threads). Write errors on the streams are
// ignored: there is nowhere left to report them.
//
// A quiet Diagnostics gives nothing on standard output. A strict one gives
// no warning: warn() returns it as the error that stops the build there.
// Edition 1's status lines are given only where they are asked for; edition
// 2 gives a short report instead, coloured only on a terminal, and, on a
// terminal, a count of a long build's progress on standard error, redrawn in
// place and erased before anything else is written there.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color.h"
#include "errors.h"
#include "messages.h"

namespace pavimero {

class Diagnostics {
 public:
  enum class Sink { streams, kept };

  struct Options {
    bool colored = true;          // status lines carry colour (NO_COLOR is not set)
    bool quiet = false;           // nothing on standard output
    bool strict = false;          // every warning stops the build
    bool verbose = false;         // a line for each output file
    bool statusLines = true;      // edition 1's status lines
    bool outputTerminal = false;  // standard output is a terminal
    bool errorTerminal = false;   // standard error is a terminal
    MessageFormat messages = MessageFormat::text;  // how warnings are written
  };

  Diagnostics() : Diagnostics(true) {}
  explicit Diagnostics(bool colored, Sink sink = Sink::streams)
      : Diagnostics(Options{.colored = colored}, sink) {}
  Diagnostics(Options options, Sink sink) : options_(options), sink_(sink) {}

  // The status lines, named by what they report: a step of the build or a
  // folder being written (green), the start of a phase (cyan), a raw copy
  // (yellow), a folder tree about to be copied (red).
  void progress(std::string_view text) { status(Color::Green, text); }
  void phase(std::string_view text) { status(Color::Cyan, text); }
  void copying(std::string_view text) { status(Color::Yellow, text); }
  void copyingFolder(std::string_view text) { status(Color::Red, text); }

  // `text` and a line feed, without colour.
  void line(std::string_view text);
  // line() as one of edition 1's status lines, its names as safeText
  // shows them.
  void statusLine(std::string_view text) {
    if (options_.statusLines) line(safeText(text));
  }
  // A line of edition 2's report, in `color` where standard output is a
  // terminal that takes colour.
  void report(std::string_view text, Color color);

  // Whether edition 1's status lines are given; the configuration decides.
  void giveStatusLines(bool give) { options_.statusLines = give; }

  // Redraws `text` as the one line of a count on standard error, when that
  // is a terminal and nothing is quiet; eraseCount() takes it away.
  void drawCount(std::string_view text);
  void eraseCount();

  // The warning lines given to the streams so far.
  std::size_t warningsGiven() const { return warnings_; }

  // One warning line "warning: " + text on standard error, which never
  // changes the exit status; when strict, the error with `text` instead,
  // which the caller returns so that the build stops there.
  // A warning made of a text alone has no place as data.
  [[nodiscard]] Error warn(Error w);

  // The `warnings` once per build for `key`: a later call with the same
  // key, here or in a kept Diagnostics given to this one, gives nothing.
  // When strict, the first of them, to stop the build.
  [[nodiscard]] Error warnOnce(std::string_view key, const std::vector<Error>& warnings);

  // Gives what the kept Diagnostics `kept` holds, in its order, here.
  void give(const Diagnostics& kept);

  // Between hold() and release(), what is given to the streams is gathered
  // and then written in as few writes as its order allows.
  void hold() { holding_ = true; }
  void release();

  Options options() const { return options_; }

  // From record() on, what is written to the streams is also kept, piece
  // by piece, as (stream, bytes); replay() writes such pieces again, which
  // hold `warnings` warnings, as they were written.
  using Written = std::vector<std::pair<int, std::string>>;
  void record() { recording_ = true; }
  const Written& recorded() const { return recorded_; }
  void replay(const Written& pieces, std::size_t warnings);

  // How many pieces a kept Diagnostics holds: what it was given since.
  std::size_t keptPieces() const { return kept_.size(); }

  // What a kept Diagnostics holds for each stream; empty for the streams.
  std::string keptOut() const;
  std::string keptErr() const;

 private:
  struct Piece {
    int fd;
    std::string bytes;
    std::string onceKey;       // empty, or the key of warnOnce
    std::size_t warnings = 0;  // the warnings `bytes` holds
  };

  void status(Color color, std::string_view text);
  // The line of the warning `w`, in the format asked for.
  std::string warningLine(const Error& w) const;
  // Writes or keeps `bytes`, which hold `warnings` warnings.
  void put(int fd, std::string bytes, std::string_view onceKey = {}, std::size_t warnings = 0);

  Options options_;
  Sink sink_;
  std::vector<Piece> kept_;
  bool holding_ = false;
  std::set<std::string> given_;  // the keys of warnOnce given so far
  std::size_t warnings_ = 0;
  bool countShown_ = false;
  bool recording_ = false;
  Written recorded_;
};

}  // namespace pavimero
