#include "platform/StopSignals.h"

#include <csignal>

#if defined(_WIN32)
#include <io.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace emw
{
namespace
{

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
std::atomic<bool> stopAtOnce{false};
// The files being written, one slot each: copies made side by side write several at once.
constexpr int kFilesInProgress = 1024;
std::atomic<const char*> filesInProgress[kFilesInProgress];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Only async-signal-safe calls: unlink and _exit.
extern "C" void HandleStopSignal(int signal)
{
#if defined(_WIN32)
  std::signal(signal, HandleStopSignal); // Windows resets the handler before calling it
#endif
  stopSignal.store(signal);
  if (!stopAtOnce.load() && !stopRequested.load())
  {
    stopRequested.store(true);
    return;
  }
  for (std::atomic<const char*>& slot : filesInProgress)
  {
    if (const char* path = slot.load())
    {
#if defined(_WIN32)
      _unlink(path);
#else
      unlink(path);
#endif
    }
  }
  _exit(128 + signal);
}

#if defined(_WIN32)
void (*previousInt)(int) = SIG_DFL;
void (*previousTerm)(int) = SIG_DFL;
#else
struct sigaction previousInt, previousTerm;
#endif

} // namespace

StopSignals::StopSignals(StopMode mode)
{
  stopRequested.store(false);
  stopSignal.store(0);
  stopAtOnce.store(mode == StopMode::Now);
#if defined(_WIN32)
  previousInt = std::signal(SIGINT, HandleStopSignal);
  previousTerm = std::signal(SIGTERM, HandleStopSignal);
#else
  struct sigaction action = {};
  action.sa_handler = HandleStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART; // reads and writes under way go on
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
#endif
}

StopSignals::~StopSignals()
{
#if defined(_WIN32)
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
#else
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
#endif
}

const std::atomic<bool>& StopSignals::Flag() const
{
  return stopRequested;
}

int StopSignals::Signal() const
{
  return stopSignal.load();
}

FileInProgress::FileInProgress(const std::string& path) : path_(path)
{
  for (int i = 0; i < kFilesInProgress; ++i)
  {
    const char* expected = nullptr;
    if (filesInProgress[i].compare_exchange_strong(expected, path_.c_str()))
    {
      slot_ = i;
      return;
    }
  }
}

FileInProgress::~FileInProgress()
{
  if (slot_ >= 0)
  {
    filesInProgress[slot_].store(nullptr);
  }
}

} // namespace emw
