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
#include "platform/FileAccess.h"
#include "platform/VtkParallelLoops.h"
#include "vtkOBJReader2.h"

#include <vtkCellData.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>

#include <new>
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
  // The reader is handed the bytes the check read, not the file, which may have been replaced
  // or rewritten since.
  std::string checked;
  const PlyFileCheck check = CheckPlyFile(fileName, &checked);
  if (check.status == PlyFileCheck::Status::Malformed)
  {
    return Refuse(RefusalReason::BadPlyFile, check.problem);
  }
  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(fileName.c_str());
  if (check.status == PlyFileCheck::Status::Readable)
  {
    reader->SetReadFromInputString(true);
    reader->SetInputString(checked);
    std::string().swap(checked);
  }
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
  if (reader->GetOutOfMemory())
  {
    throw std::bad_alloc(); // the run ends as any other that runs out of memory
  }
  return WithValidCells(reader->GetOutput());
}

} // namespace

bool IsTriangulatedOnRead(ModelFormat format)
{
  return format != ModelFormat::Stl;
}

struct ModelReadOnce::Kept
{
  std::string path;
  std::optional<ModelRead> read; // the first read, until the second takes it
  bool served = false;
};

namespace
{

thread_local ModelReadOnce::Kept* readOnce = nullptr;

} // namespace

ModelReadOnce::ModelReadOnce(const std::string& path) : kept_(std::make_unique<Kept>())
{
  kept_->path = path;
  if (readOnce == nullptr)
  {
    readOnce = kept_.get();
  }
}

ModelReadOnce::~ModelReadOnce()
{
  if (readOnce == kept_.get())
  {
    readOnce = nullptr;
  }
}

ModelRead ReadModel(const std::string& path, ModelFormat format)
{
  ModelReadOnce::Kept* once =
      readOnce != nullptr && readOnce->path == path && !readOnce->served ? readOnce : nullptr;
  if (once != nullptr && once->read)
  {
    // What the first read gave: the cleanings leave the mesh they are given as it was.
    ModelRead read = std::move(*once->read);
    once->read.reset();
    once->served = true;
    return read;
  }
  ModelRead read = ReadModelFile(path, format);
  if (IsTriangulatedOnRead(format))
  {
    read.mesh = Triangulate(read.mesh);
  }
  if (once != nullptr && !read.refusal && read.mesh->GetNumberOfCells() > 0)
  {
    once->read = read; // a second reference: the first reader's cleaning leaves it whole
  }
  return read;
}

ModelRead ReadModelFile(const std::string& path, ModelFormat format)
{
  RunVtkLoopsOnCallingThread(); // every run reads a model before any VTK loop
  // Reading a FIFO or a device would wait for a writer or never end, and its size means
  // nothing. A missing file is left to the readers, which report it in their own words.
  if (const std::optional<std::string> kind = NotARegularFile(path))
  {
    return Refuse(RefusalReason::NotAFile, *kind);
  }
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
