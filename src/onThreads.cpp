/*
 * Runs piece(0) to piece(count - 1) side by side, the first on the calling thread, and waits for
 * all.
 */
#include "onThreads.h"

#include <thread>
#include <vector>

void onThreads(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count == 0) return;
  std::vector<std::thread> running;
  running.reserve(count - 1);
  for (std::size_t k = 1; k < count; ++k) running.emplace_back(piece, k);
  piece(0);
  for (std::thread& t : running) t.join();
}
