// The worker threads' loop: every index visited once, whatever the number of threads, and a
// failure in any chunk passed on to the caller after all threads have stopped.
#include "platform/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace
{

TEST(WorkerThreads, EveryIndexOnceAndFailuresReachTheCaller)
{
  for (unsigned threads : {1u, 2u, 7u, 64u})
  {
    SCOPED_TRACE(threads);
    emw::SetWorkerThreads(threads);
    for (int64_t count : {0, 1, 999, 100000})
    {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      emw::ParallelFor(count, 16,
                       [&](int64_t begin, int64_t end)
                       {
                         for (int64_t i = begin; i < end; ++i)
                         {
                           ++seen[static_cast<size_t>(i)];
                         }
                       });
      for (int64_t i = 0; i < count; ++i)
      {
        ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << "index " << i << " of " << count;
      }
    }
    EXPECT_THROW(emw::ParallelFor(100000, 16,
                                  [](int64_t begin, int64_t end)
                                  {
                                    if (begin <= 77777 && 77777 < end)
                                    {
                                      throw std::bad_alloc();
                                    }
                                  }),
                 std::bad_alloc);
  }
  emw::SetWorkerThreads(0);
}

} // namespace
