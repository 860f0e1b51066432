// The worker threads' loop: every index visited once, whatever the number of threads, and a
// failure in any chunk passed on to the caller after all threads have stopped. A call's passes
// share one set of threads, none left behind when it ends; the processors counted from the
// affinity and the control group's CPU quota.
#include "platform/WorkerThreads.h"
#include "platform/OrderedChunks.h"
#include "platform/ProcessorCount.h"

#include "EMwatermark.h"
#include "EmbedCalls.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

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

#if defined(__linux__)
// Threads of this process now, from the kernel: what is left once a call has ended.
int ThreadsOfProcess()
{
  return static_cast<int>(emwtest::ListDir("/proc/self/task").size());
}
#endif

// Passes one after the other, passes begun inside a pass and chunks consumed in order: within a
// call they start the pool's threads once, and the call leaves none behind.
TEST(WorkerThreads, ACallStartsItsThreadsOnceAndLeavesNone)
{
  const emw::ScopedWorkerThreads seven(7);
#if defined(__linux__)
  const int threadsBefore = ThreadsOfProcess();
#endif
  const uint64_t startedBefore = emw::WorkerThreadsStarted();
  std::vector<std::atomic<int>> seen(5000);
  std::string expected;
  for (int begin = 0; begin < 1000; begin += 10)
  {
    expected += std::to_string(begin) + "-" + std::to_string(begin + 10) + ";";
  }
  {
    const emw::CallWorkers call;
    for (int pass = 0; pass < 50; ++pass)
    {
      emw::ParallelFor(5000, 16,
                       [&](int64_t begin, int64_t end)
                       {
                         // A pass inside a pass runs on the thread that begins it.
                         emw::ParallelFor(end - begin, 1,
                                          [&](int64_t b, int64_t e)
                                          {
                                            for (int64_t i = begin + b; i < begin + e; ++i)
                                            {
                                              ++seen[static_cast<size_t>(i)];
                                            }
                                          });
                       });
      std::string joined;
      ASSERT_TRUE((emw::ProcessChunksInOrder<std::string>(
          1000, 10,
          [](size_t begin, size_t end, std::string& text)
          { text = std::to_string(begin) + "-" + std::to_string(end) + ";"; },
          [&](const std::string& text)
          {
            joined += text;
            return true;
          })));
      ASSERT_EQ(joined, expected);
    }
    // ParallelFor's six helpers serve the chunks' seven producers one after the other.
    EXPECT_LE(emw::WorkerThreadsStarted() - startedBefore, 7u);
  }
  for (const std::atomic<int>& count : seen)
  {
    ASSERT_EQ(count, 50);
  }
  EXPECT_EQ(emw::WorkerThreadsRunning(), 0u);
#if defined(__linux__)
  EXPECT_EQ(ThreadsOfProcess(), threadsBefore);
#endif
}

// The exported call holds the pool: a whole embed starts fewer threads than the processors it
// is given, and none of them is running once it has returned.
TEST(WorkerThreads, AnEmbedStartsFewerThreadsThanItsProcessorsAndLeavesNone)
{
  emwtest::ScratchDir dir;
  const emwtest::ScopedWorkingDir cwd(dir.Path());
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeTerrainScan(90, 90), "scan.ply"));
  // VTK's parallel loops keep threads of their own (TBB's), which this does not count.
  const emw::ScopedWorkerThreads five(5);
  const uint64_t startedBefore = emw::WorkerThreadsStarted();
  ASSERT_EQ(emwtest::Embed("scan.ply", emwtest::kSampleId, "marked.ply"), EMWATERMARK_OK);
  EXPECT_GT(emw::WorkerThreadsStarted() - startedBefore, 0u);
  EXPECT_LE(emw::WorkerThreadsStarted() - startedBefore, 4u);
  EXPECT_EQ(emw::WorkerThreadsRunning(), 0u);
}

// Quotas as the control groups state them, nested groups taking the tightest.
TEST(ProcessorCount, CgroupQuotasRoundUpAndTheTightestHolds)
{
  EXPECT_EQ(emw::ProcessorsOfQuota(200000, 100000), 2u);
  EXPECT_EQ(emw::ProcessorsOfQuota(150000, 100000), 2u);
  EXPECT_EQ(emw::ProcessorsOfQuota(50000, 100000), 1u);
  EXPECT_FALSE(emw::ProcessorsOfQuota(-1, 100000));
  EXPECT_FALSE(emw::ProcessorsOfQuota(100000, 0));

  emwtest::ScratchDir root;
  const auto folder = [&](const std::string& path)
  {
    std::string made = root.Path();
    for (size_t start = 1; start <= path.size();)
    {
      const size_t slash = std::min(path.find('/', start), path.size());
      made += path.substr(start - 1, slash - start + 1);
      ::mkdir(made.c_str(), 0755);
      start = slash + 1;
    }
    return made;
  };
  const auto write = [](const std::string& path, const std::string& text)
  { ASSERT_TRUE(emwtest::WriteFile(path, text)); };
  // v2: the group says "max", its parent 3.5 processors.
  write(folder("/box/job") + "/cpu.max", "max 100000\n");
  write(folder("/box") + "/cpu.max", "350000 100000\n");
  // v1, both controllers in one mount: a quota of 1.2 processors.
  write(folder("/cpu,cpuacct/svc") + "/cpu.cfs_quota_us", "120000\n");
  write(folder("/cpu,cpuacct/svc") + "/cpu.cfs_period_us", "100000\n");
  // v1 without a limit.
  write(folder("/cpu/free") + "/cpu.cfs_quota_us", "-1\n");
  write(folder("/cpu/free") + "/cpu.cfs_period_us", "100000\n");

  struct Case
  {
    const char* cgroup;
    std::optional<unsigned> processors;
  };
  const Case cases[] = {
      {"0::/box/job\n", 4u},
      {"0::/box\n", 4u},
      {"0::/elsewhere\n", std::nullopt},
      {"4:memory:/x\n2:cpu,cpuacct:/svc\n", 2u},
      {"2:cpu:/free\n", std::nullopt},
      {"2:cpu,cpuacct:/svc\n0::/box/job\n", 2u},
      {"", std::nullopt},
      {"garbage\n", std::nullopt},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.cgroup);
    EXPECT_EQ(emw::CgroupProcessorLimit(c.cgroup, root.Path()), c.processors);
  }
}

#if defined(__linux__)
// Under an affinity of two processors (as `taskset -c 0-1` gives) the default is two threads.
TEST(ProcessorCount, TheAffinityBoundsTheDefault)
{
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&all));
  EXPECT_GE(emw::AvailableProcessors(), 1u);
  EXPECT_LE(emw::AvailableProcessors(), allowed);
  if (allowed < 2)
  {
    GTEST_SKIP() << "one processor allowed";
  }
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
  {
    if (CPU_ISSET(cpu, &all))
    {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
  const unsigned underTwo = emw::AvailableProcessors();
  unsigned inCall = 0;
  {
    const emw::CallWorkers call;
    inCall = emw::WorkerThreads();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(underTwo, 2u);
  EXPECT_EQ(inCall, 2u);
}
#endif

} // namespace
