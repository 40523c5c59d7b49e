// keptLists: short lists of output names that a build keeps for the next
// one, in ".pavimero/" beside the output folder: the files a build wrote
// twice (so that the next build holds back the earlier write instead of
// writing a file only to write it again), the pages it made of drafts (so
// that a build without drafts removes them).
//
// A list is a cache, never a source of truth: one that is missing, of
// another version or unreadable reads as empty. It is written whole and put
// in place in one step, only when it changed, and removed when empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "fileOperations.h"

namespace pavimero {

// The path of the list `name` kept for the output folder `outputFolder`.
std::string keptListPath(std::string_view outputFolder, std::string_view name);

// The names of the list at `path`, as written; empty when there is none.
std::vector<std::string> readKeptList(std::string_view path);

// Writes `names` as the list at `path` (making ".pavimero/" when needed), or
// removes the list when `names` is empty.
Error writeKeptList(std::string_view path, const std::vector<std::string>& names,
                    const WriteOptions& how);

}  // namespace pavimero
