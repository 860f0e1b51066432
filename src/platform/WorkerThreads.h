// The threads the parallel passes of a run share (reading, cleaning, the marks' valences, the
// votes, the trace's search, the normals, writing, the copies side by side), and parallel loops
// whose result never depends on how many there are: every pass writes only its own slots.
#ifndef EMWATERMARK_WORKERTHREADS_H
#define EMWATERMARK_WORKERTHREADS_H

#include <cstdint>
#include <functional>

namespace emw
{

// The threads of every parallel pass: 0 (the default) means one per processor. For the benchmark
// and the tests, which compare thread counts.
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

// Calls body(begin, end) on disjoint chunks covering [0, count), on up to WorkerThreads()
// threads (the caller's among them); small counts run on the caller's thread alone.
void ParallelFor(int64_t count, int64_t minChunk,
                 const std::function<void(int64_t begin, int64_t end)>& body);

// Calls body(part) for part in [0, parts), one call per thread at a time, on at most
// maxThreads threads (0: WorkerThreads()).
void ParallelParts(int parts, const std::function<void(int part)>& body, int maxThreads = 0);

} // namespace emw

#endif
