// Runs a command through the shell, as a person or a script would, and keeps its exit code and
// what it wrote.
#ifndef EMWATERMARK_TESTS_COMMANDRUNNER_H
#define EMWATERMARK_TESTS_COMMANDRUNNER_H

#include <string>

namespace emwtest
{

struct CommandRun
{
  int exitCode = -1;    // -1 when the command did not exit normally or could not be started
  std::string out, err; // standard output and standard error (err empty when merged into out)
};

enum class ErrorOutput
{
  Apart,      // standard error kept in err
  IntoOutput, // standard error joined to standard output, in the order written
};

// commandLine is given to the shell as it stands, in dir when dir is not empty.
CommandRun RunCommand(const std::string& commandLine, const std::string& dir = "",
                      ErrorOutput errors = ErrorOutput::Apart);

// Where the `emwatermark` command built beside the tests is.
std::string CliPath();

// The `emwatermark` command built beside the tests, with args as shell words.
CommandRun RunCli(const std::string& args, const std::string& dir = "",
                  ErrorOutput errors = ErrorOutput::Apart);

} // namespace emwtest

#endif
