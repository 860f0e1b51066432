// emw_marks_picture MODEL PNG: renders where MODEL's watermark sits and how well it reads
// (`emwatermark extract MODEL --png PNG` runs it). Needs a display where VTK renders through
// X; xvfb-run gives one.
#include "MarksPicture.h"

#include "EMwatermark.h"

#include <vtkOutputWindow.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: emw_marks_picture MODEL PNG\n";
    return 2;
  }
  // VTK's messages stay off the standard output, which is the command's report.
  vtkOutputWindow::GetInstance()->SetDisplayModeToAlwaysStdErr();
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
