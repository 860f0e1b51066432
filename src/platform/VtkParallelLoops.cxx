#include "platform/VtkParallelLoops.h"

#include <vtkSMPTools.h>

#include <mutex>

namespace emw
{

void RunVtkLoopsOnCallingThread()
{
  // The backend is process-wide and not safe to change during a loop: it is changed once,
  // before the first run's first loop, every other run waiting here meanwhile.
  static std::once_flag once;
  std::call_once(once, [] { vtkSMPTools::SetBackend("Sequential"); });
}

} // namespace emw
