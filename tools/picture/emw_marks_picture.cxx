// emw_marks_picture MODEL PNG [--verbose]: renders where MODEL's watermark sits and how well it
// reads
// (`emwatermark extract MODEL --png PNG` runs it). Needs a display where VTK renders through
// X; xvfb-run gives one.
#include "MarksPicture.h"

#include "EMwatermark.h"

#include <vtkLogger.h>
#include <vtkObject.h>
#include <vtkOutputWindow.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  const bool verbose = argc == 4 && std::string(argv[3]) == "--verbose";
  if (argc != 3 && !verbose)
  {
    std::cerr << "usage: emw_marks_picture MODEL PNG [--verbose]\n";
    return 2;
  }
  // VTK's messages stay off the standard output, which is the command's report, and reach
  // standard error as plain text only when asked for: the writer's follow-up of a file it
  // could not open blames the disk.
  vtkOutputWindow::GetInstance()->SetDisplayModeToAlwaysStdErr();
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
  vtkObject::SetGlobalWarningDisplay(verbose ? 1 : 0);
  try
  {
    const emcli::MarkedModel model = emcli::ReadMarkedModel(argv[1]);
    if (model.status != 0)
    {
      std::cerr << "emw_marks_picture: " << argv[1] << ": the model cannot be read (code "
                << model.status << ")\n";
      return 1;
    }
    if (!emwpic::WriteMarksPicture(model, argv[2]))
    {
      std::cerr << "emw_marks_picture: the picture cannot be written to " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  catch (...)
  {
    std::cerr << "emw_marks_picture: out of memory or internal error\n";
    return 3;
  }
}
