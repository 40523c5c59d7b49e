/*
 * Checks how many threads a work item is told it may use while it is prepared. Each test runs
 * items whose prepare step only records that number, then compares the records: a lone item gets
 * all 4 threads of its runner, while 100 items, or the items of a runner with one thread, get 1
 * each.
 */
#include "workItems.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace pavimero {

namespace {

// Items that only say how many threads they were given.
struct Counted {
  Diagnostics out{false, Diagnostics::Sink::kept};
  WriteOptions how;
  OutputRecord record;
  OutputClaims claims;
  std::vector<std::size_t> threads;

  Error run(std::size_t jobs, std::size_t items) {
    WorkRunner runner(jobs, out, how, record, claims);
    threads.assign(items, 0);
    for (std::size_t i = 0; i < items; ++i) {
      std::unique_ptr<WorkItem> item = runner.item();
      // Each item writes only its own slot, and the vector has its full size before the first add,
      // so preparing items side by side needs no lock.
      item->prepare = [this, i](WorkItem& self, std::size_t) {
        threads[i] = self.threads;
        return Error();
      };
      Error e = runner.add(std::move(item));
      if (!e.empty()) return e;
    }
    return runner.finish();
  }
};

TEST(WorkRunner, AnItemMayUseTheBuildsThreadsOnlyWhenItIsMadeReadyAlone) {
  Counted alone;
  ASSERT_TRUE(alone.run(4, 1).empty());
  EXPECT_EQ(alone.threads[0], 4u);
  Counted many;
  ASSERT_TRUE(many.run(4, 100).empty());
  for (std::size_t t : many.threads) EXPECT_EQ(t, 1u) << "more threads than -j would work";
  Counted one;
  ASSERT_TRUE(one.run(1, 3).empty());
  for (std::size_t t : one.threads) EXPECT_EQ(t, 1u);
}

}  // namespace

}  // namespace pavimero
