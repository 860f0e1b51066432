// The console streams and the log files of the run on the calling thread. A run writes them
// through these, so that copies made side by side can each keep theirs in memory and have
// them written out in order, as one run after the other would.
#ifndef EMWATERMARK_RUNOUTPUT_H
#define EMWATERMARK_RUNOUTPUT_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace emw
{

// The console output and error streams: std::cout and std::cerr, unless a RunCapture holds
// this thread's.
std::ostream& ConsoleOut();
std::ostream& ConsoleError();

// A log file in the current directory, opened for writing and truncated ("./name"), or its
// stand-in in this thread's RunCapture.
std::unique_ptr<std::ostream> OpenRunLog(const std::string& name);

// While it lives, the calling thread's console lines and log files go to memory.
class RunCapture
{
public:
  RunCapture();
  ~RunCapture();
  RunCapture(const RunCapture&) = delete;
  RunCapture& operator=(const RunCapture&) = delete;

  // Stops capturing on this thread; what was captured stays for the calls below, which may be
  // made on any thread.
  void Release();

  // Writes the console text to std::cout and std::cerr in the order it was written.
  void ReplayConsole() const;
  // Writes each log file that was opened with what it last held.
  void WriteLogs() const;

  struct Chunk
  {
    bool error;
    std::string text;
  };
  struct Log
  {
    std::string name;
    std::string text;
  };

  class Buffers;

private:
  std::unique_ptr<Buffers> buffers_;
  bool active_ = true;
};

} // namespace emw

#endif
