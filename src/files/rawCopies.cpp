#include "rawCopies.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fileOperations.h"
#include "nearNames.h"
#include "places.h"

namespace pavimero {

namespace {

// Whether the folder `target` (resolved) is `current` (resolved) or one of
// its ancestors, so that copying it would never end.
bool leadsBack(const std::string& target, const std::string& current) {
  if (target.empty() || current.empty()) return false;
  if (target == current || target == "/") return true;
  return current.size() > target.size() && current.compare(0, target.size(), target) == 0 &&
         current[target.size()] == '/';
}

// Tells in `folder` what the entry at `path` is once links are followed; an
// error for anything that is neither a folder nor a regular file.
Error isFolder(const std::string& path, const std::string& shownName, bool& folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    struct stat link {};
    if (err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // The name is there, as a link; what it leads to is not.
      return {Kind::notReadable, path + " is a link to nothing (" + shownName + ")"};
    }
    if (err == ENOENT) return {Kind::notFound, path + " does not exist (" + shownName + ")"};
    return systemFailure("stat", path, err);
  }
  folder = S_ISDIR(st.st_mode);
  if (folder || S_ISREG(st.st_mode)) return {};
  return {path + " is " + std::string(fileKindName(st.st_mode)) +
          ", not a file or folder; raw copies take files and folders only"};
}

}  // namespace

Error copyFileRaw(const RawCopy& copy, std::string_view fromDir, std::string_view fName,
                  std::string_view newDir) {
  std::string source = joinPath(fromDir, fName);
  copy.diagnostics.copying("copying raw " + source);
  return copy.copyFile(source, joinPath(newDir, fName));
}

namespace {

// A folder on the way from the copied root to the folder being copied: its
// identity, and its path as the build spells it.
struct OpenFolder {
  dev_t device;
  ino_t inode;
  std::string path;
};

Error copyTree(const RawCopy& copy, std::string_view fromDir, std::string_view currentDir,
               std::string_view newDir, std::vector<OpenFolder>& way) {
  std::string source = joinPath(fromDir, currentDir);
  std::string target = joinPath(newDir, currentDir);
  std::vector<FolderEntry> filesList;
  Error e = listFolder(source, filesList);
  if (!e.empty()) return e;
  copy.diagnostics.statusLine(source);
  copy.diagnostics.progress(target);
  e = copy.makeFolder(target);
  if (!e.empty()) return e;
  struct stat here {};
  if (::stat(source.c_str(), &here) == 0) way.push_back({here.st_dev, here.st_ino, source});

  std::string resolvedSource;
  for (const FolderEntry& entry : filesList) {
    const std::string& name = entry.name;
    // The listing already tells plain files and folders; links and the rest
    // are asked about.
    bool folder = entry.type == DT_DIR;
    if (entry.type != DT_DIR && entry.type != DT_REG) {
      e = isFolder(joinPath(source, name), "found in " + source, folder);
      if (!e.empty()) return e;
    }
    if (!folder) {
      e = copyFileRaw(copy, source, name, target);
      if (!e.empty()) return e;
      continue;
    }
    std::string child = joinPath(source, name);
    struct stat link {};
    if (entry.type != DT_DIR && ::lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (resolvedSource.empty()) resolvedSource = resolvedPath(source);
      if (leadsBack(resolvedPath(child), resolvedSource)) {
        return {child + " is a link back into " + source +
                ", which is being copied, so the copy would never end"};
      }
      // A link may also lead, directly or by a way out of the site, to a
      // folder of the copy that is no ancestor by name (d/x -> e, e/y -> d).
      struct stat to {};
      if (::stat(child.c_str(), &to) == 0) {
        for (const OpenFolder& open : way) {
          if (open.device == to.st_dev && open.inode == to.st_ino) {
            return {child + " is a link back into " + open.path +
                    ", which is being copied, so the copy would never end"};
          }
        }
      }
    }
    e = copyTree(copy, source, name, target, way);
    if (!e.empty()) return e;
  }
  if (!way.empty() && way.back().path == source) way.pop_back();
  return {};
}

}  // namespace

Error copyDirRaw(const RawCopy& copy, std::string_view fromDir, std::string_view currentDir,
                 std::string_view newDir) {
  std::vector<OpenFolder> way;
  return copyTree(copy, fromDir, currentDir, newDir, way);
}

Error copyRawName(const RawCopy& copy, std::string_view folderPath, std::string_view fName,
                  std::string_view newDir, std::size_t at) {
  copy.diagnostics.copying(fName);
  std::string problem = outputNameProblem(fName, newDir);
  if (!problem.empty()) {
    return errorAt(Kind::notWritable, copy.configPath, copy.configText, at,
                   "copyRaw name " + quoted(fName) + " " + problem);
  }
  std::string source = joinPath(folderPath, fName);
  BuildStep step("copying " + source);
  bool folder = false;
  Error e = isFolder(source, "named under copyRaw in " + std::string(copy.configPath), folder);
  if (!e.empty()) {
    std::string near = nearNameInFolder(source);
    if (!near.empty() && e.kind == Kind::notFound) {
      e.text += "; did you mean " + near + "?";
    }
    return e;
  }
  if (!folder) return copyFileRaw(copy, folderPath, fName, newDir);
  copy.diagnostics.copyingFolder(source);
  return copyDirRaw(copy, folderPath, fName, newDir);
}

}  // namespace pavimero
