#include "marks/ReferenceVertices.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

namespace emw
{
namespace
{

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

// Removes one polygon from the array, moving those after it one place forward, and appends
// the triangles: the array the mesh would get from copying every other polygon into a new
// one and adding the triangles, without the copy.
template <typename ArrayT>
void ReplaceWithTriangles(ArrayT* offsetsArray, ArrayT* connectivityArray, vtkIdType polygon,
                          const std::vector<Triangle>& triangles)
{
  using Value = typename ArrayT::ValueType;
  const vtkIdType cellCount = offsetsArray->GetNumberOfValues() - 1;
  const vtkIdType begin = offsetsArray->GetValue(polygon);
  const vtkIdType end = offsetsArray->GetValue(polygon + 1);
  const vtkIdType total = offsetsArray->GetValue(cellCount);
  const vtkIdType removed = end - begin;
  const vtkIdType kept = total - removed;
  const auto added = static_cast<vtkIdType>(3 * triangles.size());

  if (kept + added > total)
  {
    connectivityArray->SetNumberOfValues(kept + added);
  }
  Value* connectivity = connectivityArray->GetPointer(0);
  std::memmove(connectivity + begin, connectivity + end,
               static_cast<size_t>(total - end) * sizeof(Value));
  Value* out = connectivity + kept;
  for (const Triangle& t : triangles)
  {
    *out++ = static_cast<Value>(t[0]);
    *out++ = static_cast<Value>(t[1]);
    *out++ = static_cast<Value>(t[2]);
  }
  if (kept + added < total)
  {
    connectivityArray->SetNumberOfValues(kept + added);
  }

  const vtkIdType newCellCount = cellCount - 1 + static_cast<vtkIdType>(triangles.size());
  offsetsArray->SetNumberOfValues(newCellCount + 1);
  Value* offsets = offsetsArray->GetPointer(0);
  for (vtkIdType i = polygon + 1; i <= cellCount; ++i)
  {
    offsets[i - 1] = static_cast<Value>(offsets[i] - removed);
  }
  for (vtkIdType i = cellCount; i <= newCellCount; ++i)
  {
    offsets[i] = static_cast<Value>(kept + 3 * (i - cellCount + 1));
  }
  connectivityArray->Modified();
  offsetsArray->Modified();
}

void ReplacePolygonWithTriangles(vtkCellArray* polys, vtkIdType polygon,
                                 const std::vector<Triangle>& triangles)
{
  if (polys->IsStorage64Bit())
  {
    ReplaceWithTriangles(polys->GetOffsetsArray64(), polys->GetConnectivityArray64(), polygon,
                         triangles);
  }
  else
  {
    ReplaceWithTriangles(polys->GetOffsetsArray32(), polys->GetConnectivityArray32(), polygon,
                         triangles);
  }
  polys->Modified();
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

// Moves one cell's tuple out of the array and gives each fan triangle a copy of it, where the
// fan's cells now sit: after the other polygons, before any strips. The cells in between
// move one place forward, the strips fanCount - 1 places back.
void ReplaceCellTuple(vtkAbstractArray* array, vtkIdType cellId, vtkIdType fanStart,
                      vtkIdType fanCount)
{
  auto replaced = vtk::TakeSmartPointer(array->NewInstance());
  replaced->SetNumberOfComponents(array->GetNumberOfComponents());
  replaced->InsertNextTuple(cellId, array);
  const vtkIdType oldCount = array->GetNumberOfTuples();
  for (vtkIdType i = cellId + 1; i <= fanStart; ++i)
  {
    array->SetTuple(i - 1, i, array);
  }
  for (vtkIdType k = 1; k < fanCount; ++k)
  {
    array->InsertNextTuple(0, replaced);
  }
  for (vtkIdType i = oldCount - 1; i > fanStart; --i)
  {
    array->SetTuple(i - 1 + fanCount, i, array);
  }
  for (vtkIdType k = 0; k < fanCount; ++k)
  {
    array->SetTuple(fanStart + k, 0, replaced);
  }
  array->Modified();
}

void WriteProgress(vtkIdType pointId, vtkIdType before, vtkIdType after)
{
  std::cout << "顶点 " << pointId << " （D: " << static_cast<int>(before) << " --> "
            << static_cast<int>(after) << " ) ";
}

bool IsZero(const std::array<double, 3>& n)
{
  return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

} // namespace

std::vector<int> ComputeValences(vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return {};
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  // Counted in 32 bits, wrapping as the narrowing of a full count would: half the memory of
  // full-width counters, and no second pass to narrow them.
  std::vector<int> valences(static_cast<size_t>(points), 0);
  for (vtkCellArray* cells :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    VisitCellArrays(cells,
                    [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                    {
                      const auto* end = connectivity + offsets[cellCount];
                      for (const auto* id = connectivity; id != end; ++id)
                      {
                        if (*id >= 0 && *id < points)
                        {
                          int& valence = valences[static_cast<size_t>(*id)];
                          valence = static_cast<int>(static_cast<uint32_t>(valence) + 1u);
                        }
                      }
                    });
  }
  return valences;
}

double BoundingBoxDiagonal(vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
  {
    std::cerr << "错误：输入数据无效（空指针或未初始化点集）" << std::endl;
    return -1.0;
  }
  double b[6];
  mesh->GetBounds(b);
  if (b[0] > b[1] || b[2] > b[3] || b[4] > b[5])
  {
    std::cerr << "错误：无效包围盒（模型可能无点数据）" << std::endl;
    return -1.0;
  }
  const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::vector<VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count)
{
  std::vector<VertexValence> accepted;
  if (mesh == nullptr || count <= 0)
  {
    return accepted;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  if (points == 0)
  {
    return accepted;
  }
  const double r = BoundingBoxDiagonal(mesh) / 3.0;
  const double threshold = r * r;

  // Candidates by valence, largest first, the smaller id first among equals. Valences are
  // small integers, so a counting sort gives that total order in one pass.
  const std::vector<int> valences = ComputeValences(mesh);
  std::vector<vtkIdType> order;
  const auto [lowest, highest] = std::minmax_element(valences.begin(), valences.end());
  if (*lowest >= 0)
  {
    std::vector<vtkIdType> start(static_cast<size_t>(*highest) + 2, 0);
    for (int v : valences)
    {
      ++start[static_cast<size_t>(*highest - v) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i)
    {
      start[i] += start[i - 1];
    }
    order.resize(valences.size());
    for (vtkIdType i = 0; i < points; ++i)
    {
      order[static_cast<size_t>(start[static_cast<size_t>(*highest - valences[i])]++)] = i;
    }
  }
  else
  {
    // Only a valence beyond 32 bits narrows to a negative value.
    order.resize(valences.size());
    for (vtkIdType i = 0; i < points; ++i)
    {
      order[static_cast<size_t>(i)] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](vtkIdType a, vtkIdType b)
              { return valences[a] != valences[b] ? valences[a] > valences[b] : a < b; });
  }

  accepted.reserve(static_cast<size_t>(count));
  std::vector<std::array<double, 3>> positions;
  const PointPositions read(mesh->GetPoints());
  for (vtkIdType id : order)
  {
    const int valence = valences[static_cast<size_t>(id)];
    if (valence == 0)
    {
      continue;
    }
    std::array<double, 3> p;
    read.Get(id, p.data());
    bool farEnough = true;
    for (const std::array<double, 3>& q : positions)
    {
      const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                        (p[2] - q[2]) * (p[2] - q[2]);
      if (d2 <= threshold)
      {
        farEnough = false;
        break;
      }
    }
    if (farEnough)
    {
      accepted.push_back({id, valence});
      positions.push_back(p);
      if (accepted.size() >= static_cast<size_t>(count))
      {
        break;
      }
    }
  }
  return accepted;
}

std::array<double, 3> TriangleNormal(const double p0[3], const double p1[3], const double p2[3])
{
  double e1[3], e2[3];
  std::array<double, 3> n;
  vtkMath::Subtract(p1, p0, e1);
  vtkMath::Subtract(p2, p0, e2);
  vtkMath::Cross(e1, e2, n.data());
  vtkMath::Normalize(n.data());
  return n;
}

void RaiseVertexValence(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                        int targetValence)
{
  if (mesh == nullptr || references.empty())
  {
    std::cout << "NO Data!" << std::endl;
    return;
  }
  std::ofstream log("./emNormal.txt", std::ios::out | std::ios::trunc);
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
      std::cout << "NO Triangles!" << std::endl;
      return;
    }
    const int newPoints = targetValence - valence;
    if (newPoints <= 0)
    {
      // Already at or above the target: a fan without new points would change nothing.
      WriteProgress(p, valence, valence);
      continue;
    }
    if (use.polygon < 0)
    {
      std::cout << "No Triangles!" << std::endl;
      return;
    }

    double c0[3], c1[3], c2[3];
    points->GetPoint(use.corners[0], c0);
    points->GetPoint(use.corners[1], c1);
    points->GetPoint(use.corners[2], c2);
    const std::array<double, 3> n0 = TriangleNormal(c0, c1, c2);
    if (IsZero(n0))
    {
      log << "normal error" << std::endl;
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
      WriteProgress(p, valence, valence);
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
        log << "newnormal error" << std::endl;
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
    WriteProgress(p, valence, raised);
  }
  std::cout << std::endl;
}

std::vector<VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count)
{
  std::vector<VertexValence> top;
  if (mesh == nullptr || count <= 0 || mesh->GetNumberOfPoints() == 0)
  {
    return top;
  }
  const std::vector<int> valences = ComputeValences(mesh);
  // One pass: the first `count` ids at the largest valence seen so far, started again
  // whenever a larger one appears.
  top.reserve(static_cast<size_t>(count));
  int highest = valences.front();
  for (size_t i = 0; i < valences.size(); ++i)
  {
    const int valence = valences[i];
    if (valence > highest)
    {
      highest = valence;
      top.clear();
    }
    if (valence == highest && top.size() < static_cast<size_t>(count))
    {
      top.push_back({static_cast<vtkIdType>(i), highest});
    }
  }
  return top;
}

} // namespace emw
