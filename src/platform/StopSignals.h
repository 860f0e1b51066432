// Stopping a long run between two steps when the user interrupts it (SIGINT, Ctrl-C) or a
// scheduler ends it (SIGTERM), instead of dying in the middle of a file.
#ifndef EMWATERMARK_STOPSIGNALS_H
#define EMWATERMARK_STOPSIGNALS_H

#include <atomic>

namespace emw
{

// While it lives, SIGINT and SIGTERM only set Flag() (and record the signal); the run looks at
// the flag between steps. The previous handlers come back at the end.
class StopSignals
{
public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  const std::atomic<bool>& Flag() const;
  int Signal() const; // the signal received, 0 when none
};

} // namespace emw

#endif
