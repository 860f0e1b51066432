#include "marks/Fan.h"

#include "mesh/CellAndPointArrays.h"
#include "mesh/PolygonReplacement.h"
#include "mesh/TriangleNormal.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace emw
{
namespace
{

// The fan's points lie on the edge between its two end points: this far from the line (relative
// to the replaced triangle's size) and past the ends (relative to the edge's length) at most.
// Loose, so that noise and smoothing do not hide a fan; its shape in the mesh (a chain of points
// used by two of the mark's triangles only, between two other neighbours) is what sets it apart.
constexpr double kFanLineTolerance = 1.0;

using Triangle = std::array<vtkIdType, 3>;

// How one point is used: its valence and the first polygon (in polygon order) that is a
// triangle or a polygon of five or more corners - the first cell of the point's link list of
// type VTK_TRIANGLE or VTK_POLYGON, since links list cells by ascending id and vertex and
// line cells never qualify.
struct PointUse
{
  vtkIdType valence = 0;
  vtkIdType polygon = -1;             // polygon index, -1 for none
  vtkIdType usesInPolygon = 0;        // how often the polygon lists the point
  std::array<vtkIdType, 3> corners{}; // the polygon's first three point ids
};

vtkIdType CountUses(vtkCellArray* cells, vtkIdType pointId)
{
  vtkIdType uses = 0;
  VisitCellArrays(cells,
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    const auto* end = connectivity + offsets[cellCount];
                    for (const auto* id = connectivity; id != end; ++id)
                    {
                      uses += (*id == pointId);
                    }
                  });
  return uses;
}

PointUse FindPointUse(vtkPolyData* mesh, vtkIdType pointId)
{
  PointUse use;
  use.valence = CountUses(mesh->GetVerts(), pointId) + CountUses(mesh->GetLines(), pointId) +
                CountUses(mesh->GetPolys(), pointId) + CountUses(mesh->GetStrips(), pointId);
  VisitCellArrays(mesh->GetPolys(),
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    // From each use of the point to the polygon holding it, until one qualifies.
                    const auto* end = connectivity + offsets[cellCount];
                    for (const auto* at = std::find(connectivity, end, pointId); at != end;
                         at = std::find(at, end, pointId))
                    {
                      const vtkIdType cell =
                          std::upper_bound(offsets, offsets + cellCount + 1, at - connectivity) -
                          offsets - 1;
                      const auto* first = connectivity + offsets[cell];
                      const auto* last = connectivity + offsets[cell + 1];
                      // Four-corner polygons are quads, which the fan never replaces.
                      const vtkIdType size = last - first;
                      if (size == 3 || size >= 5)
                      {
                        use.polygon = cell;
                        use.usesInPolygon = std::count(first, last, pointId);
                        use.corners = {first[0], first[1], first[2]};
                        return;
                      }
                      at = last;
                    }
                  });
  return use;
}

// The point-data arrays that hold one tuple per point: the ones a new point must extend.
std::vector<vtkAbstractArray*> PerPointArrays(vtkPolyData* mesh)
{
  std::vector<vtkAbstractArray*> arrays;
  vtkPointData* pointData = mesh->GetPointData();
  const vtkIdType points = mesh->GetNumberOfPoints();
  for (int i = 0; i < pointData->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray* array = pointData->GetAbstractArray(i);
    if (array != nullptr && array->GetNumberOfTuples() == points)
    {
      arrays.push_back(array);
    }
  }
  return arrays;
}

// The cell-data arrays that hold one tuple per cell: the ones that must follow the fan.
std::vector<vtkAbstractArray*> PerCellArrays(vtkPolyData* mesh)
{
  std::vector<vtkAbstractArray*> arrays;
  vtkCellData* cellData = mesh->GetCellData();
  const vtkIdType cells = mesh->GetNumberOfCells();
  for (int i = 0; i < cellData->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray* array = cellData->GetAbstractArray(i);
    if (array != nullptr && array->GetNumberOfTuples() == cells)
    {
      arrays.push_back(array);
    }
  }
  return arrays;
}

bool IsZero(const std::array<double, 3>& n)
{
  return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

// How far the points stray from the segment a - b: off the line, relative to the size of the
// triangle (mark, a, b) that the fan replaced, or past the segment's ends, relative to its
// length. Smoothing pulls a fan's points towards the mark by a share of that triangle's height,
// which on a thin triangle is many times the edge's length. Infinite for a degenerate segment.
double EdgeDeviation(vtkPolyData* mesh, const std::vector<vtkIdType>& points, vtkIdType mark,
                     vtkIdType a, vtkIdType b)
{
  double pa[3], pb[3], pm[3], edge[3];
  mesh->GetPoint(a, pa);
  mesh->GetPoint(b, pb);
  mesh->GetPoint(mark, pm);
  vtkMath::Subtract(pb, pa, edge);
  const double length2 = vtkMath::Dot(edge, edge);
  if (!(length2 > 0.0))
  {
    return std::numeric_limits<double>::infinity();
  }
  const double size2 = std::max(
      {length2, vtkMath::Distance2BetweenPoints(pm, pa), vtkMath::Distance2BetweenPoints(pm, pb)});
  double deviation = 0.0;
  for (vtkIdType q : points)
  {
    double p[3], ap[3], across[3];
    mesh->GetPoint(q, p);
    vtkMath::Subtract(p, pa, ap);
    const double t = vtkMath::Dot(ap, edge) / length2;
    vtkMath::Cross(ap, edge, across);
    const double offLine = std::sqrt(vtkMath::Dot(across, across) / length2 / size2);
    deviation = std::max({deviation, offLine, -t, t - 1.0});
  }
  return std::isnan(deviation) ? std::numeric_limits<double>::infinity() : deviation;
}

} // namespace

FanReport RaiseVertexValence(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                             int targetValence)
{
  FanReport report;
  if (mesh == nullptr || references.empty())
  {
    report.stop = FanStop::NoReferences;
    return report;
  }
  for (const VertexValence& reference : references)
  {
    const vtkIdType p = reference.pointId;
    vtkPoints* points = mesh->GetPoints();
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    // An id outside the point set is a point that no cell uses.
    const PointUse use = (p >= 0 && p < pointCount) ? FindPointUse(mesh, p) : PointUse{};
    const int valence = static_cast<int>(use.valence);
    if (valence == 0)
    {
      report.stop = FanStop::Unused;
      return report;
    }
    const int newPoints = targetValence - valence;
    if (newPoints <= 0)
    {
      // Already at or above the target: a fan without new points would change nothing.
      report.steps.push_back({p, valence, valence});
      continue;
    }
    if (use.polygon < 0)
    {
      report.stop = FanStop::NoPolygon;
      return report;
    }

    double c0[3], c1[3], c2[3];
    points->GetPoint(use.corners[0], c0);
    points->GetPoint(use.corners[1], c1);
    points->GetPoint(use.corners[2], c2);
    const std::array<double, 3> n0 = TriangleNormal(c0, c1, c2);
    if (IsZero(n0))
    {
      report.zeroNormals.push_back(ZeroNormal::Replaced);
    }
    vtkIdType a = -1, b = -1;
    for (vtkIdType corner : use.corners)
    {
      if (corner != p)
      {
        (a < 0 ? a : b) = corner;
      }
    }
    if (a < 0 || b < 0)
    {
      // A polygon that names the vertex at two of its first three corners has no far edge.
      report.steps.push_back({p, valence, valence});
      continue;
    }

    // New points split the edge a-b into equal parts; per-point data follows them.
    const std::vector<vtkAbstractArray*> perPoint = PerPointArrays(mesh);
    double pa[3], pb[3];
    points->GetPoint(a, pa);
    points->GetPoint(b, pb);
    std::vector<vtkIdType> fanPoints;
    fanPoints.reserve(static_cast<size_t>(newPoints) + 2);
    fanPoints.push_back(a);
    for (int k = 1; k <= newPoints; ++k)
    {
      const double t = static_cast<double>(k) / static_cast<double>(newPoints + 1);
      const double q[3] = {pa[0] * (1.0 - t) + pb[0] * t, pa[1] * (1.0 - t) + pb[1] * t,
                           pa[2] * (1.0 - t) + pb[2] * t};
      const vtkIdType id = points->InsertNextPoint(q);
      for (vtkAbstractArray* array : perPoint)
      {
        array->InterpolateTuple(id, a, array, b, array, t);
      }
      fanPoints.push_back(id);
    }
    fanPoints.push_back(b);
    points->Modified();
    for (vtkAbstractArray* array : perPoint)
    {
      array->Modified();
    }

    // Each fan triangle keeps the winding of the triangle it replaces.
    std::vector<Triangle> fan;
    fan.reserve(fanPoints.size() - 1);
    double pp[3];
    points->GetPoint(p, pp);
    for (size_t k = 0; k + 1 < fanPoints.size(); ++k)
    {
      vtkIdType x = fanPoints[k], y = fanPoints[k + 1];
      double px[3], py[3];
      points->GetPoint(x, px);
      points->GetPoint(y, py);
      const std::array<double, 3> n = TriangleNormal(pp, px, py);
      if (IsZero(n))
      {
        report.zeroNormals.push_back(ZeroNormal::Fan);
      }
      const double d = n0[0] * n[0] + n0[1] * n[1] + n0[2] * n[2];
      if (d < 0)
      {
        std::swap(x, y);
      }
      fan.push_back({p, x, y});
    }
    const std::vector<vtkAbstractArray*> perCell = PerCellArrays(mesh);
    const vtkIdType cellId = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + use.polygon;
    const vtkIdType fanStart =
        mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + mesh->GetNumberOfPolys() - 1;
    ReplacePolygonWithTriangles(mesh->GetPolys(), use.polygon, fan);
    for (vtkAbstractArray* array : perCell)
    {
      ReplaceCellTuple(array, cellId, fanStart, static_cast<vtkIdType>(fan.size()));
    }
    // The cell and link tables describe the old polygons; they are rebuilt when next needed.
    mesh->DeleteCells();
    mesh->Modified();

    const vtkIdType raised = use.valence - use.usesInPolygon + static_cast<vtkIdType>(fan.size());
    report.steps.push_back({p, valence, static_cast<int>(raised)});
  }
  return report;
}

std::vector<vtkIdType> FanPoints(vtkPolyData* mesh, vtkIdType mark,
                                 const std::vector<int>& valences)
{
  return FanPoints(mesh, CellsUsingPoint(mesh, mark), mark, valences);
}

std::vector<vtkIdType> FanPoints(vtkPolyData* mesh,
                                 const std::vector<std::vector<vtkIdType>>& cellsUsingMark,
                                 vtkIdType mark, const std::vector<int>& valences)
{
  // The mark's ring: for each triangle (mark, x, y), x and y are neighbours.
  std::unordered_map<vtkIdType, std::vector<vtkIdType>> ring;
  for (const std::vector<vtkIdType>& corners : cellsUsingMark)
  {
    if (corners.size() != 3)
    {
      continue;
    }
    const int at = corners[0] == mark ? 0 : corners[1] == mark ? 1 : corners[2] == mark ? 2 : -1;
    const vtkIdType x = at < 0 ? mark : corners[(at + 1) % 3];
    const vtkIdType y = at < 0 ? mark : corners[(at + 2) % 3];
    if (x != mark && y != mark && x != y)
    {
      ring[x].push_back(y);
      ring[y].push_back(x);
    }
  }
  // Candidates: ring points used by two cells only, both of them triangles around the mark.
  std::unordered_set<vtkIdType> candidates;
  for (const auto& [q, neighbours] : ring)
  {
    if (q >= 0 && static_cast<size_t>(q) < valences.size() &&
        valences[static_cast<size_t>(q)] == 2 && neighbours.size() == 2)
    {
      candidates.insert(q);
    }
  }
  // The ring neighbour of q that is not `other` and is (or is not) a candidate, -1 for none.
  auto step = [&](vtkIdType q, vtkIdType other, bool candidate)
  {
    for (vtkIdType n : ring[q])
    {
      if (n != other && (candidates.count(n) != 0) == candidate)
      {
        return n;
      }
    }
    return vtkIdType(-1);
  };

  std::vector<vtkIdType> best;
  double bestDeviation = kFanLineTolerance;
  std::unordered_set<vtkIdType> visited;
  for (const vtkIdType start : candidates)
  {
    if (visited.count(start) != 0)
    {
      continue;
    }
    // Walk to one end of the run, then collect it from there. Each candidate has two ring
    // neighbours, so a run is a path, or a closed loop (which has no ends and is no fan).
    vtkIdType previous = -1, current = start;
    for (size_t steps = 0; steps < candidates.size(); ++steps)
    {
      const vtkIdType next = step(current, previous, true);
      if (next < 0 || next == start)
      {
        break;
      }
      previous = current;
      current = next;
    }
    std::vector<vtkIdType> run;
    previous = -1;
    while (current >= 0 && visited.insert(current).second)
    {
      run.push_back(current);
      const vtkIdType next = step(current, previous, true);
      previous = current;
      current = next;
    }
    const size_t k = run.size();
    if (k < 2)
    {
      continue;
    }
    const vtkIdType before = step(run.front(), run[1], false);
    const vtkIdType after = step(run.back(), run[k - 2], false);
    for (size_t front = 0; front <= 2; ++front)
    {
      for (size_t back = 0; back <= 2 && front + back + 2 <= k; ++back)
      {
        const std::vector<vtkIdType> fan(run.begin() + static_cast<long>(front),
                                         run.end() - static_cast<long>(back));
        const vtkIdType a = front > 0 ? run[front - 1] : before;
        const vtkIdType b = back > 0 ? run[k - back] : after;
        if (a < 0 || b < 0 || a == b)
        {
          continue;
        }
        const double deviation = EdgeDeviation(mesh, fan, mark, a, b);
        if (deviation < bestDeviation || (deviation == bestDeviation && best.empty()))
        {
          best = fan;
          bestDeviation = deviation;
        }
      }
    }
  }
  return best;
}

} // namespace emw
