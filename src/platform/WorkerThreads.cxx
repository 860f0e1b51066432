#include "platform/WorkerThreads.h"

#include "platform/ClassicNumbers.h"
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace emw
{

// Threads that take up the work of one pass at a time, handed to them by the one thread that
// owns the pool; they wait between passes and end when the pool goes.
class WorkerPool
{
public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  ~WorkerPool()
  {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
    {
      thread.join();
    }
  }

  // Starts work() on up to helpers threads, starting those missing; returns how many.
  unsigned Begin(unsigned helpers, const std::function<void()>& work)
  {
    busy_ = true;
    const uint64_t current = generation_;
    while (threads_.size() < helpers)
    {
      try
      {
        threads_.emplace_back(&WorkerPool::Loop, this, static_cast<unsigned>(threads_.size()),
                              current);
      }
      catch (...)
      {
        break; // no more threads to be had: those there do the pass
      }
      ++startedThreads;
      ++runningThreads;
    }
    const unsigned engaged = std::min(helpers, static_cast<unsigned>(threads_.size()));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
      wanted_ = engaged;
      running_ = engaged;
      ++generation_;
    }
    wake_.notify_all();
    return engaged;
  }

  void Wait()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
    busy_ = false;
  }

  bool Busy() const { return busy_; }

  // The processors counted when the call began, so that its passes look them up once.
  unsigned processors = 0;

  static std::atomic<uint64_t> startedThreads;
  static std::atomic<unsigned> runningThreads;

private:
  void Loop(unsigned index, uint64_t seen);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const std::function<void()>* work_ = nullptr;
  uint64_t generation_ = 0; // passes handed out
  unsigned wanted_ = 0;     // threads 0 .. wanted_ - 1 take part in the current pass
  unsigned running_ = 0;    // of those, not yet done
  bool ending_ = false;
  bool busy_ = false; // a pass is under way (only the owner looks)
};

std::atomic<uint64_t> WorkerPool::startedThreads{0};
std::atomic<unsigned> WorkerPool::runningThreads{0};

namespace
{

std::atomic<unsigned> requestedThreads{0};

// The pool of the call under way on this thread, and whether this thread is inside a pass (a
// helper doing its part, or the owner while its helpers run): a pass begun there runs alone.
thread_local WorkerPool* callPool = nullptr;
thread_local bool insidePass = false;

} // namespace

void WorkerPool::Loop(unsigned index, uint64_t seen)
{
  insidePass = true;
  // A new thread starts in the process's locale, not in the caller's "C".
  const ScopedClassicNumbers classic;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;)
  {
    wake_.wait(lock, [&] { return ending_ || (generation_ != seen && index < wanted_); });
    if (ending_)
    {
      --runningThreads;
      return;
    }
    seen = generation_;
    const std::function<void()>* work = work_;
    lock.unlock();
    try
    {
      (*work)();
    }
    catch (...)
    {
      // The passes catch their own failures and pass them on; nothing may end the thread.
    }
    lock.lock();
    if (--running_ == 0)
    {
      done_.notify_all();
    }
  }
}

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
  if (callPool != nullptr)
  {
    return callPool->processors;
  }
  static const unsigned processors = AvailableProcessors(); // outside a call: counted once
  return processors;
}

ScopedWorkerThreads::ScopedWorkerThreads(unsigned threads)
    : previous_(requestedThreads.exchange(threads))
{
}

ScopedWorkerThreads::~ScopedWorkerThreads()
{
  requestedThreads = previous_;
}

CallWorkers::CallWorkers()
{
  if (callPool == nullptr)
  {
    pool_ = std::make_unique<WorkerPool>();
    pool_->processors = AvailableProcessors();
    callPool = pool_.get();
    wasInsidePass_ = insidePass;
    insidePass = false; // a helper making copies side by side gets a pool for its own passes
  }
}

CallWorkers::~CallWorkers()
{
  if (pool_ != nullptr)
  {
    callPool = nullptr;
    insidePass = wasInsidePass_;
    pool_.reset(); // joins its threads
  }
}

HelperThreads::HelperThreads(unsigned helpers, const std::function<void()>& work)
{
  if (helpers == 0 || insidePass)
  {
    return;
  }
  pool_ = callPool;
  if (pool_ == nullptr)
  {
    own_ = std::make_unique<WorkerPool>();
    pool_ = own_.get();
  }
  else if (pool_->Busy())
  {
    pool_ = nullptr;
    return;
  }
  engaged_ = pool_->Begin(helpers, work);
  insidePass = true;
}

HelperThreads::~HelperThreads()
{
  Wait();
}

void HelperThreads::Wait()
{
  if (pool_ != nullptr)
  {
    pool_->Wait();
    pool_ = nullptr;
    insidePass = false;
    own_.reset();
  }
}

uint64_t WorkerThreadsStarted()
{
  return WorkerPool::startedThreads;
}

unsigned WorkerThreadsRunning()
{
  return WorkerPool::runningThreads;
}

void ParallelParts(int parts, const std::function<void(int part)>& body, int maxThreads)
{
  const int available = static_cast<int>(std::min(WorkerThreads(), 1u << 16));
  const int threads = std::min({parts, available, maxThreads > 0 ? maxThreads : available});
  if (threads <= 1 || insidePass)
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
  const std::function<void()> work = [&]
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
  {
    // Fewer helpers than asked for (none left to start, or no memory): those there, and this
    // thread, do all the parts.
    HelperThreads helpers(static_cast<unsigned>(threads - 1), work);
    work();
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
