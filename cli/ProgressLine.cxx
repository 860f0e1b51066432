/*
 * Shows elapsed seconds from a second thread while the owner works. The constructor starts the
 * thread only on a terminal; the destructor sets done_ under the mutex, wakes the thread and joins
 * it, so the line is wiped before the owner prints anything more.
 */
#include "ProgressLine.h"

#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace emcli
{

bool StandardErrorIsTerminal()
{
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(std::string what) : what_(std::move(what))
{
  if (StandardErrorIsTerminal())
  {
    thread_ = std::thread([this] { Show(); });
  }
}

ProgressLine::~ProgressLine()
{
  if (thread_.joinable())
  {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
}

void ProgressLine::Show()
{
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t shown = 0; // the length of the line on the terminal
  for (int seconds = 1;; ++seconds)
  {
    // Releases the mutex while waiting and returns true as soon as done_ is set, so a finished
    // step is not held up for the rest of the second.
    if (ended_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; }))
    {
      break;
    }
    const std::string line = "emwatermark: " + what_ + " (" + std::to_string(seconds) + " s)";
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    // The seconds only gain digits, so the last length covers all earlier ones.
    shown = line.size();
  }
  if (shown > 0)
  {
    // Spaces rather than an erase sequence, which not every Windows console knows.
    std::fprintf(stderr, "\r%s\r", std::string(shown, ' ').c_str());
    std::fflush(stderr);
  }
}

} // namespace emcli
