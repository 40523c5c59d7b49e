// pruneOutput: removes from the output folder what the last build did not
// write, for `pavimero build --prune`.
#pragma once

#include <string_view>

// Removes every file, then every empty folder, under `outputDir` that is not
// among recordedOutput() (compared by device and inode, however the build
// spelled the path), printing "removed PATH" for each. Links are removed,
// never followed, so nothing outside `outputDir` is touched. A removal that
// fails stops the build.
void pruneOutput(std::string_view outputDir);
