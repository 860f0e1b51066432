/*
 * Each edit works on a private copy of the mesh, made by Triangles, so the caller's mesh is never
 * written to. The decimations and the smoothing hand that copy to a VTK filter, while inversion
 * and cropping rebuild its polygon list directly. Filter output and the cropped mesh pass through
 * Triangles again, which drops whatever is not a point or triangle.
 */
#include "EditAttacks.h"

#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDecimatePro.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>

#include <algorithm>

namespace emwtools
{
namespace
{

// Points and triangles only, copied out of a filter's output.
vtkSmartPointer<vtkPolyData> Triangles(vtkPolyData* mesh)
{
  // Polygons with other than three corners are skipped, not split, yet their points stay, so point
  // ids remain valid without renumbering.
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  points->DeepCopy(mesh->GetPoints());
  vtkNew<vtkCellArray> polys;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    if (n == 3)
    {
      polys->InsertNextCell(3, pts);
    }
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetPolys(polys);
  return out;
}

// VTK wants the fraction to remove: keeping 25 % gives 0.75. Above 100 the clamp gives 0, below 0
// it gives 1.
double Reduction(double keepPercent)
{
  return std::clamp(1.0 - keepPercent / 100.0, 0.0, 1.0);
}

} // namespace

vtkSmartPointer<vtkPolyData> DecimateQuadric(vtkPolyData* mesh, double keepPercent)
{
  vtkNew<vtkQuadricDecimation> decimate;
  decimate->SetInputData(Triangles(mesh));
  decimate->SetTargetReduction(Reduction(keepPercent));
  decimate->Update();
  return Triangles(decimate->GetOutput());
}

vtkSmartPointer<vtkPolyData> DecimatePro(vtkPolyData* mesh, double keepPercent)
{
  vtkNew<vtkDecimatePro> decimate;
  decimate->SetInputData(Triangles(mesh));
  decimate->SetTargetReduction(Reduction(keepPercent));
  // Keeping the topology can stop the filter early, with more triangles left than asked for.
  decimate->PreserveTopologyOn();
  decimate->Update();
  return Triangles(decimate->GetOutput());
}

vtkSmartPointer<vtkPolyData> SmoothLaplacian(vtkPolyData* mesh, int steps)
{
  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputData(Triangles(mesh));
  smooth->SetNumberOfIterations(steps);
  // A factor of 1 moves a point the full way to the mean.
  smooth->SetRelaxationFactor(1.0);
  smooth->FeatureEdgeSmoothingOff();
  smooth->BoundarySmoothingOn();
  // Zero convergence keeps small movements from ending the run before all steps are done.
  smooth->SetConvergence(0.0);
  smooth->Update();
  return Triangles(smooth->GetOutput());
}

vtkSmartPointer<vtkPolyData> InvertFaces(vtkPolyData* mesh)
{
  vtkSmartPointer<vtkPolyData> out = Triangles(mesh);
  vtkNew<vtkCellArray> polys;
  auto it = vtk::TakeSmartPointer(out->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    // Reading three ids is valid because Triangles let only triangles through.
    const vtkIdType swapped[3] = {pts[1], pts[0], pts[2]};
    polys->InsertNextCell(3, swapped);
  }
  out->SetPolys(polys);
  return out;
}

vtkSmartPointer<vtkPolyData> CropHalf(vtkPolyData* mesh, bool lowerHalf)
{
  vtkSmartPointer<vtkPolyData> all = Triangles(mesh);
  double b[6];
  all->GetBounds(b);
  int axis = 0;
  for (int i = 1; i < 3; ++i)
  {
    // The strict comparison gives ties to the earlier axis: extents 4, 4, 2 choose axis 0.
    if (b[2 * i + 1] - b[2 * i] > b[2 * axis + 1] - b[2 * axis])
    {
      axis = i;
    }
  }
  const double middle = (b[2 * axis] + b[2 * axis + 1]) / 2.0;
  vtkNew<vtkCellArray> polys;
  auto it = vtk::TakeSmartPointer(all->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    double centroid = 0.0;
    for (vtkIdType k = 0; k < n; ++k)
    {
      double p[3];
      all->GetPoint(pts[k], p);
      centroid += p[axis] / static_cast<double>(n);
    }
    // A centroid exactly on the plane belongs to the upper half, so each triangle falls in exactly
    // one of the two halves.
    if ((centroid < middle) == lowerHalf)
    {
      polys->InsertNextCell(n, pts);
    }
  }
  all->SetPolys(polys);
  return Triangles(emw::CleanMesh(all));
}

} // namespace emwtools
