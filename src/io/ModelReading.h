// Reading a model for a run: the format's reader, the checks of the file and of the cells it
// gives, triangulation and cleaning. The steps apart are in ModelReadingStages.h.
#ifndef EMWATERMARK_MODELREADING_H
#define EMWATERMARK_MODELREADING_H

#include "io/ModelFormat.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <memory>
#include <optional>
#include <string>

class vtkPolyData;

namespace emw
{

// Why a model file was refused before any filter saw what it holds.
enum class RefusalReason
{
  BadStlFile, // a binary STL's triangle count does not fit the file
  BadPlyFile, // anything VTK's PLY reader would misread or crash on
  BadCells,   // a reader's cell names a point the mesh lacks
  NotAFile    // the path names a FIFO, a device, a folder or a socket: never opened
};

struct ModelRefusal
{
  RefusalReason reason = RefusalReason::BadCells;
  std::string problem; // what is wrong where, in the words of the console message
};

struct CleanModel
{
  vtkSmartPointer<vtkPolyData> mesh;   // cleaned, never null
  vtkIdType pointsRead = 0;            // before cleaning
  std::optional<ModelRefusal> refusal; // set when the file was refused
};

// Reads a model (STL as the reader gives it, PLY and OBJ triangulated) and cleans it, its
// cells compacted once the mesh read is released. A file that cannot be read gives an empty
// mesh; its reader reports that through VTK's own error output. Files are checked before VTK's
// readers see them, and the readers' cells before any filter: a refused file gives an empty
// mesh and the refusal, and nothing is written to the console for it.
// The path is UTF-8, as every reader and check opens it (by its UTF-16 name on Windows).
CleanModel ReadCleanModel(const std::string& path, ModelFormat format);

// ReadCleanModel, but cleaned as the format's file is cleaned before its marks are read
// (FormatRoundTrip): a PLY or OBJ file's two points of one cell at one position (a tool moved
// one onto the other: smoothing does that to a fan's end and its first point) stay apart, as
// the file has them.
CleanModel ReadModelToExtract(const std::string& path, ModelFormat format);

// For its lifetime, on the thread that holds it, the model file at path is read once: the
// first read of it that gives cells (no refusal) is kept for the next read of that path, which
// takes it and is the last to be served so. The command's guard reads the model to look for
// marks before the run reads it to embed; both then clean what one read of the file gave.
class ModelReadOnce
{
public:
  explicit ModelReadOnce(const std::string& path);
  ~ModelReadOnce();
  ModelReadOnce(const ModelReadOnce&) = delete;
  ModelReadOnce& operator=(const ModelReadOnce&) = delete;

  struct Kept;

private:
  std::unique_ptr<Kept> kept_;
};

} // namespace emw

#endif
