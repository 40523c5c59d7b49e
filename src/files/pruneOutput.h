// pruneOutput: removes from the output folder what the last build did not
// write, for `pavimero build --prune`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Removes each of `pages` (paths beneath `outputDir`, as an earlier build
// wrote them for drafts) that `record` lacks, giving "removed PATH (a
// draft)", then each folder on its way that this leaves empty ("removed
// FOLDER"). A path that leaves `outputDir`, passes a link or names a folder
// is left alone, as is one that is gone already. Returns the first removal
// that fails.
Error removeDraftPages(std::string_view outputDir, const std::vector<std::string>& pages,
                       const OutputRecord& record, Diagnostics& diagnostics);

}  // namespace pavimero
