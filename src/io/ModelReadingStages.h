// The steps of reading a model apart, for the benchmark and the tests that time or compare
// them; a run reads through ModelReading.h.
#ifndef EMWATERMARK_MODELREADINGSTAGES_H
#define EMWATERMARK_MODELREADINGSTAGES_H

#include "io/ModelReading.h"

namespace emw
{

struct ModelRead
{
  vtkSmartPointer<vtkPolyData> mesh;   // never null; empty when refused or unreadable
  std::optional<ModelRefusal> refusal; // set when the file was refused
};

// The format's reader alone, its file and cells checked.
ModelRead ReadModelFile(const std::string& path, ModelFormat format);
// Whether ReadModel triangulates what the format's reader gives (PLY and OBJ can hold other
// polygons).
bool IsTriangulatedOnRead(ModelFormat format);
// ReadModelFile, then Triangulate where IsTriangulatedOnRead: ReadCleanModel before cleaning.
ModelRead ReadModel(const std::string& path, ModelFormat format);

} // namespace emw

#endif
