#include "entry/VtkMessagesHeld.h"

#include <vtkObject.h>

#include <mutex>

namespace emw
{
namespace
{

std::mutex holding;
int holders = 0;   // runs under way that hold VTK's messages back
int displayed = 1; // VTK's switch as the first of them found it

} // namespace

VtkMessagesHeld::VtkMessagesHeld()
{
  const std::lock_guard<std::mutex> lock(holding);
  if (holders++ == 0)
  {
    displayed = vtkObject::GetGlobalWarningDisplay();
    vtkObject::GlobalWarningDisplayOff();
  }
}

VtkMessagesHeld::~VtkMessagesHeld()
{
  const std::lock_guard<std::mutex> lock(holding);
  if (--holders == 0)
  {
    vtkObject::SetGlobalWarningDisplay(displayed);
  }
}

} // namespace emw
