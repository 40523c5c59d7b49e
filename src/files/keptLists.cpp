/*
 * Stores a list of names as a marker line followed by NUL-ended names, in a folder beside the
 * output folder. Reading accepts only a file that begins with that marker, and writing an empty
 * list deletes the file.
 */
#include "keptLists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pavimero {

namespace {

constexpr std::string_view listMark = "pavimero kept list 1\n";

}  // namespace

std::string keptListPath(std::string_view outputFolder, std::string_view name) {
  // Trailing slashes go first, so that "site/out/" and "site/out" both lead to "site/.pavimero/".
  std::string_view folder = outputFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::size_t slash = folder.rfind('/');
  std::string path(slash == std::string_view::npos ? std::string_view()
                                                   : folder.substr(0, slash + 1));
  path += ".pavimero/";
  path += name;
  return path;
}

std::vector<std::string> readKeptList(std::string_view path) {
  std::string text;
  std::vector<std::string> names;
  // A text shorter than the mark compares unequal too, so an empty file gives no names.
  if (!readFile(path, text).empty() || text.compare(0, listMark.size(), listMark) != 0) {
    return names;
  }
  // Each name ends with a NUL byte, which no name holds.
  for (std::size_t at = listMark.size(); at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) return {};  // cut short: no list
    names.emplace_back(text, at, end - at);
    at = end + 1;
  }
  return names;
}

Error writeKeptList(std::string_view path, const std::vector<std::string>& names,
                    const WriteOptions& how) {
  std::string file(path);
  if (names.empty()) {
    // A list that is already gone counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return systemFailure("remove", path, errno);
    return {};
  }
  std::string folder = file.substr(0, file.rfind('/'));
  // Makes one level only: the folder above must exist. One left by an earlier build is fine.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return systemFailure("make folder", folder, errno);
  }
  std::string text(listMark);
  for (const std::string& name : names) {
    text += name;
    text += '\0';
  }
  OutputRecord unrecorded;
  return writeFile(path, text, how, unrecorded);
}

}  // namespace pavimero
