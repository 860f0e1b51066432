#include "io/ModelReading.h"

#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "io/CellCheck.h"
#include "io/FormatRoundTrip.h"
#include "io/ModelReadingStages.h"
#include "io/ply/PlyFileCheck.h"
#include "io/ply/PlyReading.h"
#include "io/stl/StlReading.h"
#include "io/stl/StlTriangleCount.h"
#include "vtkOBJReader2.h"

#include <vtkCellData.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include <utility>

namespace emw
{
namespace
{

ModelRead Refuse(RefusalReason reason, const std::string& problem)
{
  ModelRead read;
  read.mesh = vtkSmartPointer<vtkPolyData>::New();
  read.refusal = ModelRefusal{reason, problem};
  return read;
}

// Filters follow a reader's point ids without bounds checks.
ModelRead WithValidCells(vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return ModelRead{vtkSmartPointer<vtkPolyData>::New(), std::nullopt};
  }
  if (const std::optional<std::string> problem = FindBadCell(mesh))
  {
    return Refuse(RefusalReason::BadCells, *problem);
  }
  return ModelRead{mesh, std::nullopt};
}

ModelRead ReadStl(const std::string& path)
{
  const std::string& fileName = path;
  FastRead fast = ReadStlFast(fileName);
  if (fast.outcome == FastRead::Outcome::Read)
  {
    return ModelRead{fast.mesh, std::nullopt}; // built from the file: every id names a point
  }
  if (fast.outcome == FastRead::Outcome::Refused)
  {
    return Refuse(RefusalReason::BadStlFile, fast.problem);
  }
  if (const std::optional<std::string> problem = CheckStlTriangleCount(fileName))
  {
    return Refuse(RefusalReason::BadStlFile, *problem);
  }
  vtkNew<vtkSTLReader> reader;
  reader->SetFileName(fileName.c_str());
  reader->Update();
  return WithValidCells(reader->GetOutput());
}

ModelRead ReadPly(const std::string& path)
{
  // VTK's reader trusts the file: it crashes on a face that names a missing vertex or has
  // fewer indices than announced, and allocates whatever the header says. A file that cannot
  // be opened is left to the reader, which reports it in its own way.
  const std::string& fileName = path;
  FastRead fast = ReadPlyFast(fileName);
  if (fast.outcome == FastRead::Outcome::Read)
  {
    return ModelRead{fast.mesh, std::nullopt}; // checked as it was read
  }
  const PlyFileCheck check = CheckPlyFile(fileName);
  if (check.status == PlyFileCheck::Status::Malformed)
  {
    return Refuse(RefusalReason::BadPlyFile, check.problem);
  }
  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(fileName.c_str());
  // Splitting vertices at texture seams re-links faces to other vertices that share a
  // texture coordinate, and overflows the stack on coordinates outside [0, 1]. Texture
  // coordinates are dropped before writing, so the file's own vertices are kept.
  reader->SetDuplicatePointsForFaceTexture(false);
  reader->Update();
  return WithValidCells(reader->GetOutput());
}

ModelRead ReadObj(const std::string& path)
{
  vtkNew<vtkOBJReader2> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return WithValidCells(reader->GetOutput());
}

} // namespace

bool IsTriangulatedOnRead(ModelFormat format)
{
  return format != ModelFormat::Stl;
}

ModelRead ReadModel(const std::string& path, ModelFormat format)
{
  ModelRead read = ReadModelFile(path, format);
  if (IsTriangulatedOnRead(format))
  {
    read.mesh = Triangulate(read.mesh);
  }
  return read;
}

ModelRead ReadModelFile(const std::string& path, ModelFormat format)
{
  ModelRead read;
  switch (format)
  {
  case ModelFormat::Obj:
    read = ReadObj(path);
    break;
  case ModelFormat::Stl:
    read = ReadStl(path);
    break;
  case ModelFormat::Ply:
    read = ReadPly(path);
    break;
  }
  if (!read.mesh)
  {
    read.mesh = vtkSmartPointer<vtkPolyData>::New();
  }
  return read;
}

namespace
{

// Cleans what ReadModel gave, the mesh read released before the cells are compacted.
CleanModel CleanRead(ModelRead read, CleaningPath path)
{
  CleanModel model;
  model.refusal = std::move(read.refusal);
  model.pointsRead = read.mesh->GetNumberOfPoints();
  model.mesh = CleanMesh(std::move(read.mesh), CleaningChoice{path, true});
  return model;
}

} // namespace

CleanModel ReadCleanModel(const std::string& path, ModelFormat format)
{
  return CleanRead(ReadModel(path, format), CleaningPath::Standard);
}

CleanModel ReadModelToExtract(const std::string& path, ModelFormat format)
{
  return CleanRead(ReadModel(path, format), RoundTripOf(format).cleaningToExtract);
}

} // namespace emw
