// Writing a model: our own writer of the format, or the format's VTK writer for what ours do
// not cover, into a temporary file beside the output, renamed into place only when the
// written file is complete. Both give the same bytes.
#ifndef EMWATERMARK_MODELWRITING_H
#define EMWATERMARK_MODELWRITING_H

#include "io/ModelFormat.h"
#include "io/OutputFile.h"

#include <string>

class vtkPolyData;

namespace emw
{

// How a model is written where a format allows a choice.
struct WriteOptions
{
  bool stlBinary = false; // STL as binary rather than ASCII text
};

// Writes what the format's VTK writer writes (STL ASCII unless options say binary, PLY binary
// with the mesh's colours, OBJ text) into a temporary file beside path and renames it into
// place only when the writer succeeded. Returns false, with nothing left at path, on any
// failure; a failure of our own writer is tried again with VTK's, which reports it as it
// always has. An exception (memory running out) removes the temporary and passes on.
bool WriteModel(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                const WriteOptions& options = WriteOptions());

// One writer alone, straight into path (no temporary file, no fallback), for the tests that
// compare the two: ours, and VTK's with the write checks WriteModel applies to it.
FastWrite WriteWithOurWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path);
bool WriteWithVtkWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path);

// Process-wide: true sends every write to VTK's writers, the reference that the tests and the
// benchmark compare our writers with.
void UseVtkWritersOnly(bool only);

} // namespace emw

#endif
