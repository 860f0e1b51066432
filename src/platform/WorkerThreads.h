// The threads the parallel passes of a run share (reading, cleaning, the marks' valences, the
// votes, the trace's search, the normals, writing, the copies side by side), and parallel loops
// whose result never depends on how many there are: every pass writes only its own slots.
#ifndef EMWATERMARK_WORKERTHREADS_H
#define EMWATERMARK_WORKERTHREADS_H

#include <cstdint>
#include <functional>
#include <memory>

namespace emw
{

// The threads of every parallel pass: 0 (the default) means the processors this process may
// use (AvailableProcessors: its affinity and CPU quota). For the benchmark and the tests, which
// compare thread counts.
void SetWorkerThreads(unsigned threads);
unsigned WorkerThreads();

// Sets the threads for its lifetime, then gives back the setting it found.
class ScopedWorkerThreads
{
public:
  explicit ScopedWorkerThreads(unsigned threads);
  ~ScopedWorkerThreads();
  ScopedWorkerThreads(const ScopedWorkerThreads&) = delete;
  ScopedWorkerThreads& operator=(const ScopedWorkerThreads&) = delete;

private:
  unsigned previous_;
};

class WorkerPool;

// The worker threads of one call, for the passes run on the thread that holds it: started
// when a pass first needs them, as many as the largest pass asked for, and joined when it goes,
// so that no thread outlives the call (a host may unload the library right after). Every
// exported call holds one, and so does the command for its whole run; under one already held
// on the thread it does nothing. Passes on a thread without one start threads for that pass.
class CallWorkers
{
public:
  CallWorkers();
  ~CallWorkers();
  CallWorkers(const CallWorkers&) = delete;
  CallWorkers& operator=(const CallWorkers&) = delete;

private:
  std::unique_ptr<WorkerPool> pool_; // null when an outer one serves
  bool wasInsidePass_ = false;
};

// Runs work() once on each of up to `helpers` other threads (the calling thread's pool's, or
// ones started for it) while the caller goes on; Wait, or the destructor, waits for them. A
// pass begun inside another pass on the same thread, or on a helper, gets no helpers.
class HelperThreads
{
public:
  HelperThreads(unsigned helpers, const std::function<void()>& work);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  unsigned Engaged() const { return engaged_; } // how many run work()
  void Wait();

private:
  std::unique_ptr<WorkerPool> own_; // the pass's own threads, without a call's pool
  WorkerPool* pool_ = nullptr;
  unsigned engaged_ = 0;
};

// Threads the passes have started in this process so far, and those of them not yet ended:
// for the tests and the benchmark.
uint64_t WorkerThreadsStarted();
unsigned WorkerThreadsRunning();

// Calls body(begin, end) on disjoint chunks covering [0, count), on up to WorkerThreads()
// threads (the caller's among them); small counts run on the caller's thread alone.
void ParallelFor(int64_t count, int64_t minChunk,
                 const std::function<void(int64_t begin, int64_t end)>& body);

// Calls body(part) for part in [0, parts), one call per thread at a time, on at most
// maxThreads threads (0: WorkerThreads()).
void ParallelParts(int parts, const std::function<void(int part)>& body, int maxThreads = 0);

} // namespace emw

#endif
