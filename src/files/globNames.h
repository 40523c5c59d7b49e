// globNames: names in the configuration that stand for many files.
//
// A name holding '*' or '?' is a glob, matched against the files under the
// input folder: '*' stands for any bytes and '?' for one byte, within one
// part of a path; a part that is exactly "**" stands for any number of
// folders, none included. As in the shell, '*' and '?' do not match the
// leading '.' of a name unless the pattern's part starts with '.', and
// "**" does not go into hidden folders. Links to folders are followed for
// the parts that name them, never for "**". Matches come in ascending byte
// order of their paths. A name without '*' or '?' is no glob.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace pavimero {

// Whether `name` is a glob.
bool isGlob(std::string_view name);

// Whether the part `name` matches the part `pattern` ('*' and '?').
bool matchesPart(std::string_view pattern, std::string_view name);

// What a glob may match.
enum class GlobMatches { files, filesAndFolders };

// The paths under `root`, relative to it, that `pattern` matches: regular
// files (links to them included), and folders too where asked; a folder
// matched takes the place of everything inside it. A folder that cannot be
// listed on the way is passed over.
std::vector<std::string> globMatches(std::string_view root, std::string_view pattern,
                                     GlobMatches what);

}  // namespace pavimero
