#include "hashing.h"

#include <gtest/gtest.h>

namespace pavimero {

namespace {

// The values are XXH3's own: records written by one build of the program
// read back with any other.
TEST(StableHash, IsXxh3OfTheBytes) {
  EXPECT_EQ(stableHash(""), 0x2D06800538D394C2ULL);
  EXPECT_EQ(stableHash("a"), 0xE6C632B61E964E1FULL);
  EXPECT_NE(stableHash("ab"), stableHash("ba"));
}

}  // namespace

}  // namespace pavimero
