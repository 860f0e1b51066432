/*
 * Keeps a process-wide thread count, where 0 selects the hardware's figure, and writes strings to
 * C streams, counting a short write as a failure.
 */
#include "io/fast/OrderedChunks.h"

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
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool WriteAll(std::FILE* file, const std::string& text)
{
  return text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

} // namespace emw
