// libFuzzer target: the fast cleaning against vtkCleanPolyData on meshes made from the bytes:
// points from a few coordinates (so that many coincide, -0.0 and 0.0 among them, now and then
// a NaN or an infinity), polygons of 0 to 7 corners with repeated ones, and point and cell
// data arrays to carry.
#include "FastReadingFuzzer.h"
#include "MeshDifference.h"
#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <limits>

namespace
{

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
                           std::numeric_limits<double>::infinity()};
  const size_t common = 15; // NaN and infinity only now and then
  return byte < 250 ? values[byte % common] : values[common + byte % 2];
}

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
