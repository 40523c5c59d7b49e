#include "serveWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "fileOperations.h"

namespace pavimero {

namespace {

constexpr std::string_view input = "webInput";

// `folder` is below the project folder, or absolute (an input's outside it).
std::string watchFailure(const std::string& folder, int err) {
  std::string shown = folder.front() == '/' ? folder : "./" + folder;
  if (err == ENOSPC) {
    return "pavimero serve: cannot watch " + shown +
           ": the system's limit of inotify watches is reached (raise "
           "fs.inotify.max_user_watches); changes there do not rebuild";
  }
  return "pavimero serve: cannot watch " + shown + ": " + std::strerror(err) +
         "; changes there do not rebuild";
}

}  // namespace

bool isEditorFile(std::string_view name) {
  if (name == "4913" || (name.size() > 1 && name.back() == '~')) return true;
  if (name.rfind(".#", 0) == 0 || name.rfind(".goutputstream-", 0) == 0) return true;
  if (name.size() > 2 && name.front() == '#' && name.back() == '#') return true;
  if (name.ends_with("___jb_tmp___") || name.ends_with("___jb_old___")) return true;
  if (name.size() > 1 && name.front() == '.') {
    for (std::string_view swap : {".swp", ".swo", ".swn", ".swx", ".kate-swp"}) {
      if (name.size() > swap.size() + 1 && name.ends_with(swap)) return true;
    }
  }
  return false;
}

InputWatch::InputWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_.get() < 0) {
    problem_ = std::string("pavimero serve: cannot watch for changes: inotify: ") +
               std::strerror(errno) + "; nothing rebuilds";
    return;
  }
  projectWatch_ = ::inotify_add_watch(
      fd_.get(), ".", IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
  if (projectWatch_ < 0) problem_ = watchFailure(".", errno);
  watchInput();
}

void InputWatch::watchInput() {
  // Drop the watches of a webInput/ that went, wherever it went, then
  // watch what the name holds now.
  for (const auto& [wd, dir] : folders_) ::inotify_rm_watch(fd_.get(), wd);
  folders_.clear();
  if (projectWatch_ >= 0) problem_.clear();
  addTree(std::string(input));
}

void InputWatch::addTree(const std::string& dir) {
  constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR;
  int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), mask);
  if (wd < 0) {
    if (errno != ENOENT && errno != ENOTDIR && problem_.empty()) {
      problem_ = watchFailure(dir, errno);
    }
    return;
  }
  folders_[wd] = dir;
  std::vector<FolderEntry> entries;
  if (!listFolder(dir, entries).empty()) return;  // watched; its folders are found as they change
  for (const FolderEntry& entry : entries) {
    std::string child = joinPath(dir, entry.name);
    struct stat st {};
    if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addTree(child);
  }
}

BuildLists splitBuildLists(std::string_view list) {
  BuildLists lists;
  for (std::size_t end; (end = list.find('\0')) != std::string_view::npos;) {
    if (end == 0 && !lists.outputsGiven) {
      lists.outputsGiven = true;
    } else if (end > 0) {
      (lists.outputsGiven ? lists.outputs : lists.inputs).emplace_back(list.substr(0, end));
    }
    list.remove_prefix(end + 1);
  }
  return lists;
}

void InputWatch::watchInputs(const std::vector<std::string>& paths) {
  if (fd_.get() < 0) return;
  std::string inside = resolvedPath(input);
  if (!inside.empty()) inside += '/';
  // Each input's folder and name as they really are: a link followed to
  // its file, a file not there yet by its folder.
  std::map<std::string, std::set<std::string>> wanted;
  for (const std::string& path : paths) {
    std::string real = resolvedPath(path);
    if (real.empty()) {
      std::size_t slash = path.rfind('/');
      std::string folder = resolvedPath(slash == std::string::npos ? "." : path.substr(0, slash));
      if (folder.empty()) continue;
      real = folder + "/" + path.substr(slash + 1);
    }
    if (!inside.empty() && real.rfind(inside, 0) == 0) continue;  // watched with webInput/
    std::size_t slash = real.rfind('/');
    wanted[slash == 0 ? "/" : real.substr(0, slash)].insert(real.substr(slash + 1));
  }
  std::map<int, std::set<std::string>> outside;
  for (const auto& [folder, names] : wanted) {
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MASK_ADD;
    // IN_MASK_ADD: the folder may be watched already (the project folder).
    int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), mask);
    if (wd < 0) {
      if (problem_.empty()) problem_ = watchFailure(folder, errno);
      continue;
    }
    outside[wd].insert(names.begin(), names.end());
  }
  for (const auto& [wd, names] : outside_) {
    // A watch given up, unless webInput/ or the project folder need it.
    if (outside.count(wd) == 0 && wd != projectWatch_ && folders_.count(wd) == 0) {
      ::inotify_rm_watch(fd_.get(), wd);
    }
  }
  outside_ = std::move(outside);
}

bool InputWatch::drain() {
  if (fd_.get() < 0) return false;
  bool changed = false;
  bool rewatch = false;
  alignas(inotify_event) char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        rewatch = changed = true;
        continue;
      }
      auto outside = outside_.find(event->wd);
      if (outside != outside_.end() && event->len > 0 && outside->second.count(event->name) > 0) {
        changed = true;
      }
      if (event->wd == projectWatch_) {
        if (event->len > 0 && std::string_view(event->name) == input) rewatch = changed = true;
        continue;
      }
      auto folder = folders_.find(event->wd);
      if (folder == folders_.end()) {
        if (outside != outside_.end() && (event->mask & IN_IGNORED)) outside_.erase(outside);
        continue;  // an input's folder outside, or a watch already dropped
      }
      if (event->len > 0 && !(event->mask & IN_ISDIR) && isEditorFile(event->name)) continue;
      changed = true;
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
        addTree(joinPath(folder->second, event->name));
      }
      if (event->mask & IN_IGNORED) folders_.erase(folder);
    }
  }
  if (rewatch) watchInput();
  return changed;
}

void RebuildClock::changed(Clock::time_point now) {
  if (!pending_) first_ = now;
  pending_ = true;
  last_ = now;
}

void RebuildClock::started() {
  building_ = true;
  pending_ = false;
}

std::optional<RebuildClock::Clock::time_point> RebuildClock::due() const {
  if (!pending_ || building_) return std::nullopt;
  return std::min(last_ + quiet_, first_ + longest_);
}

}  // namespace pavimero
