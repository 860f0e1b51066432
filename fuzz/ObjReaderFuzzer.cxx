// vtkOBJReader2 on arbitrary bytes: it must not crash, must read exactly like the literal
// fgets + sscanf reader, and must hand on only ids and arrays that the next steps (triangle
// filter, cleaning) can use.
#include "ObjReaderRun.h"
#include "ObjReferenceReader.h"

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Ends the process with a trap, which libFuzzer reports as a crash and keeps the input for. It
// does not return, so the code after a check may rely on the condition it tested.
[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "vtkOBJReader2 fuzzing: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

// Built on the first call and kept for the life of the process. The process id in the name lets
// parallel jobs share one folder without overwriting each other's input.
const std::string& InputPath()
{
  static const std::string path = []
  {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/emw-fuzz-obj-" +
           std::to_string(getpid()) + ".obj";
  }();
  return path;
}

// Requires each id to lie in 0 to points - 1, so with no points any id at all fails. A null cell
// array counts as empty.
void CheckIds(vtkCellArray* cells, vtkIdType points)
{
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType c = 0; cells != nullptr && c < cells->GetNumberOfCells(); ++c)
  {
    cells->GetCellAtId(c, size, ids);
    for (vtkIdType k = 0; k < size; ++k)
    {
      if (ids[k] < 0 || ids[k] >= points)
      {
        Fail("cell id " + std::to_string(ids[k]) + " outside " + std::to_string(points));
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The tests run left to right: the file is closed only after a full write, and the close is
  // tested too because buffered bytes may reach the disk only then.
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
  {
    Fail("cannot write " + path);
  }
  const emwtest::ObjReaderRun run = emwtest::RunObjReader(path.c_str());
  const emwtest::ObjReference reference = emwtest::ReadObjLiterally(path.c_str());
  // libFuzzer leaves with _Exit, so nothing at exit would remove it.
  unlink(path.c_str());
  if (run.returned != reference.returned)
  {
    Fail("request result differs");
  }
  if (run.messages != reference.messages)
  {
    std::string both = "messages differ:";
    for (const auto& m : run.messages)
    {
      both += "\n  reader:    " + m;
    }
    for (const auto& m : reference.messages)
    {
      both += "\n  reference: " + m;
    }
    Fail(both);
  }
  const std::string difference = emwtest::CompareWithReference(run.output, reference);
  if (!difference.empty())
  {
    Fail(difference);
  }

  vtkPolyData* output = run.output;
  const vtkIdType points = output->GetNumberOfPoints();
  CheckIds(output->GetVerts(), points);
  CheckIds(output->GetLines(), points);
  CheckIds(output->GetPolys(), points);
  vtkPointData* pointData = output->GetPointData();
  for (int i = 0; i < pointData->GetNumberOfArrays(); ++i)
  {
    // Filters look up point data by point id, so an array shorter than the points would be read
    // past its end.
    if (pointData->GetArray(i)->GetNumberOfTuples() != points)
    {
      Fail("point data array with another count than the points");
    }
  }
  // Nothing is compared here: the two filters run so that a crash or sanitizer report shows up,
  // after the checks above have vouched for the ids.
  if (output->GetNumberOfCells() > 0)
  {
    vtkNew<vtkTriangleFilter> triangles;
    triangles->SetInputData(output);
    triangles->Update();
    vtkNew<vtkCleanPolyData> clean;
    clean->SetInputData(triangles->GetOutput());
    clean->Update();
  }
  return 0;
}
