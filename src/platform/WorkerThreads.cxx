#include "platform/WorkerThreads.h"

#include "platform/ClassicNumbers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace emw
{
namespace
{

std::atomic<unsigned> requestedThreads{0};

} // namespace

void SetWorkerThreads(unsigned threads)
{
  requestedThreads = threads;
}

unsigned WorkerThreads()
{
  const unsigned requested = requestedThreads;
  if (requested != 0)
  {
    return requested;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

ScopedWorkerThreads::ScopedWorkerThreads(unsigned threads)
    : previous_(requestedThreads.exchange(threads))
{
}

ScopedWorkerThreads::~ScopedWorkerThreads()
{
  requestedThreads = previous_;
}

void ParallelParts(int parts, const std::function<void(int part)>& body, int maxThreads)
{
  const int available = static_cast<int>(std::min(WorkerThreads(), 1u << 16));
  const int threads = std::min({parts, available, maxThreads > 0 ? maxThreads : available});
  if (threads <= 1)
  {
    for (int part = 0; part < parts; ++part)
    {
      body(part);
    }
    return;
  }
  std::atomic<int> next{0};
  std::mutex failedMutex;
  std::exception_ptr failed;
  const auto work = [&]
  {
    for (int part = next++; part < parts; part = next++)
    {
      try
      {
        body(part);
      }
      catch (...)
      {
        // The first failure passes on to the caller once every thread has stopped.
        const std::lock_guard<std::mutex> lock(failedMutex);
        if (!failed)
        {
          failed = std::current_exception();
        }
        next = parts;
      }
    }
  };
  std::vector<std::thread> helpers;
  try
  {
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t)
    {
      // A new thread starts in the process's locale, not in the caller's "C".
      helpers.emplace_back(
          [&work]
          {
            const ScopedClassicNumbers classic;
            work();
          });
    }
  }
  catch (...)
  {
    // Fewer threads than asked for (none left to make, or no memory): those made, and this
    // one, do all the parts.
  }
  work();
  for (std::thread& helper : helpers)
  {
    helper.join();
  }
  if (failed)
  {
    std::rethrow_exception(failed);
  }
}

void ParallelFor(int64_t count, int64_t minChunk,
                 const std::function<void(int64_t begin, int64_t end)>& body)
{
  if (count <= 0)
  {
    return;
  }
  const int64_t threads =
      std::min<int64_t>(static_cast<int64_t>(WorkerThreads()), (count + minChunk - 1) / minChunk);
  if (threads <= 1)
  {
    body(0, count);
    return;
  }
  // A few chunks per thread even out uneven work.
  const int parts = static_cast<int>(std::min<int64_t>(threads * 4, count));
  ParallelParts(parts,
                [&](int part)
                {
                  const int64_t begin = count * part / parts;
                  const int64_t end = count * (part + 1) / parts;
                  body(begin, end);
                });
}

} // namespace emw
