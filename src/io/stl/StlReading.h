// STL files read straight into the mesh that vtkSTLReader builds with its default settings:
// binary and ASCII, the corners merged by exact coordinates in the order they come, and the
// triangles whose corners merged dropped.
#ifndef EMWATERMARK_STLREADING_H
#define EMWATERMARK_STLREADING_H

#include "io/FastRead.h"

#include <string>

namespace emw
{

// Refuses a binary file whose declared triangle count the check refuses. Leaves to VTK's
// reader every file it cannot read whole (missing, short, of an unknown type, a syntax error
// in ASCII), so that its messages stay VTK's own.
FastRead ReadStlFast(const std::string& path);

} // namespace emw

#endif
