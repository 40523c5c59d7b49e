/*
 * Tells whether an input folder is free, and fills one with a starter's files and the
 * configuration schema; the writing never makes that check itself, so a caller that must not
 * overwrite asks first.
 */
#include "starterSite.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "configSchema.h"
#include "fileOperations.h"

namespace pavimero {

bool inputFolderInUse(std::string_view inputFolder) {
  std::string folder(inputFolder);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link counts as in use even when it leads to an
  // empty folder.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed counts as in use too.
  return !listFolder(folder, entries).empty() || !entries.empty();
}

Error writeStarterSite(std::string_view inputFolder, std::span<const StarterFile> files,
                       Diagnostics& diagnostics) {
  WriteOptions how;
  OutputRecord unrecorded;
  for (const StarterFile& file : files) {
    std::string path = joinPath(inputFolder, file.path);
    Error e = writeFile(path, file.content, how, unrecorded);
    // Files already written stay, and the schema is not reached.
    if (!e.empty()) return e;
    diagnostics.line("wrote " + path);
  }
  // The schema that the starter's configuration names, for editors.
  std::string schema = joinPath(inputFolder, "pavimeroConfig.schema.json");
  Error e = writeFile(schema, configSchema(), how, unrecorded);
  if (!e.empty()) return e;
  diagnostics.line("wrote " + schema);
  diagnostics.line("");
  diagnostics.line(
      "Next: run pavimero to build the site into ./webOutput, or pavimero serve to preview it.");
  return {};
}

}  // namespace pavimero
