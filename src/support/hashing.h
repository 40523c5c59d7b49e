// hashing: hashes of bytes whose values the algorithm fixes (XXH3, 64 bits),
// the same on every build of the program by any compiler: for what a build
// keeps on disk for the next one, where std::hash, whose values each
// standard library chooses, would not read back.
#pragma once

#include <cstdint>
#include <string_view>

namespace pavimero {

std::uint64_t stableHash(std::string_view bytes);

}  // namespace pavimero
