/*
 * Writes the starter's files below ./webInput, first refusing a webInput in use unless force is
 * set. The paths are relative, so the current folder decides where the site goes.
 */
#include "starterSite.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "color.h"
#include "errors.h"
#include "fileOperations.h"

namespace {

// Whether ./webInput holds anything: a file of that name, or a folder with
// any entry in it.
bool inputFolderInUse() {
  struct stat st {};
  // lstat does not follow links, so a link named webInput counts as in use, even one to an empty
  // folder.
  if (::lstat("webInput", &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  std::vector<FolderEntry> entries;
  // A failed listing also counts as in use.
  return !listFolder("webInput", entries).empty() || !entries.empty();
}

}  // namespace

void writeStarterSite(bool force) {
  if (!force && inputFolderInUse()) {
    refuse(
        "./webInput is not empty; init writes a new site only into an empty or missing webInput "
        "(--force writes the starter's files over it and leaves the others alone)");
  }
  for (const StarterFile& file : starterFiles()) {
    std::string path = "./webInput/" + std::string(file.path);
    writeFile(path, file.content);
    printLine("wrote " + path);
  }
  printLine("");
  printLine(
      "Next: run pavimero to build the site into ./webOutput, or pavimero serve to preview it.");
}
