// pruneOutput: removes from the output folder what the last build did not
// write, for `pavimero build --prune`.
#pragma once

#include <string_view>

#include "diagnostics.h"
#include "errors.h"
#include "fileOperations.h"

namespace pavimero {

// Removes every file, then every empty folder, under `outputDir` that is not
// among the paths of `record` (compared by device and inode, however the build spelled
// the path), giving the line "removed PATH" for each. Links are removed,
// never followed, so nothing outside `outputDir` is touched. Returns the
// first removal or listing that fails.
Error pruneOutput(std::string_view outputDir, const OutputRecord& record, Diagnostics& diagnostics);

}  // namespace pavimero
