// nearNames: "did you mean" for a name that is almost one the build knows.
//
// A name is near another when their distance over lowercased bytes (edits
// and swaps of neighbouring bytes, each one) is at most 2 (at most 1 when the shorter is 4 bytes or
// fewer), or when one is a prefix of the other of at least 3 bytes. Two names that differ in letter
// case alone are near.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pavimero {

// Whether `a` and `b` are equal but for the letter case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The index of the candidate nearest to `name` among those near it: the
// smallest distance, then the first in `candidates`; npos when none is near
// or `name` is one of them.
std::size_t nearestName(std::string_view name, std::span<const std::string_view> candidates);

// The same over a list of texts.
std::size_t nearestName(std::string_view name, std::span<const std::string> candidates);

}  // namespace pavimero
