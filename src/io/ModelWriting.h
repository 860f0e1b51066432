// Writing a model: our own writer of the format, or the format's VTK writer for what ours do
// not cover, into a temporary file beside the output, renamed into place only when the
// written file is complete. Both give the same bytes; WriterChoice.h picks one, for the tests
// and the benchmark that compare them.
#ifndef EMWATERMARK_MODELWRITING_H
#define EMWATERMARK_MODELWRITING_H

#include "io/ModelFormat.h"

#include <string>

class vtkPolyData;

namespace emw
{

class SharedDigestStart;

// How a model is written where a format allows a choice.
struct WriteOptions
{
  bool stlBinary = false; // STL as binary rather than ASCII text
  // When set, receives the SHA-256 (hex) of the file written, taken from the bytes as our
  // writers write them, or from the file once VTK's writer has written it; left alone when
  // the write fails.
  std::string* sha256 = nullptr;
  // For the copies of a batch: the digest resumes where this file parts from the first one's.
  SharedDigestStart* sharedDigest = nullptr;
};

// Writes what the format's VTK writer writes (STL ASCII unless options say binary, PLY binary
// with the mesh's colours, OBJ text) into a temporary file beside path and renames it into
// place only when the writer succeeded. Returns false, with nothing left at path, on any
// failure; a failure of our own writer is tried again with VTK's, which reports it as it
// always has. An exception (memory running out) removes the temporary and passes on.
bool WriteModel(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                const WriteOptions& options = WriteOptions());

} // namespace emw

#endif
