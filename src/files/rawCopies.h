// rawCopies: copying files and folder trees byte for byte into the output.
//
// The file system decides what a name is: a folder, or a link to one, is
// copied as a tree; a regular file, or a link to one, as a file. Entries of a
// folder are taken in ascending byte order of their names, hidden ones
// included. Anything else (a FIFO, a socket, a device, a dangling link), a
// folder that cannot be listed, and a folder link that leads back into the
// tree being copied are errors; each function returns the first it meets.
//
// These functions decide what is copied, and give the status lines, in the
// build's order; the copies themselves are handed to the caller, which does
// them (on another thread, perhaps) and returns the first error of those.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "errors.h"

namespace pavimero {

// What raw copies report into, and who does the copies.
struct RawCopy {
  std::string_view configPath;  // named where a copyRaw name does not exist
  std::string_view configText;  // shown where a copyRaw name cannot be used
  Diagnostics& diagnostics;
  // Copies the file `source` to `target`.
  std::function<Error(std::string source, std::string target)> copyFile;
  // Makes the folder `target` and every missing folder on the way.
  std::function<Error(std::string target)> makeFolder;
};

// Copies the file `fromDir` + "/" + `fName` to `newDir` + "/" + `fName`.
Error copyFileRaw(const RawCopy& copy, std::string_view fromDir, std::string_view fName,
                  std::string_view newDir);

// Copies the folder `fromDir` + "/" + `currentDir` into `newDir` + "/" +
// `currentDir`, depth first.
Error copyDirRaw(const RawCopy& copy, std::string_view fromDir, std::string_view currentDir,
                 std::string_view newDir);

// Copies what the copyRaw name `fName` (written at offset `at` of the
// configuration) names in `folderPath` into `newDir`, a folder as a tree, a
// file as it is.
Error copyRawName(const RawCopy& copy, std::string_view folderPath, std::string_view fName,
                  std::string_view newDir, std::size_t at);

}  // namespace pavimero
