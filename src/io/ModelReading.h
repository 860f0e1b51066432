// Reading a model: the format's reader, the checks of the file and of the cells it gives,
// triangulation and cleaning.
#ifndef EMWATERMARK_MODELREADING_H
#define EMWATERMARK_MODELREADING_H

#include "io/ModelFormat.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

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
  BadCells    // a reader's cell names a point the mesh lacks
};

struct ModelRefusal
{
  RefusalReason reason = RefusalReason::BadCells;
  std::string problem; // what is wrong where, in the words of the console message
};

struct ModelRead
{
  vtkSmartPointer<vtkPolyData> mesh;   // never null; empty when refused or unreadable
  std::optional<ModelRefusal> refusal; // set when the file was refused
};

// Reads a model: STL as the reader gives it, PLY and OBJ through a triangle filter. A file
// that cannot be read gives an empty mesh; its reader reports that through VTK's own error
// output. Files are checked before VTK's readers see them, and the readers' cells before any
// filter: a refused file gives an empty mesh and the refusal, and nothing is written to the
// console for it.
ModelRead ReadModel(const std::string& path, ModelFormat format);

// The two steps of ReadModel, apart for the benchmark: the format's reader alone, and
// vtkTriangleFilter with its default settings for the formats that can hold other polygons.
ModelRead ReadModelFile(const std::string& path, ModelFormat format);
bool IsTriangulatedOnRead(ModelFormat format);
// Triangulate passes a mesh of triangles through directly (PassTrianglesFast), as the filter
// would; TriangulateWithVtk always runs the filter.
vtkSmartPointer<vtkPolyData> Triangulate(vtkPolyData* mesh);
vtkSmartPointer<vtkPolyData> TriangulateWithVtk(vtkPolyData* mesh);

// vtkCleanPolyData with its default settings: done directly where CleanPolygonsFast covers
// the mesh, by the filter otherwise (CleanMeshWithVtk).
vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* mesh);
vtkSmartPointer<vtkPolyData> CleanMeshWithVtk(vtkPolyData* mesh);

// Stores the cells' point ids in 32 bits where they fit: half the memory for the cells, and
// for the copies of them that the normals filter makes. The ids read back are the same.
void CompactCellStorage(vtkPolyData* mesh);

struct CleanModel
{
  vtkSmartPointer<vtkPolyData> mesh;   // cleaned, never null
  vtkIdType pointsRead = 0;            // before cleaning
  std::optional<ModelRefusal> refusal; // as ReadModel gave it
};

// ReadModel, CleanMesh, then CompactCellStorage once the mesh read is released.
CleanModel ReadCleanModel(const std::string& path, ModelFormat format);

// Cleaning for reading the marks of a mesh read from a file in format: CleanMesh, except where
// a PLY or OBJ file's cells name two points at one position (a tool moved one onto the other:
// smoothing does that to a fan's end and its first point); then the points are merged keeping
// every cell's corners apart (MergeKeepingCellCorners), as the file has them. An STL reader
// merges a file's points itself, so STL is always cleaned.
vtkSmartPointer<vtkPolyData> CleanMeshToExtract(vtkPolyData* mesh, ModelFormat format);
// ReadModel, then CleanMeshToExtract and CompactCellStorage: the model as a watermark is read
// from it.
CleanModel ReadModelToExtract(const std::string& path, ModelFormat format);

} // namespace emw

#endif
