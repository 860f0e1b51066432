// The choice between our writers and VTK's, for the tests, the benchmark and the fuzzers that
// compare the two; a run writes through ModelWriting.h.
#ifndef EMWATERMARK_WRITERCHOICE_H
#define EMWATERMARK_WRITERCHOICE_H

#include "io/ModelFormat.h"
#include "io/OutputFile.h"

#include <string>

class vtkPolyData;

namespace emw
{

// One writer alone, straight into path (no temporary file, no fallback): ours, and VTK's with
// the write checks WriteModel applies to it.
FastWrite WriteWithOurWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path);
bool WriteWithVtkWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path);

// Process-wide: true sends every write to VTK's writers, the reference that the tests and the
// benchmark compare our writers with.
void UseVtkWritersOnly(bool only);

} // namespace emw

#endif
