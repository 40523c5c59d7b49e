/*
 * Hands the whole view to XXH3 with its default seed.
 */
#include "hashing.h"

#include <xxhash.h>

namespace pavimero {

std::uint64_t stableHash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace pavimero
