// starterSite: the starter site that `pavimero init` writes, the same files
// as examples/starter/webInput, built into the program.
#pragma once

#include <span>
#include <string_view>

struct StarterFile {
  std::string_view path;  // relative to webInput
  std::string_view content;
};

// Every file of the starter, in ascending order of path.
std::span<const StarterFile> starterFiles();

// Writes the starter into ./webInput and prints each file written and the
// next command. Without `force` it refuses, with exit status 2, when
// ./webInput exists and is not an empty folder; with `force` it writes the
// starter's own files over what is there and leaves every other file alone.
// Stops the build on a write failure.
void writeStarterSite(bool force);
