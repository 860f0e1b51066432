#include "platform/StopSignals.h"

#include <chrono>
#include <csignal>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <time.h>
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
// Files being opened now, and whether a stop at once has begun: a file that another thread
// creates while the handler removes the others must not outlive the process.
std::atomic<int> filesBeingOpened{0};
std::atomic<bool> stoppingNow{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void RemoveFilesInProgress()
{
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
}

void SleepAMillisecond()
{
#if defined(_WIN32)
  Sleep(1);
#else
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
#endif
}

// Only async-signal-safe calls: unlink, nanosleep and _exit.
extern "C" void HandleStopSignal(int signal)
{
#if defined(_WIN32)
  std::signal(signal, HandleStopSignal); // Windows resets the handler before calling it
#endif
  stopSignal.store(signal);
  // Two signals taken at the same moment on two threads: one of them is the second.
  if (!stopAtOnce.load() && !stopRequested.exchange(true))
  {
    return;
  }
  // A file opened from now on waits for the end. One being opened on another thread may appear
  // after the first removal: the files are removed again once it is open (a quarter of a
  // second at the most, as this thread may be the one opening).
  stoppingNow.store(true);
  RemoveFilesInProgress();
  for (int waited = 0; waited < 250 && filesBeingOpened.load() > 0; ++waited)
  {
    SleepAMillisecond();
  }
  RemoveFilesInProgress();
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

FileOpening::FileOpening()
{
  ++filesBeingOpened;
  while (stoppingNow.load())
  {
    // The process is ending: this file is not begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileOpening::~FileOpening()
{
  --filesBeingOpened;
}

} // namespace emw
