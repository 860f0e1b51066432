#include "VtkMessages.h"

#include <vtkLogger.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

#include <cstdio>

namespace emcli
{
namespace
{

bool showMessages = false;
bool messagesSeen = false;

// Every kind of message ends in DisplayText here; the base class would hand errors and
// warnings to vtkLogger, which colours them whatever the output is.
class CommandOutputWindow : public vtkOutputWindow
{
public:
  static CommandOutputWindow* New();
  vtkTypeMacro(CommandOutputWindow, vtkOutputWindow);

  void DisplayText(const char* text) override
  {
    messagesSeen = true;
    if (showMessages && text != nullptr)
    {
      std::fputs(text, stderr);
      std::fflush(stderr);
    }
  }
  void DisplayErrorText(const char* text) override { DisplayText(text); }
  void DisplayWarningText(const char* text) override { DisplayText(text); }
  void DisplayGenericWarningText(const char* text) override { DisplayText(text); }
  void DisplayDebugText(const char* text) override { DisplayText(text); }

protected:
  CommandOutputWindow() = default;
};

vtkStandardNewMacro(CommandOutputWindow);

} // namespace

void RouteVtkMessages()
{
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
  vtkNew<CommandOutputWindow> window;
  vtkOutputWindow::SetInstance(window);
}

void ShowVtkMessages(bool show)
{
  showMessages = show;
}

bool VtkReportedMessages()
{
  return messagesSeen;
}

} // namespace emcli
