// starterSite: the starter sites that `pavimero init` writes, the same files
// as examples/starter/webInput (a blog) and examples/docs/webInput (a
// documentation site, `init --docs`), built into the program.
#pragma once

#include <span>
#include <string_view>

#include "diagnostics.h"
#include "errors.h"

namespace pavimero {

struct StarterFile {
  std::string_view path;  // relative to webInput
  std::string_view content;
};

// Every file of the starter blog, in ascending order of path.
std::span<const StarterFile> starterFiles();

// Every file of the starter documentation site, in ascending order of path.
std::span<const StarterFile> docsStarterFiles();

// Whether the input folder holds anything: a file of that name, or a folder
// with any entry in it.
bool inputFolderInUse(std::string_view inputFolder);

// Writes a starter's `files` into `inputFolder`, over what is there, leaving
// every other file alone, then the schema its configuration names
// (pavimeroConfig.schema.json), and gives a line for each file written and
// then the next command. Returns the first write that fails.
Error writeStarterSite(std::string_view inputFolder, std::span<const StarterFile> files,
                       Diagnostics& diagnostics);

}  // namespace pavimero
