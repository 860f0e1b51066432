// Direct access to the arrays behind a mesh's cells and points, for the passes that visit
// every cell or point: the same values the per-cell and per-point accessors give, without
// a virtual call or a copy per element.
#ifndef EMWATERMARK_CELLANDPOINTARRAYS_H
#define EMWATERMARK_CELLANDPOINTARRAYS_H

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>

namespace emw
{

// Calls fn(offsets, connectivity, cellCount) with the cell array's own storage (32- or 64-bit
// ids): cell i holds connectivity[offsets[i]] to connectivity[offsets[i + 1] - 1].
template <typename Fn> void VisitCellArrays(vtkCellArray* cells, Fn&& fn)
{
  if (cells->IsStorage64Bit())
  {
    fn(cells->GetOffsetsArray64()->GetPointer(0), cells->GetConnectivityArray64()->GetPointer(0),
       cells->GetNumberOfCells());
  }
  else
  {
    fn(cells->GetOffsetsArray32()->GetPointer(0), cells->GetConnectivityArray32()->GetPointer(0),
       cells->GetNumberOfCells());
  }
}

// Position reader over a point set, as doubles, exactly what vtkPoints::GetPoint gives.
class PointPositions
{
public:
  explicit PointPositions(vtkPoints* points) : points_(points)
  {
    if (points == nullptr)
    {
      return;
    }
    if (auto* f = vtkFloatArray::SafeDownCast(points->GetData()))
    {
      floats_ = f->GetPointer(0);
    }
    else if (auto* d = vtkDoubleArray::SafeDownCast(points->GetData()))
    {
      doubles_ = d->GetPointer(0);
    }
  }

  void Get(vtkIdType id, double x[3]) const
  {
    if (floats_ != nullptr)
    {
      const float* p = floats_ + 3 * id;
      x[0] = p[0];
      x[1] = p[1];
      x[2] = p[2];
    }
    else if (doubles_ != nullptr)
    {
      const double* p = doubles_ + 3 * id;
      x[0] = p[0];
      x[1] = p[1];
      x[2] = p[2];
    }
    else
    {
      points_->GetPoint(id, x);
    }
  }

private:
  vtkPoints* points_;
  const float* floats_ = nullptr;
  const double* doubles_ = nullptr;
};

} // namespace emw

#endif
