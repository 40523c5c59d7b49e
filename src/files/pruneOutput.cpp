#include "pruneOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "paths.h"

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
    if (::unlink(e.path.c_str()) != 0) return systemFailure("remove", e.path, errno);
    diagnostics.line("removed " + safeText(e.path));
  }
  // Deepest first, so that a folder emptied by the removal of its own empty
  // folders goes too.
  std::reverse(entries.begin(), entries.end());
  for (const Entry& e : entries) {
    if (!e.isFolder || wasWritten(e) || !isEmptyFolder(e.path)) continue;
    if (::rmdir(e.path.c_str()) != 0) return systemFailure("remove", e.path, errno);
    diagnostics.line("removed " + safeText(e.path));
  }
  return {};
}

namespace {

// The parts of `path` below `outputDir`, or none when it does not lie
// beneath it by name (".." and "." parts and empty ones are no names).
std::vector<std::string> partsBelow(std::string_view outputDir, std::string_view path) {
  std::string folder = normalizedPath(outputDir) + "/";
  std::string normal = normalizedPath(path);
  if (normal.compare(0, folder.size(), folder) != 0) return {};
  std::vector<std::string> parts;
  std::string_view rest = std::string_view(normal).substr(folder.size());
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") return {};
    parts.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

}  // namespace

Error removeDraftPages(std::string_view outputDir, const std::vector<std::string>& pages,
                       const OutputRecord& record, Diagnostics& diagnostics) {
  // The files the build wrote are looked up only when there is a page to
  // remove: a build that checks links keeps the record of every file.
  if (pages.empty()) return {};
  std::set<FileId> written;
  for (const std::string& path : record.paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) written.insert({st.st_dev, st.st_ino});
  }
  std::string root(outputDir);
  for (const std::string& page : pages) {
    std::vector<std::string> parts = partsBelow(outputDir, page);
    if (parts.empty()) continue;
    // Each folder on the way is opened without following a link, so the
    // removal cannot leave the output folder whatever the names say.
    std::vector<UniqueFd> way;
    way.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t k = 0; k + 1 < parts.size() && way.back().get() >= 0; ++k) {
      way.emplace_back(::openat(way.back().get(), parts[k].c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (way.back().get() < 0) continue;
    struct stat st {};
    if (::fstatat(way.back().get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || written.count({st.st_dev, st.st_ino}) > 0) {
      continue;
    }
    std::string shown = root;
    for (const std::string& part : parts) shown += "/" + part;
    if (::unlinkat(way.back().get(), parts.back().c_str(), 0) != 0) {
      return systemFailure("remove", shown, errno);
    }
    diagnostics.line("removed " + safeText(shown) + " (a draft)");
    // Then the folders it leaves empty, deepest first.
    for (std::size_t k = parts.size() - 1; k > 0; --k) {
      shown.resize(shown.size() - parts[k].size() - 1);
      if (::unlinkat(way[k - 1].get(), parts[k - 1].c_str(), AT_REMOVEDIR) != 0) break;
      diagnostics.line("removed " + safeText(shown));
    }
  }
  return {};
}

}  // namespace pavimero
