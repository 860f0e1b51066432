// Forking the child, the pipe its figures come back over, and its peak memory from wait4.
#include "MeasuredChild.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace emwbench
{
namespace
{

// Runs a piece of work in a forked child, so that its peak memory can be measured apart from the
// parent's. The child sends its figures as text lines through a pipe, by way of Report, and
// RunMeasured reads them until the pipe closes, then collects the exit status and the peak. This
// function repeats write until all bytes are out, as one call may take fewer. It bypasses stdio
// buffers, so figures sent before a crash still reach the parent.
void WriteAll(int fd, const std::string& text)
{
  size_t done = 0;
  while (done < text.size())
  {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
    {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

} // namespace

// The parent splits the line at its first space, so a name must not contain one.
void Report::Add(const std::string& name, double value)
{
  char line[256];
  std::snprintf(line, sizeof line, "%s %.9g\n", name.c_str(), value);
  WriteAll(fd_, line);
}

void Report::Fail(const std::string& why)
{
  WriteAll(fd_, "! " + why + "\n");
}

double ProcStatusMiB(const char* field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon keeps the prefix from matching a longer field name. A line with 204800 kB gives 200
  // MiB.
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
  {
    if (line.compare(0, prefix.size(), prefix) == 0)
    {
      return std::atof(line.c_str() + prefix.size()) / 1024.0; // the kernel reports kB
    }
  }
  return 0.0;
}

ChildResult RunMeasured(const std::function<void(Report&)>& body, const std::string& workDir,
                        const std::string& logPath)
{
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0)
  {
    result.failure = "pipe failed";
    return result;
  }
  // Buffered output would otherwise be copied into the child and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    close(fds[0]);
    // Opened before the change of folder, so a relative logPath is taken from the parent's folder.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0)
    {
      dup2(log, 1);
      dup2(log, 2);
      close(log);
    }
    Report report(fds[1]);
    if (chdir(workDir.c_str()) != 0)
    {
      report.Fail("cannot enter " + workDir);
      _exit(1);
    }
    // Recorded before the body runs, so that memory present from the start can be told from what
    // the body adds.
    report.Add("start_mib", ProcStatusMiB("VmRSS"));
    body(report);
    std::fflush(nullptr);
    close(fds[1]);
    _exit(0); // no static destructors: the parent only wants the figures
  }
  // The parent must give up its own write end, or the read loop would never see the end of the
  // pipe.
  close(fds[1]);
  if (pid < 0)
  {
    close(fds[0]);
    result.failure = "fork failed";
    return result;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  // Reading comes before waiting: a child that filled the pipe would block, and a parent already
  // in wait4 would never empty it.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
  {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  if (wait4(pid, &status, 0, &usage) != pid)
  {
    result.failure = "wait4 failed";
    return result;
  }
  result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.rfind("! ", 0) == 0)
    {
      result.failure = line.substr(2);
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos)
    {
      continue;
    }
    const std::string name = line.substr(0, space);
    if (result.figures.find(name) == result.figures.end())
    {
      result.order.push_back(name);
    }
    const double value = std::atof(line.c_str() + space + 1);
    double& figure = result.figures[name];
    // A name sent more than once is summed, except for high-water marks, which keep the largest.
    // Two lines of 0.5 and 0.3 give 0.8, while hwm_ lines of 100 and 80 give 100.
    figure = name.rfind("hwm_", 0) == 0 ? std::max(figure, value) : figure + value;
  }
  result.startMiB = result.figures["start_mib"];
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    // A reason sent by the child says more than its exit code and is kept.
    if (result.failure.empty())
    {
      result.failure = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                           : "exit code " + std::to_string(WEXITSTATUS(status));
    }
    return result;
  }
  // A child that exits with 0 after calling Fail still counts as failed.
  result.ok = result.failure.empty();
  return result;
}

} // namespace emwbench
