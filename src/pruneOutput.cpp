#include "pruneOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pavimero {

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Entry {
  std::string path;
  bool isFolder;
  FileId id;
};

// Every entry below `dir`, a folder before what it holds, links not followed.
Error listTree(const std::string& dir, std::vector<Entry>& entries) {
  std::vector<FolderEntry> names;
  Error e = listFolder(dir, names);
  if (!e.empty()) return e;
  for (const FolderEntry& name : names) {
    std::string path = joinPath(dir, name.name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    bool isFolder = S_ISDIR(st.st_mode);
    entries.push_back({path, isFolder, {st.st_dev, st.st_ino}});
    if (isFolder) {
      e = listTree(path, entries);
      if (!e.empty()) return e;
    }
  }
  return {};
}

bool isEmptyFolder(const std::string& path) {
  std::vector<FolderEntry> entries;
  return listFolder(path, entries).empty() && entries.empty();
}

}  // namespace

Error pruneOutput(std::string_view outputDir, const OutputRecord& record,
                  Diagnostics& diagnostics) {
  std::set<FileId> written;
  for (const std::string& path : record.paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) written.insert({st.st_dev, st.st_ino});
  }
  std::vector<Entry> entries;
  Error listed = listTree(std::string(outputDir), entries);
  if (!listed.empty()) return listed;
  // What the listing found is what the build left: the build is over.
  auto wasWritten = [&written](const Entry& e) { return written.count(e.id) > 0; };
  for (const Entry& e : entries) {
    if (e.isFolder || wasWritten(e)) continue;
    if (::unlink(e.path.c_str()) != 0) return {systemError("remove", e.path, errno)};
    diagnostics.line("removed " + safeText(e.path));
  }
  // Deepest first, so that a folder emptied by the removal of its own empty
  // folders goes too.
  std::reverse(entries.begin(), entries.end());
  for (const Entry& e : entries) {
    if (!e.isFolder || wasWritten(e) || !isEmptyFolder(e.path)) continue;
    if (::rmdir(e.path.c_str()) != 0) return {systemError("remove", e.path, errno)};
    diagnostics.line("removed " + safeText(e.path));
  }
  return {};
}

}  // namespace pavimero
