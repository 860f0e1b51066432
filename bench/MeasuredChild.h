// One measured pipeline run in a forked child: its figures come back over a pipe, and its
// peak resident memory from the kernel's accounting of that child alone (wait4).
#ifndef EMWATERMARK_BENCH_MEASUREDCHILD_H
#define EMWATERMARK_BENCH_MEASUREDCHILD_H

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace emwbench
{

// What the child's body reports: named figures (seconds, counts), in the order given.
class Report
{
public:
  explicit Report(int fd) : fd_(fd) {}
  // Adds to an earlier figure of that name; for names starting "hwm_" keeps the largest.
  void Add(const std::string& name, double value);
  void Fail(const std::string& why);

private:
  int fd_;
};

struct ChildResult
{
  bool ok = false;     // exited with 0 and reported no failure
  std::string failure; // why not, when not ok
  std::map<std::string, double> figures;
  std::vector<std::string> order; // figure names in the order first reported
  double peakMiB = 0.0;           // the child's peak resident set
  double startMiB = 0.0;          // its resident set when the body started
};

// Runs body in a child whose standard output and error go to logPath and whose working
// directory is workDir. The parent should hold little memory: the child starts with its pages.
ChildResult RunMeasured(const std::function<void(Report&)>& body, const std::string& workDir,
                        const std::string& logPath);

// Resident memory figures of this process from /proc/self/status ("VmRSS", "VmHWM"), in MiB.
double ProcStatusMiB(const char* field);

} // namespace emwbench

#endif
