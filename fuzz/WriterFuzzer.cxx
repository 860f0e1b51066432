// libFuzzer target: a mesh built from the input (points stored as float or double with any
// bit patterns, vertices, lines, polygons and strips of any size, normals, colours with and
// without alpha on points or faces, texture coordinates, short arrays, 32- or 64-bit cell
// storage) written by our writer of the format EMW_FUZZ_WRITER (Stl, Ply or Obj) and by VTK's.
// Whenever ours covers the mesh, both files must be the same bytes and both writes succeed.
#include "io/ModelWriting.h"
#include "io/WriterChoice.h"
#include "platform/OrderedChunks.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>

namespace
{

// Draws a mesh from the fuzzer's bytes, has two writers save it to separate scratch files and
// aborts when the results disagree. The helpers all consume the same FuzzedDataProvider, so the
// order of the draws decides which mesh an input stands for; moving, adding or removing one gives
// saved inputs another meaning. The cells draw their ids from the point count, so that count is
// fixed first, and the attribute arrays are sized from the points and cells already set. A mesh
// our writer does not cover ends the run before VTK's writer is called.
constexpr emw::ModelFormat kFormat = emw::ModelFormat::EMW_FUZZ_WRITER;

// The process id keeps fuzzers running side by side off each other's files, while each input of
// one process reuses the same two names. Process 4711 without TMPDIR gets
// /tmp/emw-fuzz-write-4711-ours.ply. The ending stays .ply for every format, since the writers are
// given kFormat separately.
std::string Scratch(const char* which)
{
  // An empty TMPDIR counts as unset; used as it is, it would put the files in the root folder.
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/emw-fuzz-write-" +
         std::to_string(getpid()) + "-" + which + ".ply";
}

// Reads in binary mode, so that no line ending is translated before the comparison. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Chooses among four sources of values. Once the input is used up, the provider returns the lower
// bound of each range, so the remaining coordinates are special[0], which is 0.0.
double Coordinate(FuzzedDataProvider& in)
{
  // Values at the edges of number formatting and of narrowing: 1e-300, for one, becomes 0 when
  // stored as a float.
  static const double special[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.5,
                                   0.1,
                                   1e-7,
                                   1e21,
                                   123456789012345678.0,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<float>::max(),
                                   1e-300};
  switch (in.ConsumeIntegralInRange<int>(0, 3))
  {
  case 0:
    return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
  case 1:
    // Steps of 0.125 from -125 to 125, exact both as float and as double; -3 gives -0.375.
    return in.ConsumeIntegralInRange<int>(-1000, 1000) / 8.0;
  case 2:
  {
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  default:
  {
    const uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  }
}

// Serves both points and normals. Zero tuples is allowed and gives an empty array that still has
// three components.
vtkSmartPointer<vtkDataArray> Triples(FuzzedDataProvider& in, vtkIdType tuples, bool asFloat)
{
  vtkSmartPointer<vtkDataArray> array;
  if (asFloat)
  {
    array = vtkSmartPointer<vtkFloatArray>::New();
  }
  else
  {
    array = vtkSmartPointer<vtkDoubleArray>::New();
  }
  array->SetNumberOfComponents(3);
  array->SetNumberOfTuples(tuples);
  for (vtkIdType i = 0; i < tuples; ++i)
  {
    for (int c = 0; c < 3; ++c)
    {
      if (asFloat)
      {
        // Raw float bits too, signalling NaNs among them.
        float f = static_cast<float>(Coordinate(in));
        // Coordinate returns a double, and converting a signalling NaN usually makes it quiet.
        // Copying the bits into f after the cast is what lets such a pattern reach the array.
        if (in.ConsumeBool())
        {
          const uint32_t bits = in.ConsumeIntegral<uint32_t>();
          std::memcpy(&f, &bits, 4);
        }
        // Stores the float as it is, where SetComponent would take it through double. The cast
        // relies on asFloat having created a vtkFloatArray above.
        static_cast<vtkFloatArray*>(array.Get())->SetTypedComponent(i, c, f);
      }
      else
      {
        array->SetComponent(i, c, Coordinate(in));
      }
    }
  }
  return array;
}

// Makes up to 40 cells of 0 to maxSize corners. A cell may repeat a point, and empty cells are
// kept.
vtkSmartPointer<vtkCellArray> Cells(FuzzedDataProvider& in, vtkIdType points, int maxSize)
{
  vtkNew<vtkCellArray> cells;
  const int count = in.ConsumeIntegralInRange<int>(0, 40);
  for (int c = 0; c < count; ++c)
  {
    // About half the cells are held to three corners, so small ones stay frequent even when
    // maxSize is 300. The loop below must insert exactly the size announced to InsertNextCell.
    const int size = in.ConsumeIntegralInRange<int>(0, in.ConsumeBool() ? 3 : maxSize);
    cells->InsertNextCell(size);
    for (int k = 0; k < size; ++k)
    {
      // Without points the range would run from 0 to -1, and the provider aborts when the minimum
      // exceeds the maximum; id 0 is stored instead.
      cells->InsertCellPoint(points > 0 ? in.ConsumeIntegralInRange<vtkIdType>(0, points - 1) : 0);
    }
  }
  if (in.ConsumeBool())
  {
    // Changes the width of the stored ids and offsets, not the cells. With at most 40 cells of 300
    // corners, offsets end at 12000, well within 32 bits.
    cells->ConvertTo32BitStorage();
  }
  return cells;
}

// The name is drawn apart from the component count, so an array called RGB may have four
// components and one called RGBA three.
vtkSmartPointer<vtkUnsignedCharArray> Colours(FuzzedDataProvider& in, vtkIdType tuples)
{
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetNumberOfComponents(in.ConsumeBool() ? 4 : 3);
  colours->SetName(in.ConsumeBool() ? "RGB" : "RGBA");
  // One draw in four may leave the array shorter than the elements it describes, even empty; it is
  // never longer.
  const vtkIdType count = in.ConsumeIntegralInRange<int>(0, 3) == 0
                              ? in.ConsumeIntegralInRange<vtkIdType>(0, tuples)
                              : tuples;
  colours->SetNumberOfTuples(count);
  for (vtkIdType i = 0; i < count * colours->GetNumberOfComponents(); ++i)
  {
    colours->SetValue(i, in.ConsumeIntegral<unsigned char>());
  }
  return colours;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  vtkObject::GlobalWarningDisplayOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FuzzedDataProvider in(data, size);
  // Varies the thread count from 1 to 4 per input, since the bytes written must not depend on it.
  emw::SetWorkerThreads(in.ConsumeIntegralInRange<unsigned>(1, 4));
  vtkNew<vtkPolyData> mesh;
  const vtkIdType points = in.ConsumeIntegralInRange<vtkIdType>(0, 48);
  vtkNew<vtkPoints> pointSet;
  // The choice of float or double is drawn before any coordinate, because arguments are evaluated
  // before Triples runs.
  pointSet->SetData(Triples(in, points, in.ConsumeBool()));
  mesh->SetPoints(pointSet);
  mesh->SetVerts(Cells(in, points, 3));
  mesh->SetLines(Cells(in, points, 4));
  // The limit of 300 lies above 255, the largest corner count that fits in one unsigned byte.
  mesh->SetPolys(Cells(in, points, in.ConsumeBool() ? 6 : 300));
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
  {
    mesh->SetStrips(Cells(in, points, 6));
  }
  // Each bit switches one array on, except 2, which only matters together with 1: it gives the
  // normals one tuple per point instead of a drawn number. 13 is 1 + 4 + 8: normals of drawn
  // length, point colours and face colours.
  const int arrays = in.ConsumeIntegral<uint8_t>();
  if (arrays & 1)
  {
    const vtkIdType tuples =
        (arrays & 2) ? points : in.ConsumeIntegralInRange<vtkIdType>(0, points);
    vtkSmartPointer<vtkDataArray> normals = Triples(in, tuples, in.ConsumeBool());
    normals->SetName("Normals");
    mesh->GetPointData()->SetNormals(normals);
  }
  if (arrays & 4)
  {
    mesh->GetPointData()->SetScalars(Colours(in, points));
  }
  if (arrays & 8)
  {
    // Sized by the polygons alone, so the array is shorter than the mesh's cell count when there
    // are vertices, lines or strips. The cell normals below count every cell.
    mesh->GetCellData()->SetScalars(Colours(in, mesh->GetNumberOfPolys()));
  }
  if (arrays & 16)
  {
    vtkNew<vtkFloatArray> tcoords;
    tcoords->SetNumberOfComponents(2);
    tcoords->SetNumberOfTuples(points);
    tcoords->Fill(0.5);
    mesh->GetPointData()->SetTCoords(tcoords);
  }
  if (arrays & 32)
  {
    vtkNew<vtkFloatArray> cellNormals;
    cellNormals->SetNumberOfComponents(3);
    cellNormals->SetNumberOfTuples(mesh->GetNumberOfCells());
    cellNormals->Fill(0.0);
    mesh->GetCellData()->SetNormals(cellNormals);
  }

  const std::string ours = Scratch("ours"), theirs = Scratch("vtk");
  const emw::FastWrite fast = emw::WriteWithOurWriter(mesh, kFormat, ours);
  if (fast == emw::FastWrite::NotCovered)
  {
    // The file may not exist at this point; remove then just returns an error, which is ignored.
    std::remove(ours.c_str());
    return 0;
  }
  const bool vtkWritten = emw::WriteWithVtkWriter(mesh, kFormat, theirs);
  const bool same = Slurp(ours) == Slurp(theirs);
  // Equal bytes are not enough: two files that cannot be read both come back empty and compare
  // equal, so both writes must also report success.
  if (fast != emw::FastWrite::Written || !vtkWritten || !same)
  {
    // Both files stay for a look.
    std::fprintf(stderr, "writers differ: ours %s (%s), VTK's %s (%s), bytes %s\n",
                 fast == emw::FastWrite::Written ? "written" : "failed", ours.c_str(),
                 vtkWritten ? "written" : "failed", theirs.c_str(), same ? "same" : "differ");
    // The abort makes libFuzzer save the input that led here, so the difference can be replayed.
    std::abort();
  }
  // Removed after each input, so that a later write that creates no file is not compared with an
  // old one.
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  return 0;
}
