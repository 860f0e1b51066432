// libFuzzer target: the fast PLY reading against vtkPLYReader, then the passing of triangles
// and the cleaning against vtkTriangleFilter and vtkCleanPolyData. A file the fast path reads
// must be one the PLY file check accepts, since only such files reach VTK's reader.
#include "FastReadingFuzzer.h"
#include "MeshDifference.h"
#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "io/ModelReading.h"
#include "io/ply/PlyFileCheck.h"
#include "io/ply/PlyReading.h"

#include <vtkNew.h>
#include <vtkPLYReader.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  emwfuzz::QuietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string& path = emwfuzz::WriteScratch(data, size, "ply");
  const emw::FastRead fast = emw::ReadPlyFast(path);
  if (fast.outcome == emw::FastRead::Outcome::Read)
  {
    emwfuzz::RequireSame(emw::CheckPlyFile(path).status == emw::PlyFileCheck::Status::Readable
                             ? ""
                             : "a file the check refuses was read",
                         "PLY check");
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(path.c_str());
    reader->SetDuplicatePointsForFaceTexture(false);
    reader->Update();
    emwfuzz::RequireSame(emwtest::DescribeMeshDifference(reader->GetOutput(), fast.mesh),
                         "PLY reading");
    vtkSmartPointer<vtkPolyData> triangles =
        emw::Triangulate(reader->GetOutput(), emw::TriangulationPath::VtkFilter);
    if (vtkSmartPointer<vtkPolyData> passed =
            emw::Triangulate(fast.mesh, emw::TriangulationPath::FastOnly))
    {
      emwfuzz::RequireSame(emwtest::DescribeMeshDifference(triangles, passed), "triangles");
    }
    if (vtkSmartPointer<vtkPolyData> cleaned =
            emw::CleanMesh(triangles, {emw::CleaningPath::FastOnly, false}))
    {
      emwfuzz::RequireSame(emwtest::DescribeMeshDifference(
                               emw::CleanMesh(triangles, {emw::CleaningPath::VtkFilter}), cleaned),
                           "cleaning");
    }
  }
  emwfuzz::RemoveScratch();
  return 0;
}
