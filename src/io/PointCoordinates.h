// The coordinates behind a point set when they are plain float or double triples, read
// without a virtual call, so that many threads can read them at once.
#ifndef EMWATERMARK_POINTCOORDINATES_H
#define EMWATERMARK_POINTCOORDINATES_H

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>

namespace emw
{

struct PointCoordinates
{
  const float* floats = nullptr;
  const double* doubles = nullptr;

  // Empty (neither pointer set) for a null point set or one stored another way.
  static PointCoordinates Of(vtkPoints* points)
  {
    PointCoordinates c;
    if (points == nullptr || points->GetData()->GetNumberOfComponents() != 3)
    {
      return c;
    }
    if (auto* f = vtkFloatArray::SafeDownCast(points->GetData()))
    {
      c.floats = f->GetPointer(0);
    }
    else if (auto* d = vtkDoubleArray::SafeDownCast(points->GetData()))
    {
      c.doubles = d->GetPointer(0);
    }
    return c;
  }

  bool Usable() const { return floats != nullptr || doubles != nullptr; }

  // True when the first count points are finite and small enough that a facet normal's cross
  // product stays finite. Windows' C runtime prints infinities and NaNs in words of its own, so
  // there the text writers leave other points to VTK's writers, which print through it.
  bool AllModerate(long long count) const
  {
    for (long long i = 0; i < 3 * count; ++i)
    {
      const double v = floats != nullptr ? floats[i] : doubles[i];
      if (!(v >= -1e150 && v <= 1e150))
      {
        return false;
      }
    }
    return true;
  }

  // What vtkPoints::GetPoint gives for point id.
  void Get(long long id, double x[3]) const
  {
    if (floats != nullptr)
    {
      const float* p = floats + 3 * id;
      x[0] = p[0];
      x[1] = p[1];
      x[2] = p[2];
    }
    else
    {
      const double* p = doubles + 3 * id;
      x[0] = p[0];
      x[1] = p[1];
      x[2] = p[2];
    }
  }
};

} // namespace emw

#endif
