/*
 * Runs the picture tool as a child process and turns its outcome into one sentence. SetCommandPath
 * should be called before RenderMarksPicture, as FindTool looks beside the stored command path
 * first and only then on the PATH. The arguments go to the child as a list, without a shell, so
 * paths with spaces need no quoting.
 */
#include "PictureTool.h"

#include <vtksys/Process.h>
#include <vtksys/SystemTools.hxx>

#include <string>
#include <vector>

namespace emcli
{
namespace
{

std::string& CommandPath()
{
  // Set on first use, so no order of static initialisation matters.
  static std::string path;
  return path;
}

const char* const kToolName = "emw_marks_picture";

std::string FindTool()
{
  const std::string name = std::string(kToolName) + vtksys::SystemTools::GetExecutableExtension();
  std::string self, error;
  // argv[0] may be a bare name, so it is first resolved to the program's full path; only then is
  // its folder known.
  if (!CommandPath().empty() &&
      vtksys::SystemTools::FindProgramPath(CommandPath().c_str(), self, error))
  {
    const std::string beside = vtksys::SystemTools::GetFilenamePath(self) + "/" + name;
    if (vtksys::SystemTools::FileIsExecutable(beside))
    {
      return beside;
    }
  }
  return vtksys::SystemTools::FindProgram(kToolName);
}

// Runs argv with the command's standard streams; the exit code, or -1 when it did not exit.
int Run(const std::vector<std::string>& argv)
{
  // The pointers borrow from argv, which outlives the process object here. The list must end in a
  // null pointer.
  std::vector<const char*> words;
  for (const std::string& word : argv)
  {
    words.push_back(word.c_str());
  }
  words.push_back(nullptr);
  vtksysProcess* process = vtksysProcess_New();
  if (process == nullptr)
  {
    return -1;
  }
  vtksysProcess_SetCommand(process, words.data());
  // Shared streams let the child write straight to the terminal; there is no pipe to drain before
  // waiting.
  vtksysProcess_SetPipeShared(process, vtksysProcess_Pipe_STDOUT, 1);
  vtksysProcess_SetPipeShared(process, vtksysProcess_Pipe_STDERR, 1);
  vtksysProcess_Execute(process);
  vtksysProcess_WaitForExit(process, nullptr);
  // A child that could not start, or was ended by a signal, is not in the exited state and gives
  // -1.
  const int code = vtksysProcess_GetState(process) == vtksysProcess_State_Exited
                       ? vtksysProcess_GetExitValue(process)
                       : -1;
  vtksysProcess_Delete(process);
  return code;
}

} // namespace

void SetCommandPath(const char* argv0)
{
  CommandPath() = argv0 != nullptr ? argv0 : "";
}

std::string RenderMarksPicture(const std::string& model, const std::string& png, bool verbose)
{
  const std::string tool = FindTool();
  if (tool.empty())
  {
    return std::string("the picture needs ") + kToolName +
           " beside emwatermark or on the PATH (built with EMWATERMARK_BUILD_TOOLS=ON)";
  }
  std::vector<std::string> argv{tool, model, png};
  if (verbose)
  {
    argv.push_back("--verbose");
  }
#if !defined(_WIN32) && !defined(__APPLE__)
  // VTK renders through X here, offscreen but on a display.
  std::string display;
  // A DISPLAY that is set but empty counts as none.
  if (!vtksys::SystemTools::GetEnv("DISPLAY", display) || display.empty())
  {
    const std::string xvfbRun = vtksys::SystemTools::FindProgram("xvfb-run");
    if (xvfbRun.empty())
    {
      return "no display to render on: set DISPLAY, or install xvfb (scripts/setup.sh --test) "
             "so that xvfb-run is found";
    }
    // The tool and its arguments follow as the command xvfb-run starts; -a picks a free display
    // number, and the screen setting is one argument for -s.
    argv.insert(argv.begin(), {xvfbRun, "-a", "-s", "-screen 0 1280x1024x24"});
  }
#endif
  const int code = Run(argv);
  if (code != 0)
  {
    return "the picture could not be written to " + png + " (" + kToolName +
           (code < 0 ? " did not finish)" : " exited " + std::to_string(code) + ")");
  }
  return "";
}

} // namespace emcli
