/*
 * Copies the files and folder trees named for raw copying into the output, working on names and
 * paths rather than on contents. copyRawName checks a name, asks the file system what it is, and
 * hands it to copyDirRaw or copyFileRaw. Folders go through copyTree, which calls itself for
 * subfolders and copyFileRaw for files. No function here returns an error: failures go to check or
 * stop, and the code after a stop relies on it not returning.
 */
#include "rawCopies.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "errors.h"
#include "fileOperations.h"

namespace {

// Whether the folder `target` (resolved) is `current` (resolved) or one of
// its ancestors, so that copying it would never end.
bool leadsBack(const std::string& target, const std::string& current) {
  if (target.empty() || current.empty()) return false;
  if (target == current || target == "/") return true;
  // The slash test keeps siblings apart: target "/a/b" is an ancestor of "/a/b/c", but not of
  // "/a/bc", though both begin with it.
  return current.size() > target.size() && current.compare(0, target.size(), target) == 0 &&
         current[target.size()] == '/';
}

// What the entry at `path` is once links are followed; stops on anything
// that is neither a folder nor a regular file.
bool isFolder(const std::string& path, const std::string& shownName) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because the lstat below may overwrite errno before the last stop reports it.
    int err = errno;
    struct stat link {};
    // stat gives ENOENT both for a missing name and for a link whose target is missing; lstat
    // looks at the link itself and tells them apart.
    if (err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      stop(path + " is a link to nothing (" + shownName + ")");
    }
    if (err == ENOENT) stop(path + " does not exist (" + shownName + ")");
    stop(systemError("stat", path, err));
  }
  if (S_ISDIR(st.st_mode)) return true;
  if (S_ISREG(st.st_mode)) return false;
  stop(path + " is " + std::string(fileKindName(st.st_mode)) +
       ", not a file or folder; raw copies take files and folders only");
}

void copyTree(std::string_view fromDir, std::string_view currentDir, std::string_view newDir) {
  std::string source = joinPath(fromDir, currentDir);
  std::string target = joinPath(newDir, currentDir);
  std::vector<FolderEntry> filesList;
  // Listing comes before makeFolders, so a folder that cannot be listed leaves no new target
  // folder behind.
  check(listFolder(source, filesList));
  printLine(source);
  Color::Green(target);
  check(makeFolders(target));

  // Resolved at most once per folder, and only when a folder link turns up.
  std::string resolvedSource;
  for (const FolderEntry& entry : filesList) {
    const std::string& name = entry.name;
    // The listing already tells plain files and folders; links and the rest
    // are asked about.
    bool folder = entry.type == DT_DIR;
    if (entry.type != DT_DIR && entry.type != DT_REG)
      folder = isFolder(joinPath(source, name), "found in " + source);
    if (!folder) {
      copyFileRaw(source, name, target);
      continue;
    }
    std::string child = joinPath(source, name);
    struct stat link {};
    // A type other than DT_DIR may still be a real folder whose type the listing did not know, so
    // lstat confirms that it is a link.
    if (entry.type != DT_DIR && ::lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (resolvedSource.empty()) resolvedSource = resolvedPath(source);
      if (leadsBack(resolvedPath(child), resolvedSource)) {
        stop(child + " is a link back into " + source +
             ", which is being copied, so the copy would never end");
      }
    }
    // Source and target become the new bases, so both sides go down together: "in/a" and "out/a"
    // with name "b" give "in/a/b" and "out/a/b".
    copyTree(source, name, target);
  }
}

}  // namespace

void copyFileRaw(std::string_view fromDir, std::string_view fName, std::string_view newDir) {
  std::string source = joinPath(fromDir, fName);
  Color::Yellow("copying raw " + source);
  copyFile(source, joinPath(newDir, fName));
}

void copyDirRaw(std::string_view fromDir, std::string_view currentDir, std::string_view newDir) {
  copyTree(fromDir, currentDir, newDir);
}

void copyRawName(std::string_view folderPath, std::string_view fName, std::string_view newDir) {
  Color::Yellow(fName);
  // Checked before the source is looked at, so a name with a problem stops here with nothing
  // copied.
  std::string problem = outputNameProblem(fName, newDir);
  if (!problem.empty())
    stop("copyRaw name " + quoted(fName) + " (./webInput/pavimeroConfig.json) " + problem);
  std::string source = joinPath(folderPath, fName);
  BuildStep step("copying " + source);
  if (isFolder(source, "named under copyRaw in ./webInput/pavimeroConfig.json")) {
    Color::Red(source);
    copyDirRaw(folderPath, fName, newDir);
  } else {
    copyFileRaw(folderPath, fName, newDir);
  }
}
