// A line on standard error for a step that takes a while: shown only on a terminal and only
// once the step has run for a second (a quick run prints nothing), counting the seconds, and
// wiped when the step ends, so that the step's own output follows on a clean line.
#ifndef EMWATERMARK_CLI_PROGRESSLINE_H
#define EMWATERMARK_CLI_PROGRESSLINE_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace emcli
{

bool StandardErrorIsTerminal();

class ProgressLine
{
public:
  explicit ProgressLine(std::string what); // "tracing suspect.stl"
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

private:
  void Show();

  std::string what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

} // namespace emcli

#endif
