// serveWatch: what the preview server watches for changes: every folder
// of ./webInput, folders made later included, and the project folder, so
// that a webInput/ moved away, deleted, made again or replaced by a copy is
// watched again at once.
//
// A folder that cannot be watched (the system's limit of inotify watches)
// leaves the rest watched and is said by `problem`. Files an editor makes for
// itself beside the one it saves (see `isEditorFile`) change nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fileDescriptor.h"

namespace pavimero {

// Whether `name` (one name, no folder) is a file an editor makes for itself
// while it edits or saves, never part of a site: vim's swap files
// (".x.swp", ".x.swo", ".x.swn", ".x.swx") and its "4913" probe, backups
// ("x~"), Emacs's lock and auto-save files (".#x", "#x#"), Kate's swap file
// (".x.kate-swp"), the safe-write copies of JetBrains editors
// ("x___jb_tmp___", "x___jb_old___") and of GNOME's editors
// (".goutputstream-XXXXXX").
bool isEditorFile(std::string_view name);

// What a build tells the server at its end: the paths of its inputs, each
// ended by a NUL byte, then, when it ended well, an empty name and the files
// of the output folder it wrote or kept, relative to it.
struct BuildLists {
  std::vector<std::string> inputs;
  bool outputsGiven = false;
  std::vector<std::string> outputs;
};
BuildLists splitBuildLists(std::string_view list);

class InputWatch {
 public:
  InputWatch();
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;

  // The descriptor to wait on; -1 when the system gave none.
  int fd() const { return fd_.get(); }

  // Reads the pending events without waiting; true when any of them is a
  // change in webInput or of webInput itself.
  bool drain();

  // Watches, from now on, the inputs among `paths` (as a build names them,
  // from the project folder) that are outside webInput/, or reached
  // through a link out of it: each one's folder, for changes of that name.
  void watchInputs(const std::vector<std::string>& paths);

  // Why some of webInput is not watched: one line, or the empty text.
  const std::string& problem() const { return problem_; }

 private:
  void watchInput();
  void addTree(const std::string& dir);

  UniqueFd fd_;
  int projectWatch_ = -1;
  std::map<int, std::string> folders_;
  std::map<int, std::set<std::string>> outside_;  // folders of inputs outside, with their names
  std::string problem_;
};

// When to rebuild: once a burst of changes has been quiet for `quiet`
// (about 20 ms: an editor's write and rename land well within it), or
// `longest` after the burst's first change when changes never stop. Never
// while a build runs; changes during a build give one build after it.
class RebuildClock {
 public:
  using Clock = std::chrono::steady_clock;
  RebuildClock(Clock::duration quiet, Clock::duration longest) : quiet_(quiet), longest_(longest) {}

  void changed(Clock::time_point now);
  // A build starts: it holds every change so far.
  void started();
  void ended() { building_ = false; }

  // When the next build is due; none when nothing changed or one runs.
  std::optional<Clock::time_point> due() const;

 private:
  Clock::duration quiet_;
  Clock::duration longest_;
  bool pending_ = false;
  bool building_ = false;
  Clock::time_point first_;
  Clock::time_point last_;
};

}  // namespace pavimero
