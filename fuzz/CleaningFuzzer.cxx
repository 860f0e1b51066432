// libFuzzer target: the fast cleaning against vtkCleanPolyData on meshes made from the bytes:
// points from a few coordinates (so that many coincide, -0.0 and 0.0 among them, now and then
// a NaN or an infinity), polygons of 0 to 7 corners with repeated ones, and point and cell
// data arrays to carry. Built as emw_fuzz_clean_large, it tiles the mesh to some 100k polygons,
// NaN and huge values kept, for a cleaning that must stay on the fast path and finish.
#include "FastReadingFuzzer.h"
#include "MeshDifference.h"
#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Hands out the input one byte at a time and returns 0 once it is used up, so even an empty input
// builds a mesh. It borrows the data, which must outlive it.
class Bytes
{
public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

double Coordinate(uint8_t byte)
{
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           2.0,
                           0.1,
                           1e-45,
                           1e30,
                           3.0,
                           1.0001,
                           -0.5,
                           0.25,
                           7.0,
                           1e-300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           1e37,
                           -std::numeric_limits<double>::infinity(),
                           3.4e38,
                           1e200};
  const size_t common = 15; // NaN, infinities and huge values only now and then
  return byte < 250 ? values[byte % common] : values[common + (byte - 250)];
}

#if defined(EMW_FUZZ_LARGE_CLEANING)
// Whether vtkCleanPolyData's tolerance (zero times the box's diagonal) is zero for these
// points: the box leaves NaN out and must stay finite.
bool ZeroTolerance(vtkPoints* points)
{
  double squared = 0;
  for (int axis = 0; axis < 3; ++axis)
  {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
    {
      const double value = points->GetPoint(i)[axis];
      if (!std::isnan(value))
      {
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
    if (low <= high)
    {
      squared += (high - low) * (high - low);
    }
  }
  return std::isfinite(squared);
}

void LargeFamily(vtkPolyData* small)
{
  constexpr vtkIdType kTargetCells = 100000;
  const vtkIdType cells = std::max<vtkIdType>(1, small->GetNumberOfPolys());
  const vtkIdType copies = std::min<vtkIdType>(kTargetCells / cells + 1, 1 << 14);
  vtkPoints* in = small->GetPoints();
  const vtkIdType n = in->GetNumberOfPoints();
  vtkNew<vtkPoints> points;
  points->SetDataType(in->GetDataType());
  points->SetNumberOfPoints(n * copies);
  for (vtkIdType copy = 0; copy < copies; ++copy)
  {
    const double shift[3] = {static_cast<double>(copy % 128), static_cast<double>(copy / 128), 0};
    for (vtkIdType i = 0; i < n; ++i)
    {
      double p[3];
      in->GetPoint(i, p);
      for (int axis = 0; axis < 3; ++axis)
      {
        p[axis] += shift[axis];
      }
      points->SetPoint(copy * n + i, p);
    }
  }
  vtkNew<vtkCellArray> polys;
  vtkNew<vtkIdList> ids;
  for (vtkIdType copy = 0; copy < copies; ++copy)
  {
    vtkCellArray* source = small->GetPolys();
    for (vtkIdType c = 0; c < source->GetNumberOfCells(); ++c)
    {
      source->GetCellAtId(c, ids);
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
      {
        ids->SetId(k, ids->GetId(k) + copy * n);
      }
      polys->InsertNextCell(ids);
    }
  }
  vtkNew<vtkPolyData> large;
  large->SetPoints(points);
  large->SetPolys(polys);
  if (polys->GetNumberOfCells() > 0 && ZeroTolerance(points) &&
      !emw::CleanMesh(large, {emw::CleaningPath::FastOnly, false}))
  {
    emwfuzz::RequireSame("a mesh whose tolerance is zero left to the filter", "large cleaning");
  }
  emw::CleanMesh(large);
}

#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  emwfuzz::QuietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Bytes bytes(data, size);
  const int pointCount = 1 + bytes.Next() % 48;
  const uint8_t flags = bytes.Next();
  vtkNew<vtkPoints> points;
  points->SetDataType(flags & 1 ? VTK_DOUBLE : VTK_FLOAT);
  points->SetNumberOfPoints(pointCount);
  for (int i = 0; i < pointCount; ++i)
  {
    points->SetPoint(i, Coordinate(bytes.Next()), Coordinate(bytes.Next()),
                     Coordinate(bytes.Next()));
  }
  vtkNew<vtkPolyData> mesh;
  mesh->SetPoints(points);
  vtkNew<vtkCellArray> polys;
  while (!bytes.Empty() && polys->GetNumberOfCells() < 64)
  {
    const int corners = bytes.Next() % 8;
    vtkIdType ids[8];
    for (int k = 0; k < corners; ++k)
    {
      ids[k] = bytes.Next() % pointCount;
    }
    polys->InsertNextCell(corners, ids);
  }
  mesh->SetPolys(polys);
  if (flags & 2)
  {
    vtkNew<vtkUnsignedCharArray> colours;
    colours->SetName("RGB");
    colours->SetNumberOfComponents(3);
    colours->SetNumberOfTuples(pointCount);
    for (int i = 0; i < 3 * pointCount; ++i)
    {
      colours->SetValue(i, static_cast<unsigned char>(i * 37));
    }
    mesh->GetPointData()->SetScalars(colours);
  }
  if (flags & 4)
  {
    vtkNew<vtkFloatArray> normals;
    normals->SetName("Normals");
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(pointCount);
    for (int i = 0; i < 3 * pointCount; ++i)
    {
      normals->SetValue(i, static_cast<float>(i) * 0.5f);
    }
    mesh->GetPointData()->SetNormals(normals);
  }
  if (flags & 8)
  {
    vtkNew<vtkDoubleArray> label;
    label->SetName("label");
    label->SetNumberOfTuples(polys->GetNumberOfCells());
    for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c)
    {
      label->SetValue(c, static_cast<double>(c));
    }
    mesh->GetCellData()->AddArray(label);
  }
#if defined(EMW_FUZZ_LARGE_CLEANING)
  // The large family (emw_fuzz_clean_large): the mesh tiled, each copy moved by whole units
  // so that only the special values (NaN, infinities, huge ones) stay alike, to some 100k
  // polygons. The filter's point bins collapse when a huge coordinate stretches the box, so
  // these are not compared with it: cleaning must take the fast path wherever the filter's
  // tolerance is zero, and finish (libFuzzer's -timeout catches a cleaning that does not).
  LargeFamily(mesh);
  return 0;
#endif
  if (vtkSmartPointer<vtkPolyData> fast =
          emw::CleanMesh(mesh, {emw::CleaningPath::FastOnly, false}))
  {
    vtkSmartPointer<vtkPolyData> reference = emw::CleanMesh(mesh, {emw::CleaningPath::VtkFilter});
    emwfuzz::RequireSame(emwtest::DescribeMeshDifference(reference, fast), "cleaning");
    vtkSmartPointer<vtkPolyData> compact =
        emw::CleanMesh(mesh, {emw::CleaningPath::FastOnly, true});
    emw::CompactCellStorage(reference);
    emwfuzz::RequireSame(emwtest::DescribeMeshDifference(reference, compact), "compact cleaning");
  }
  return 0;
}
