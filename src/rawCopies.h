// rawCopies: copying files and folder trees byte for byte into the output.
//
// The file system decides what a name is: a folder, or a link to one, is
// copied as a tree; a regular file, or a link to one, as a file. Entries of a
// folder are taken in ascending byte order of their names, hidden ones
// included. Anything else (a FIFO, a socket, a device, a dangling link), a
// folder that cannot be listed, and a folder link that leads back into the
// tree being copied stop the build.
#pragma once

#include <string_view>

// Copies the file `fromDir` + "/" + `fName` to `newDir` + "/" + `fName`.
void copyFileRaw(std::string_view fromDir, std::string_view fName, std::string_view newDir);

// Copies the folder `fromDir` + "/" + `currentDir` into `newDir` + "/" +
// `currentDir`, depth first.
void copyDirRaw(std::string_view fromDir, std::string_view currentDir, std::string_view newDir);

// The raw-copy step for one name of the configuration's copyRaw list.
void copyRawName(std::string_view folderPath, std::string_view fName, std::string_view newDir);
