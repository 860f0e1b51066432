// Stopping a long run when the user interrupts it (SIGINT, Ctrl-C) or a scheduler ends it
// (SIGTERM) without leaving half a file: between two steps, or at once with the file being
// written removed.
#ifndef EMWATERMARK_STOPSIGNALS_H
#define EMWATERMARK_STOPSIGNALS_H

#include <atomic>
#include <string>

namespace emw
{

enum class StopMode
{
  AfterStep, // the first signal sets Flag() for the run to stop between steps; a second one
             // stops at once
  Now        // every signal stops at once
};

// While it lives, SIGINT and SIGTERM are handled as mode says. Stopping at once removes the
// file in progress (FileInProgress) and exits with 128 + the signal's number. The previous
// handlers come back at the end.
class StopSignals
{
public:
  explicit StopSignals(StopMode mode);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  const std::atomic<bool>& Flag() const;
  int Signal() const; // the signal received, 0 when none
};

// Names a file being written (a temporary that is renamed into place when complete) for its
// lifetime, so that a stop at once removes it; up to 1024 such files at a time, one per copy
// being made.
class FileInProgress
{
public:
  explicit FileInProgress(const std::string& path);
  ~FileInProgress();
  FileInProgress(const FileInProgress&) = delete;
  FileInProgress& operator=(const FileInProgress&) = delete;

private:
  std::string path_;
  int slot_ = -1;
};

// Opening (creating) a file in progress, for its lifetime: a stop at once that begins on
// another thread meanwhile removes the files in progress again once it is open, so that none
// created at that moment is left; a file opened once a stop at once has begun waits for the
// process to end instead.
class FileOpening
{
public:
  FileOpening();
  ~FileOpening();
  FileOpening(const FileOpening&) = delete;
  FileOpening& operator=(const FileOpening&) = delete;
};

} // namespace emw

#endif
