#include "platform/StopSignals.h"

#include <csignal>

namespace emw
{
namespace
{

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

extern "C" void RequestStop(int signal)
{
#if defined(_WIN32)
  std::signal(signal, RequestStop); // Windows resets the handler before calling it
#endif
  stopSignal.store(signal);
  stopRequested.store(true);
}

#if defined(_WIN32)
void (*previousInt)(int) = SIG_DFL;
void (*previousTerm)(int) = SIG_DFL;
#else
struct sigaction previousInt, previousTerm;
#endif

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

} // namespace

StopSignals::StopSignals()
{
  stopRequested.store(false);
  stopSignal.store(0);
#if defined(_WIN32)
  previousInt = std::signal(SIGINT, RequestStop);
  previousTerm = std::signal(SIGTERM, RequestStop);
#else
  struct sigaction action = {};
  action.sa_handler = RequestStop;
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

} // namespace emw
