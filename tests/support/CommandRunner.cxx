/*
 * Runs a shell command through popen and gathers its output, error text and exit code; RunCli does
 * so for the command at EMW_CLI_PATH.
 */
#include "CommandRunner.h"

#include "TestSupport.h"

#include <sys/wait.h>

#include <cstdio>

namespace emwtest
{

CommandRun RunCommand(const std::string& commandLine, const std::string& dir, ErrorOutput errors)
{
  // Standard error goes to a file of its own, so that a full pipe never blocks the command.
  ScratchDir errDir;
  const std::string errPath = errDir / "err";
  // With && the command does not run when the directory cannot be entered.
  std::string command = dir.empty() ? "" : "cd '" + dir + "' && ";
  command += commandLine;
  command += errors == ErrorOutput::Apart ? " 2>'" + errPath + "'" : " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CommandRun run;
  char buffer[4096];
  size_t n;
  while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
  {
    run.out.append(buffer, n);
  }
  // pclose waits for the command to end, so the error file is complete when it is read below.
  const int status = pipe ? pclose(pipe) : -1;
  run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (errors == ErrorOutput::Apart)
  {
    run.err = ReadFile(errPath);
  }
  return run;
}

std::string CliPath()
{
  return EMW_CLI_PATH;
}

CommandRun RunCli(const std::string& args, const std::string& dir, ErrorOutput errors)
{
  return RunCommand(std::string("'") + EMW_CLI_PATH + "' " + args, dir, errors);
}

} // namespace emwtest
