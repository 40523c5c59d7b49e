// paths: a path as the build compares it, however it is spelt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pavimero {

// `path` without "." parts and repeated slashes.
std::string normalizedPath(std::string_view path);

// The parts of `path` that name something (neither empty nor "."), in
// order, as views into it.
std::vector<std::string_view> namedParts(std::string_view path);

// A hash of what normalizedPath gives for `path`, made without it; the same
// on every build of the program.
std::uint64_t normalizedHash(std::string_view path);

}  // namespace pavimero
