// Writing a model: the format's VTK writer into a temporary file beside the output, renamed
// into place only when the written file is complete.
#ifndef EMWATERMARK_MODELWRITING_H
#define EMWATERMARK_MODELWRITING_H

#include "io/ModelFormat.h"

#include <string>

class vtkPolyData;

namespace emw
{

// How a model is written where a format allows a choice.
struct WriteOptions
{
  bool stlBinary = false; // STL as binary rather than ASCII text
};

// Writes with the format's VTK writer (PLY binary; STL ASCII unless options say binary) into a
// temporary file beside path and renames it into place only when the writer succeeded.
// Returns false, with nothing left at path, on any failure; an exception (memory running out)
// removes the temporary and passes on.
bool WriteModel(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                const WriteOptions& options = WriteOptions());

} // namespace emw

#endif
