// libFuzzer target: the fast STL reading against vtkSTLReader, and the fast cleaning against
// vtkCleanPolyData on what the reader gave. A file the fast path refuses must be one the
// triangle-count check refuses with the same words.
#include "FastReadingFuzzer.h"
#include "MeshDifference.h"
#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"
#include "io/stl/StlReading.h"
#include "io/stl/StlTriangleCount.h"

#include <vtkCleanPolyData.h>
#include <vtkNew.h>
#include <vtkSTLReader.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  emwfuzz::QuietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string& path = emwfuzz::WriteScratch(data, size, "stl");
  const emw::FastRead fast = emw::ReadStlFast(path);
  if (fast.outcome == emw::FastRead::Outcome::Refused)
  {
    const std::optional<std::string> problem = emw::CheckStlTriangleCount(path);
    emwfuzz::RequireSame(problem && *problem == fast.problem ? "" : "the refusal", "STL check");
  }
  else if (fast.outcome == emw::FastRead::Outcome::Read)
  {
    vtkNew<vtkSTLReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    emwfuzz::RequireSame(emwtest::DescribeMeshDifference(reader->GetOutput(), fast.mesh),
                         "STL reading");
    if (vtkSmartPointer<vtkPolyData> cleaned =
            emw::CleanMesh(fast.mesh, {emw::CleaningPath::FastOnly, false}))
    {
      emwfuzz::RequireSame(
          emwtest::DescribeMeshDifference(
              emw::CleanMesh(reader->GetOutput(), {emw::CleaningPath::VtkFilter}), cleaned),
          "cleaning");
    }
  }
  emwfuzz::RemoveScratch();
  return 0;
}
