#include "globNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "fileOperations.h"
#include "paths.h"

namespace pavimero {

bool isGlob(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool matchesPart(std::string_view pattern, std::string_view name) {
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  // The classic two-pointer match: backtrack to the last '*' on a mismatch.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

struct Walk {
  std::string_view root;
  std::vector<std::string_view> parts;
  GlobMatches what;
  std::vector<std::string> found;

  static std::string join(const std::string& relative, std::string_view name) {
    return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
  }

  // What `entry`, at `relative`, is once links are followed: 'f' a regular
  // file, 'd' a folder, 0 anything else. The folder's listing tells it for
  // all but links (and file systems that do not say).
  char kindOf(const FolderEntry& entry, const std::string& relative) const {
    if (entry.type == DT_REG) return 'f';
    if (entry.type == DT_DIR) return 'd';
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return 0;
    struct stat st {};
    if (::stat(joinPath(root, relative).c_str(), &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 0;
  }

  void take(const std::string& relative, char kind) {
    if (kind == 'f' || (kind == 'd' && what == GlobMatches::filesAndFolders)) {
      found.push_back(relative);
    }
  }

  // Matches parts from `k` on against the folder `relative` (empty: root).
  void match(std::size_t k, const std::string& relative) {
    if (k == parts.size()) return;
    std::string_view part = parts[k];
    std::vector<FolderEntry> entries;
    if (!listFolder(relative.empty() ? std::string(root) : joinPath(root, relative), entries)
             .empty()) {
      return;
    }
    bool last = k + 1 == parts.size();
    if (part == "**") {
      // None: the rest matches here; one or more: the rest, in each folder.
      if (last) {
        for (const FolderEntry& entry : entries) {
          if (entry.name[0] == '.') continue;
          std::string path = join(relative, entry.name);
          char kind = kindOf(entry, path);
          take(path, kind);
          if (isRealFolder(entry, path)) match(k, path);
        }
        return;
      }
      match(k + 1, relative);
      for (const FolderEntry& entry : entries) {
        if (entry.name[0] == '.') continue;
        std::string path = join(relative, entry.name);
        if (isRealFolder(entry, path)) match(k, path);
      }
      return;
    }
    for (const FolderEntry& entry : entries) {
      if (!matchesPart(part, entry.name)) continue;
      std::string path = join(relative, entry.name);
      char kind = kindOf(entry, path);
      if (last) {
        take(path, kind);
      } else if (kind == 'd') {
        match(k + 1, path);
      }
    }
  }

  // Whether the entry is a folder itself, not a link to one: "**" goes
  // into it.
  bool isRealFolder(const FolderEntry& entry, const std::string& relative) const {
    if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
    struct stat st {};
    return ::lstat(joinPath(root, relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

}  // namespace

std::vector<std::string> globMatches(std::string_view root, std::string_view pattern,
                                     GlobMatches what) {
  Walk walk{root, namedParts(pattern), what, {}};
  walk.match(0, "");
  std::vector<std::string>& found = walk.found;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (what == GlobMatches::files) return found;
  // A folder matched is copied whole: what lies inside it is not matched again.
  std::set<std::string, std::less<>> folders;
  std::vector<std::string> kept;
  for (std::string& path : found) {
    bool inside = false;
    for (std::size_t slash = path.find('/'); !inside && slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      inside = folders.count(std::string_view(path).substr(0, slash)) > 0;
    }
    if (inside) continue;
    kept.push_back(std::move(path));
    if (walk.kindOf(FolderEntry{{}, DT_UNKNOWN}, kept.back()) == 'd') folders.insert(kept.back());
  }
  return kept;
}

}  // namespace pavimero
