// onThreads: a few large pieces of one task, each on a thread of its own,
// for the work of a build that one thread would do in one go (reading and
// decoding a large data file).
//
// The calling thread takes piece 0 and waits for the others, so when it
// returns every piece is done and everything the pieces wrote is seen. Where
// the system refuses a thread, the pieces that had none are done on the
// calling thread: the work is the same, only slower.
#pragma once

#include <cstddef>
#include <functional>

namespace pavimero {

// Runs `piece(k)` for every k below `count`, each on its own thread, piece 0
// on this one, and returns when all have ended, with the number of threads
// that did them.
std::size_t onThreads(std::size_t count, const std::function<void(std::size_t)>& piece);

}  // namespace pavimero
