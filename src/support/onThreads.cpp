#include "onThreads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace pavimero {

std::size_t onThreads(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count == 0) return 1;
  std::vector<std::thread> running;
  running.reserve(count - 1);
  std::size_t started = 1;
  try {
    for (; started < count; ++started) running.emplace_back(piece, started);
  } catch (const std::system_error&) {
    // The system refuses more threads (a low limit of processes): the
    // pieces left are done here, one after another.
  }
  piece(0);
  for (std::size_t k = started; k < count; ++k) piece(k);
  for (std::thread& t : running) t.join();
  return running.size() + 1;
}

}  // namespace pavimero
