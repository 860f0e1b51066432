// Where VTK's own parallel loops (the bounds of points, the point locators) run.
#ifndef EMWATERMARK_VTKPARALLELLOOPS_H
#define EMWATERMARK_VTKPARALLELLOOPS_H

namespace emw
{

// Runs VTK's parallel loops on the calling thread from the first call on, once per process.
// Its threading library ends the process when a worker of its own cannot start a thread (too
// little address space or too many processes); on the caller's thread nothing is started, and
// our own worker threads report such a failure instead.
void RunVtkLoopsOnCallingThread();

} // namespace emw

#endif
