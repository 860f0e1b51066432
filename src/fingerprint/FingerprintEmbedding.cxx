/*
 * Moves each point of a mesh along its normal by a scaled field derived from the key, the model
 * digest and the id, then measures how far the surface went. The basis is built before any point
 * is written, so its points remain the record of the unmoved surface, while the moved positions
 * are read back from the mesh. Both position lists share one polygon listing, because the
 * embedding changes coordinates and never connectivity. The distances and the normal turn are
 * computed from those two lists after the write.
 */
#include "fingerprint/FingerprintEmbedding.h"

#include "fingerprint/SurfaceSampling.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace emw
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

Vec3 Sub(const Vec3& a, const Vec3& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3& a, const Vec3& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The polygons as point lists, and every point's polygons.
struct Polygons
{
  std::vector<std::vector<vtkIdType>> corners;
  // Indices into corners, in ascending order, with a polygon listed once per point even if it
  // repeats that point.
  std::vector<std::vector<int>> ofPoint;
};

Polygons ListPolygons(vtkPolyData* mesh)
{
  Polygons polygons;
  polygons.ofPoint.resize(static_cast<size_t>(mesh->GetNumberOfPoints()));
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    const int index = static_cast<int>(polygons.corners.size());
    // Copied, because the iterator's pointer need not outlive the step to the next cell.
    polygons.corners.emplace_back(pts, pts + n);
    for (vtkIdType k = 0; k < n; ++k)
    {
      auto& list = polygons.ofPoint[static_cast<size_t>(pts[k])];
      // Polygons arrive in ascending order, so a repeat can only be the last entry: polygon 7 with
      // corners (4, 9, 4) adds 7 to point 4's list once.
      if (list.empty() || list.back() != index)
        list.push_back(index);
    }
  }
  return polygons;
}

// The distance from p to the surface `to`, looked for on the polygons around point `around`:
// the two meshes share their connectivity and differ by far less than an edge, so the closest
// point lies there (and were it elsewhere, the figure would be an upper bound).
double DistanceNear(const Vec3& p, vtkIdType around, const std::vector<Vec3>& to,
                    const Polygons& polygons)
{
  double best2 = std::numeric_limits<double>::infinity();
  auto consider = [&](int polygon)
  {
    const auto& c = polygons.corners[static_cast<size_t>(polygon)];
    // Splits the polygon into a fan from corner 0: a quad gives (0, 1, 2) and (0, 2, 3), and fewer
    // than three corners give nothing.
    for (size_t k = 1; k + 1 < c.size(); ++k)
    {
      const Vec3 q =
          ClosestPointOnTriangle(p, to[static_cast<size_t>(c[0])], to[static_cast<size_t>(c[k])],
                                 to[static_cast<size_t>(c[k + 1])]);
      const Vec3 d = Sub(q, p);
      best2 = std::min(best2, Dot(d, d));
    }
  };
  for (int polygon : polygons.ofPoint[static_cast<size_t>(around)])
  {
    consider(polygon);
  }
  if (!std::isfinite(best2))
  {
    const Vec3 d = Sub(to[static_cast<size_t>(around)], p); // a point no polygon uses
    best2 = Dot(d, d);
  }
  return std::sqrt(best2);
}

// The summed cross products of the corner-0 fan: a vector along the normal, twice the area long. A
// unit square gives length 2. The factor cancels where the caller divides by both lengths.
Vec3 PolygonArea(const std::vector<vtkIdType>& c, const std::vector<Vec3>& x)
{
  Vec3 area{0, 0, 0};
  for (size_t k = 1; k + 1 < c.size(); ++k)
  {
    const Vec3 a = Cross(Sub(x[static_cast<size_t>(c[k])], x[static_cast<size_t>(c[0])]),
                         Sub(x[static_cast<size_t>(c[k + 1])], x[static_cast<size_t>(c[0])]));
    area = {area[0] + a[0], area[1] + a[1], area[2] + a[2]};
  }
  return area;
}

} // namespace

FingerprintFigures EmbedFingerprint(vtkPolyData* markedMesh, const FingerprintKey& key,
                                    const ModelDigest& original, const std::string& id,
                                    double strength)
{
  const auto start = std::chrono::steady_clock::now();
  FingerprintFigures figures;
  const FingerprintBasis basis = BuildFingerprintBasis(markedMesh);
  // Written as a negation so that a NaN strength is turned away too; the mesh is still untouched
  // here.
  if (basis.bumpCount == 0 || !(strength > 0))
  {
    return figures;
  }
  figures.bumpCount = basis.bumpCount;
  figures.radius = basis.radius / basis.diagonal;
  const std::vector<double> field =
      FingerprintField(basis, FingerprintSigns(key, original, id, basis.bumpCount));
  double peak = 0.0;
  for (double f : field)
    peak = std::max(peak, std::fabs(f));
  // An all-zero field has no peak to divide by. The bump count and radius are already filled in at
  // this return, but no point has moved.
  if (!(peak > 0))
  {
    return figures;
  }
  // Makes the largest shift, for unit normals, strength times the diagonal: strength 0.001,
  // diagonal 200 and peak 4 give 0.05, so a field value of -4 moves its point by -0.2.
  const double scale = strength * basis.diagonal / peak;
  const size_t n = basis.points.size();
  vtkPoints* points = markedMesh->GetPoints();
  for (size_t p = 0; p < n; ++p)
  {
    const double d = scale * field[p];
    const Vec3& x = basis.points[p];
    const Vec3& normal = basis.normals[p];
    const double to[3] = {x[0] + d * normal[0], x[1] + d * normal[1], x[2] + d * normal[2]};
    points->SetPoint(static_cast<vtkIdType>(p), to);
  }
  // SetPoint does not mark the data as changed; without this, cached values such as the bounds
  // could stay stale.
  points->Modified();
  markedMesh->Modified();
  // What the points moved by as stored (a mesh of floats rounds them).
  const std::vector<Vec3> moved = PointsOf(markedMesh);
  double sum2 = 0.0, largest = 0.0;
  for (size_t p = 0; p < n; ++p)
  {
    const Vec3 shift = Sub(moved[p], basis.points[p]);
    sum2 += Dot(shift, shift);
    largest = std::max(largest, std::sqrt(Dot(shift, shift)));
  }

  // The figures, each distance measured at every point against the other surface.
  const Polygons polygons = ListPolygons(markedMesh);
  std::vector<double> toCopy(n), toOriginal(n);
  // Each index writes only its own slots and the rest is only read, so the ranges need no lock.
  ParallelFor(static_cast<int64_t>(n), 4096,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t p = begin; p < end; ++p)
                {
                  const size_t i = static_cast<size_t>(p);
                  toCopy[i] = DistanceNear(basis.points[i], p, moved, polygons);
                  toOriginal[i] = DistanceNear(moved[i], p, basis.points, polygons);
                }
              });
  double turn = 0.0;
  for (const auto& c : polygons.corners)
  {
    const Vec3 a = PolygonArea(c, basis.points), b = PolygonArea(c, moved);
    const double la = std::sqrt(Dot(a, a)), lb = std::sqrt(Dot(b, b));
    // A polygon without area on either surface has no direction to compare.
    if (la > 0 && lb > 0)
    {
      const double cosine = std::max(-1.0, std::min(1.0, Dot(a, b) / (la * lb)));
      const double sine = std::sqrt(Dot(Cross(a, b), Cross(a, b))) / (la * lb);
      // The arctangent of both keeps tiny turns that an arccosine would lose: at 1e-9 radians the
      // cosine already rounds to 1.
      turn = std::max(turn, std::atan2(sine, cosine) * 180.0 / kPi);
    }
  }
  figures.applied = true;
  figures.largestDisplacement = largest / basis.diagonal;
  figures.rmsDisplacement = std::sqrt(sum2 / static_cast<double>(n)) / basis.diagonal;
  figures.hausdorffOriginalToCopy =
      *std::max_element(toCopy.begin(), toCopy.end()) / basis.diagonal;
  figures.hausdorffCopyToOriginal =
      *std::max_element(toOriginal.begin(), toOriginal.end()) / basis.diagonal;
  figures.largestNormalTurnDegrees = turn;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return figures;
}

} // namespace emw
