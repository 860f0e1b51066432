#include "MeshAttacks.h"

#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"
#include "marks/TopValenceVertices.h"

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace emwtools
{
namespace
{

// The mesh holds references to the given arrays and does not copy them, so callers must pass
// arrays that belong to no other mesh if they mean to edit the result.
vtkSmartPointer<vtkPolyData> Assemble(vtkPoints* points, vtkCellArray* polys)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  return mesh;
}

// Copies both arrays, so later SetPoint calls on the result cannot reach the source mesh.
vtkSmartPointer<vtkPolyData> CopyOf(vtkPolyData* mesh)
{
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  vtkNew<vtkCellArray> polys;
  polys->DeepCopy(mesh->GetPolys());
  return Assemble(points, polys);
}

// Length of the bounding box diagonal, used to make shifts, noise and tolerances proportional to
// the model's size.
double Diagonal(vtkPolyData* mesh)
{
  double b[6];
  mesh->GetBounds(b);
  return std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                   (b[5] - b[4]) * (b[5] - b[4]));
}

} // namespace

// Rotation, uniform scaling and translation multiply all distances by the same factor, so nearest
// and farthest relations survive apart from rounding: lengths 2 and 3 become 7.4 and 11.1.
vtkSmartPointer<vtkPolyData> TransformBySimilarity(vtkPolyData* mesh)
{
  double axis[3] = {0.3, -0.5, 0.8};
  // The axis must have unit length for the quaternion below to be a unit one.
  vtkMath::Normalize(axis);
  const double half = vtkMath::RadiansFromDegrees(40.0) / 2.0;
  // The scalar part comes first, as QuaternionToMatrix3x3 expects, and a quaternion is built from
  // half the rotation angle.
  double quaternion[4] = {std::cos(half), std::sin(half) * axis[0], std::sin(half) * axis[1],
                          std::sin(half) * axis[2]};
  double rotation[3][3];
  vtkMath::QuaternionToMatrix3x3(quaternion, rotation);
  const double scale = 3.7;
  const double diagonal = Diagonal(mesh);
  const double shift[3] = {12.5 * diagonal, -7.25 * diagonal, 3.0 * diagonal};
  vtkSmartPointer<vtkPolyData> moved = CopyOf(mesh);
  vtkPoints* points = moved->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    points->GetPoint(i, p);
    vtkMath::Multiply3x3(rotation, p, q);
    // The shift is added after rotation and scaling, so it is not itself turned or enlarged.
    points->SetPoint(i, scale * q[0] + shift[0], scale * q[1] + shift[1], scale * q[2] + shift[2]);
  }
  return moved;
}

// Gives the points new ids while the shape, the triangle order and the corner order within each
// triangle stay the same. The points and the polygon corners must go through the same table.
vtkSmartPointer<vtkPolyData> RenumberPoints(vtkPolyData* mesh, unsigned seed)
{
  const vtkIdType count = mesh->GetNumberOfPoints();
  std::vector<vtkIdType> newId(static_cast<size_t>(count));
  std::iota(newId.begin(), newId.end(), vtkIdType(0));
  std::mt19937 gen(seed);
  // The generator's sequence is fixed by the C++ standard but the way shuffle uses it is not, so
  // one seed may give different orders under different standard libraries.
  std::shuffle(newId.begin(), newId.end(), gen);
  vtkNew<vtkPoints> points;
  // Taking over the source's type before allocating avoids converting the coordinates.
  points->SetDataType(mesh->GetPoints()->GetDataType());
  points->SetNumberOfPoints(count);
  for (vtkIdType i = 0; i < count; ++i)
  {
    // newId is indexed by old id: with newId = {2, 0, 1}, old point 0 moves to slot 2 and triangle
    // (0, 1, 2) becomes (2, 0, 1), which still names the same positions.
    points->SetPoint(newId[static_cast<size_t>(i)], mesh->GetPoint(i));
  }
  vtkNew<vtkCellArray> polys;
  vtkCellArray* old = mesh->GetPolys();
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < old->GetNumberOfCells(); ++c)
  {
    old->GetCellAtId(c, cell);
    for (vtkIdType k = 0; k < cell->GetNumberOfIds(); ++k)
    {
      cell->SetId(k, newId[static_cast<size_t>(cell->GetId(k))]);
    }
    polys->InsertNextCell(cell);
  }
  return Assemble(points, polys);
}

// Changes only the sequence of the polygons. Point ids and the corner order inside each polygon
// are kept.
vtkSmartPointer<vtkPolyData> ShuffleTriangles(vtkPolyData* mesh, unsigned seed)
{
  vtkCellArray* old = mesh->GetPolys();
  std::vector<vtkIdType> order(static_cast<size_t>(old->GetNumberOfCells()));
  std::iota(order.begin(), order.end(), vtkIdType(0));
  std::mt19937 gen(seed);
  std::shuffle(order.begin(), order.end(), gen);
  vtkNew<vtkCellArray> polys;
  vtkNew<vtkIdList> cell;
  for (vtkIdType c : order)
  {
    old->GetCellAtId(c, cell);
    polys->InsertNextCell(cell);
  }
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  return Assemble(points, polys);
}

vtkSmartPointer<vtkPolyData> QuantizeCoordinates(vtkPolyData* mesh, int bits)
{
  double b[6];
  mesh->GetBounds(b);
  // n bits give 2^n values and so 2^n - 1 steps between the two ends of the box. The clamp to 52
  // bits keeps every step number exact in a double.
  const double levels = std::ldexp(1.0, std::clamp(bits, 1, 52)) - 1.0;
  vtkSmartPointer<vtkPolyData> rounded = CopyOf(mesh);
  vtkPoints* points = rounded->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3];
    points->GetPoint(i, p);
    for (int a = 0; a < 3; ++a)
    {
      const double low = b[2 * a], extent = b[2 * a + 1] - b[2 * a];
      // An axis along which the mesh is flat has no extent to divide by, so its coordinates are
      // left alone.
      if (extent > 0.0)
      {
        // Snaps to the nearest grid value: for 2 bits over 0..9 the grid is 0, 3, 6, 9, and 4
        // gives round(1.33) = 1, hence 3.
        p[a] = low + std::round((p[a] - low) / extent * levels) * extent / levels;
      }
    }
    points->SetPoint(i, p);
  }
  return rounded;
}

vtkSmartPointer<vtkPolyData> AddUniformNoise(vtkPolyData* mesh, double percent, unsigned seed)
{
  // The bound applies to each coordinate separately: 1 percent of a diagonal of 50 is at most 0.5
  // along each axis, so a point can move somewhat farther than that in space. percent must not be
  // negative, since the distribution needs its lower bound first.
  const double amplitude = percent / 100.0 * Diagonal(mesh);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> offset(-amplitude, amplitude);
  vtkSmartPointer<vtkPolyData> noisy = CopyOf(mesh);
  vtkPoints* points = noisy->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3];
    points->GetPoint(i, p);
    for (double& x : p)
    {
      x += offset(gen);
    }
    points->SetPoint(i, p);
  }
  return noisy;
}

vtkSmartPointer<vtkPolyData> InvertFaces(vtkPolyData* mesh, FaceInversion inversion)
{
  vtkCellArray* old = mesh->GetPolys();
  vtkNew<vtkCellArray> polys;
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < old->GetNumberOfCells(); ++c)
  {
    old->GetCellAtId(c, cell);
    if (cell->GetNumberOfIds() != 3)
    {
      // Polygons without exactly three corners are passed through with their winding unchanged.
      polys->InsertNextCell(cell);
      continue;
    }
    const vtkIdType a = cell->GetId(0), b = cell->GetId(1), d = cell->GetId(2);
    // The enum's value picks the row, so its enumerators must stay in this order. All rows reverse
    // the winding, but they keep the third, second and first corner in place respectively, so the
    // triangle starts with b, d or a.
    const vtkIdType swapped[3][3] = {{b, a, d}, {d, b, a}, {a, d, b}};
    polys->InsertNextCell(3, swapped[static_cast<int>(inversion)]);
  }
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  return Assemble(points, polys);
}

// Each step moves a point towards the plain mean of its distinct neighbours, with boundary points
// treated like the rest. lambda sets how far: 0 leaves it in place, 1 puts it on the mean.
vtkSmartPointer<vtkPolyData> SmoothUniformLaplacian(vtkPolyData* mesh, int steps, double lambda)
{
  const vtkIdType count = mesh->GetNumberOfPoints();
  std::vector<std::vector<vtkIdType>> neighbours(static_cast<size_t>(count));
  vtkCellArray* polys = mesh->GetPolys();
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c)
  {
    polys->GetCellAtId(c, cell);
    const vtkIdType n = cell->GetNumberOfIds();
    for (vtkIdType k = 0; k < n; ++k)
    {
      // The modulo closes the polygon by joining the last corner to the first.
      const vtkIdType a = cell->GetId(k), b = cell->GetId((k + 1) % n);
      neighbours[static_cast<size_t>(a)].push_back(b);
      neighbours[static_cast<size_t>(b)].push_back(a);
    }
  }
  for (std::vector<vtkIdType>& ring : neighbours)
  {
    std::sort(ring.begin(), ring.end());
    // An edge shared by two triangles was entered twice at both ends. Without removing duplicates,
    // inner neighbours would weigh more than those across a boundary edge.
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  }
  vtkSmartPointer<vtkPolyData> smooth = CopyOf(mesh);
  vtkPoints* points = smooth->GetPoints();
  std::vector<std::array<double, 3>> at(static_cast<size_t>(count));
  for (int step = 0; step < steps; ++step)
  {
    for (vtkIdType i = 0; i < count; ++i)
    {
      // Positions are saved before any point moves, so the result of a step does not depend on
      // point order.
      points->GetPoint(i, at[static_cast<size_t>(i)].data());
    }
    for (vtkIdType i = 0; i < count; ++i)
    {
      const std::vector<vtkIdType>& ring = neighbours[static_cast<size_t>(i)];
      if (ring.empty())
      {
        continue;
      }
      std::array<double, 3> mean{};
      for (vtkIdType j : ring)
      {
        for (size_t a = 0; a < 3; ++a)
        {
          mean[a] += at[static_cast<size_t>(j)][a];
        }
      }
      const std::array<double, 3>& p = at[static_cast<size_t>(i)];
      double q[3];
      for (size_t a = 0; a < 3; ++a)
      {
        // With p at 0, a neighbour mean of 4 and lambda 0.5, the point moves to 2.
        q[a] = p[a] + lambda * (mean[a] / static_cast<double>(ring.size()) - p[a]);
      }
      points->SetPoint(i, q);
    }
  }
  return smooth;
}

// Averages each point with its neighbours, counting a neighbour once per triangle that shares the
// edge, and lets boundary points follow boundary neighbours only. Each step sums the inner edges,
// restarts the boundary points, sums the boundary edges and then moves everything; that order
// matters.
vtkSmartPointer<vtkPolyData> SmoothLikeMeshLab(vtkPolyData* mesh, int steps)
{
  const vtkIdType count = mesh->GetNumberOfPoints();
  std::vector<std::array<vtkIdType, 3>> triangles;
  std::map<std::pair<vtkIdType, vtkIdType>, int> edgeUses;
  vtkCellArray* polys = mesh->GetPolys();
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c)
  {
    polys->GetCellAtId(c, cell);
    if (cell->GetNumberOfIds() != 3)
    {
      continue;
    }
    triangles.push_back({cell->GetId(0), cell->GetId(1), cell->GetId(2)});
    for (int k = 0; k < 3; ++k)
    {
      const vtkIdType a = cell->GetId(k), b = cell->GetId((k + 1) % 3);
      // Sorting the two ids gives an edge the same key from either side. A count of 1 marks a
      // boundary edge.
      ++edgeUses[std::minmax(a, b)];
    }
  }
  vtkSmartPointer<vtkPolyData> smooth = CopyOf(mesh);
  vtkPoints* points = smooth->GetPoints();
  std::vector<std::array<double, 3>> at(static_cast<size_t>(count)), sum(at.size());
  std::vector<int> uses(at.size());
  std::vector<bool> onBoundary(at.size());
  for (int step = 0; step < steps; ++step)
  {
    for (vtkIdType i = 0; i < count; ++i)
    {
      points->GetPoint(i, at[static_cast<size_t>(i)].data());
    }
    std::fill(sum.begin(), sum.end(), std::array<double, 3>{0.0, 0.0, 0.0});
    std::fill(uses.begin(), uses.end(), 0);
    std::fill(onBoundary.begin(), onBoundary.end(), false);
    auto add = [&](vtkIdType to, vtkIdType from)
    {
      for (size_t a = 0; a < 3; ++a)
      {
        sum[static_cast<size_t>(to)][a] += at[static_cast<size_t>(from)][a];
      }
      ++uses[static_cast<size_t>(to)];
    };
    for (const auto& t : triangles)
    {
      for (size_t k = 0; k < 3; ++k)
      {
        const vtkIdType a = t[k], b = t[(k + 1) % 3];
        if (edgeUses[std::minmax(a, b)] == 1)
        {
          onBoundary[static_cast<size_t>(a)] = onBoundary[static_cast<size_t>(b)] = true;
        }
        else
        {
          // An inner edge is met once in each of its triangles, so between two triangles each end
          // receives the other twice.
          add(a, b);
          add(b, a);
        }
      }
    }
    // Boundary points start again from themselves and take their boundary neighbours only.
    for (size_t i = 0; i < at.size(); ++i)
    {
      // This must wait until all inner edges are summed, because it discards what they added to
      // boundary points.
      if (onBoundary[i])
      {
        sum[i] = at[i];
        uses[i] = 1;
      }
    }
    for (const auto& t : triangles)
    {
      for (size_t k = 0; k < 3; ++k)
      {
        const vtkIdType a = t[k], b = t[(k + 1) % 3];
        if (edgeUses[std::minmax(a, b)] == 1)
        {
          // A boundary edge belongs to one triangle, so each boundary neighbour is added once.
          add(a, b);
          add(b, a);
        }
      }
    }
    for (vtkIdType i = 0; i < count; ++i)
    {
      const size_t u = static_cast<size_t>(i);
      if (uses[u] == 0)
      {
        continue;
      }
      double q[3];
      for (size_t a = 0; a < 3; ++a)
      {
        // The point itself is added once more here. An inner point at 0 with neighbours at 3, 3
        // and 8, each counted twice, gives 28 / 7 = 4. A boundary point at 0 with boundary
        // neighbours at 2 and 6 already holds itself in the sum, giving 8 / 4 = 2.
        q[a] = (at[u][a] + sum[u][a]) / static_cast<double>(uses[u] + 1);
      }
      points->SetPoint(i, q);
    }
  }
  return smooth;
}

vtkSmartPointer<vtkPolyData> MergeByDistance(vtkPolyData* mesh, double fraction)
{
  vtkNew<vtkCleanPolyData> merge;
  merge->SetInputData(CopyOf(mesh));
  merge->PointMergingOn();
  // With absolute tolerance off, fraction is relative to the bounding box diagonal: 0.001 on a
  // diagonal of 200 merges within 0.2.
  merge->ToleranceIsAbsoluteOff();
  merge->SetTolerance(fraction);
  merge->ConvertPolysToLinesOff();
  merge->ConvertLinesToPointsOff();
  merge->ConvertStripsToPolysOff();
  merge->Update();
  vtkPolyData* merged = merge->GetOutput();
  // Triangles that lost a corner are dropped, not kept as lines or points.
  vtkNew<vtkCellArray> polys;
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < merged->GetPolys()->GetNumberOfCells(); ++c)
  {
    merged->GetPolys()->GetCellAtId(c, cell);
    // Merging can make corners coincide, as in 5, 5, 9. Only cells with three different corners
    // pass, which also excludes larger polygons.
    if (cell->GetNumberOfIds() == 3 && cell->GetId(0) != cell->GetId(1) &&
        cell->GetId(1) != cell->GetId(2) && cell->GetId(0) != cell->GetId(2))
    {
      polys->InsertNextCell(cell);
    }
  }
  vtkNew<vtkPoints> points;
  points->DeepCopy(merged->GetPoints());
  return CopyOf(emw::CleanMesh(Assemble(points, polys)));
}

// Removes the third of the polygons closest to one of the top-valence vertices. Returns null when
// there is no such vertex, so callers must check.
vtkSmartPointer<vtkPolyData> CropNearestMark(vtkPolyData* mesh)
{
  const std::vector<emw::VertexValence> top = emw::FindTopValenceVertices(mesh, 3);
  if (top.empty())
  {
    return nullptr;
  }
  std::array<double, 3> centre{};
  for (size_t i = 0; i < top.size(); ++i)
  {
    std::array<double, 3> p;
    mesh->GetPoint(top[i].pointId, p.data());
    // Arrays compare by x, then y, then z, so the choice rests on position and not on point ids:
    // (0, 5, 1) wins over (0, 6, -3) and (1, 0, 0).
    if (i == 0 || p < centre)
    {
      centre = p;
    }
  }
  vtkCellArray* old = mesh->GetPolys();
  const vtkIdType count = old->GetNumberOfCells();
  std::vector<std::pair<double, vtkIdType>> distance;
  distance.reserve(static_cast<size_t>(count));
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < count; ++c)
  {
    old->GetCellAtId(c, cell);
    double sum[3] = {0.0, 0.0, 0.0};
    for (vtkIdType k = 0; k < cell->GetNumberOfIds(); ++k)
    {
      double p[3];
      mesh->GetPoint(cell->GetId(k), p);
      vtkMath::Add(sum, p, sum);
    }
    // The lower limit of 1 avoids dividing by zero for a cell without corners.
    vtkMath::MultiplyScalar(
        sum, 1.0 / static_cast<double>(std::max<vtkIdType>(cell->GetNumberOfIds(), 1)));
    distance.emplace_back(vtkMath::Distance2BetweenPoints(sum, centre.data()), c);
  }
  // Pairs sort by squared distance first and by polygon index on a tie, which keeps the selection
  // repeatable.
  std::sort(distance.begin(), distance.end());
  std::vector<char> cut(static_cast<size_t>(count), 0);
  // Integer division rounds down: 10 polygons lose 3, and 2 lose none.
  for (size_t i = 0; i < static_cast<size_t>(count / 3); ++i)
  {
    cut[static_cast<size_t>(distance[i].second)] = 1;
  }
  vtkNew<vtkCellArray> polys;
  // Walking the original list instead of the sorted one keeps the remaining polygons in their old
  // order.
  for (vtkIdType c = 0; c < count; ++c)
  {
    if (!cut[static_cast<size_t>(c)])
    {
      old->GetCellAtId(c, cell);
      polys->InsertNextCell(cell);
    }
  }
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  return CopyOf(emw::CleanMesh(Assemble(points, polys)));
}

// Translates the corners of each triangle of a into point ids of b, looks up the triangle of b on
// the same three points and compares the order. Each polygon of a lands in exactly one counter;
// triangles found only in b are not counted.
CornerOrderComparison CompareCornerOrder(vtkPolyData* a, vtkPolyData* b)
{
  CornerOrderComparison result;
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(b);
  locator->BuildLocator();
  const double tolerance = 1e-6 * Diagonal(a);
  std::vector<vtkIdType> inB(static_cast<size_t>(a->GetNumberOfPoints()), -1);
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
  {
    double p[3], d2 = 0.0;
    a->GetPoint(i, p);
    // The result is -1 when b has no point within the tolerance, which later makes every triangle
    // using that point count as missing.
    inB[static_cast<size_t>(i)] = locator->FindClosestPointWithinRadius(tolerance, p, d2);
  }
  using Triangle = std::array<vtkIdType, 3>;
  auto sorted = [](Triangle t)
  {
    std::sort(t.begin(), t.end());
    return t;
  };
  std::map<Triangle, Triangle> bTriangles;
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < b->GetPolys()->GetNumberOfCells(); ++c)
  {
    b->GetPolys()->GetCellAtId(c, cell);
    if (cell->GetNumberOfIds() == 3)
    {
      const Triangle t = {cell->GetId(0), cell->GetId(1), cell->GetId(2)};
      // The sorted ids serve as the key and the stored value keeps the real corner order. If b
      // holds several triangles on the same points, the last one is compared.
      bTriangles[sorted(t)] = t;
    }
  }
  for (vtkIdType c = 0; c < a->GetPolys()->GetNumberOfCells(); ++c)
  {
    a->GetPolys()->GetCellAtId(c, cell);
    if (cell->GetNumberOfIds() != 3)
    {
      ++result.missing;
      continue;
    }
    Triangle t;
    for (size_t k = 0; k < 3; ++k)
    {
      t[k] = inB[static_cast<size_t>(cell->GetId(static_cast<vtkIdType>(k)))];
    }
    const auto found = bTriangles.find(sorted(t));
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || found == bTriangles.end())
    {
      ++result.missing;
      continue;
    }
    const Triangle& u = found->second;
    // Both triangles have the same three points, so two matching positions settle a rotation: (1,
    // 2, 3) against (3, 1, 2) or (2, 3, 1).
    if (u == t)
    {
      ++result.same;
    }
    else if ((u[0] == t[1] && u[1] == t[2]) || (u[0] == t[2] && u[1] == t[0]))
    {
      ++result.rotated;
    }
    else
    {
      // With three distinct points, the orders left over are the ones with opposite winding, such
      // as (2, 1, 3) against (1, 2, 3).
      ++result.reversed;
    }
  }
  return result;
}

} // namespace emwtools

namespace emwtools
{
namespace
{

using Triangle = std::array<vtkIdType, 3>;

std::vector<Triangle> TrianglesOf(vtkPolyData* mesh)
{
  std::vector<Triangle> triangles;
  vtkNew<vtkIdList> cell;
  vtkCellArray* polys = mesh->GetPolys();
  for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c)
  {
    polys->GetCellAtId(c, cell);
    if (cell->GetNumberOfIds() == 3)
    {
      triangles.push_back({cell->GetId(0), cell->GetId(1), cell->GetId(2)});
    }
  }
  return triangles;
}

vtkSmartPointer<vtkPolyData> WithTriangles(vtkPoints* points, const std::vector<Triangle>& tris)
{
  vtkNew<vtkCellArray> polys;
  for (const Triangle& t : tris)
  {
    polys->InsertNextCell(3, t.data());
  }
  return Assemble(points, polys);
}

vtkSmartPointer<vtkPoints> PointsCopy(vtkPolyData* mesh)
{
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->DeepCopy(mesh->GetPoints());
  return points;
}

Triangle Rotated(const Triangle& t, int by)
{
  return {t[static_cast<size_t>(by % 3)], t[static_cast<size_t>((by + 1) % 3)],
          t[static_cast<size_t>((by + 2) % 3)]};
}

// The rotation that brings corner order b to a's, or -1 when they are other triangles.
int RotationBetween(const Triangle& a, const Triangle& b)
{
  for (int k = 0; k < 3; ++k)
  {
    if (Rotated(b, k) == a)
    {
      return k;
    }
  }
  return -1;
}

} // namespace

vtkSmartPointer<vtkPolyData> CanonicalCornerOrder(vtkPolyData* mesh)
{
  std::vector<Triangle> tris = TrianglesOf(mesh);
  for (Triangle& t : tris)
  {
    const int first = static_cast<int>(std::min_element(t.begin(), t.end()) - t.begin());
    t = Rotated(t, first);
  }
  return WithTriangles(PointsCopy(mesh), tris);
}

vtkSmartPointer<vtkPolyData> RandomCornerRotation(vtkPolyData* mesh, unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<Triangle> tris = TrianglesOf(mesh);
  for (Triangle& t : tris)
  {
    t = Rotated(t, static_cast<int>(random() % 3));
  }
  return WithTriangles(PointsCopy(mesh), tris);
}

vtkSmartPointer<vtkPolyData> StripFans(vtkPolyData* mesh)
{
  std::vector<Triangle> tris = TrianglesOf(mesh);
  std::vector<std::vector<size_t>> uses(static_cast<size_t>(mesh->GetNumberOfPoints()));
  for (size_t i = 0; i < tris.size(); ++i)
  {
    for (vtkIdType p : tris[i])
    {
      uses[static_cast<size_t>(p)].push_back(i);
    }
  }
  // A fan point: two triangles, sharing the point and one other corner, the hub.
  std::vector<char> fanPoint(uses.size(), 0);
  std::map<vtkIdType, std::vector<size_t>> hubTriangles;
  for (size_t p = 0; p < uses.size(); ++p)
  {
    if (uses[p].size() != 2)
    {
      continue;
    }
    const Triangle& a = tris[uses[p][0]];
    const Triangle& b = tris[uses[p][1]];
    int shared = 0;
    vtkIdType hub = -1;
    for (vtkIdType x : a)
    {
      if (x != static_cast<vtkIdType>(p) && std::find(b.begin(), b.end(), x) != b.end())
      {
        ++shared;
        hub = x;
      }
    }
    if (shared == 1)
    {
      fanPoint[p] = 1;
      hubTriangles[hub].push_back(uses[p][0]);
      hubTriangles[hub].push_back(uses[p][1]);
    }
  }
  std::vector<char> dropped(tris.size(), 0);
  std::vector<Triangle> added;
  for (auto& [hub, list] : hubTriangles)
  {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // Each triangle as (hub, a, b): the chain runs from the a that is no fan point to the b
    // that is none.
    vtkIdType start = -1, end = -1;
    for (size_t i : list)
    {
      const Triangle& t = tris[i];
      const int k = static_cast<int>(std::find(t.begin(), t.end(), hub) - t.begin());
      const Triangle r = Rotated(t, k);
      if (!fanPoint[static_cast<size_t>(r[1])])
      {
        start = r[1];
      }
      if (!fanPoint[static_cast<size_t>(r[2])])
      {
        end = r[2];
      }
    }
    if (start < 0 || end < 0 || start == end)
    {
      continue;
    }
    for (size_t i : list)
    {
      dropped[i] = 1;
    }
    added.push_back({hub, start, end});
  }
  std::vector<Triangle> kept;
  for (size_t i = 0; i < tris.size(); ++i)
  {
    if (!dropped[i])
    {
      kept.push_back(tris[i]);
    }
  }
  kept.insert(kept.end(), added.begin(), added.end());
  // Points left unused are dropped with the library's cleaning when the copy is read again;
  // here they are renumbered away.
  std::vector<vtkIdType> newId(uses.size(), -1);
  vtkNew<vtkPoints> points;
  for (Triangle& t : kept)
  {
    for (vtkIdType& p : t)
    {
      vtkIdType& id = newId[static_cast<size_t>(p)];
      if (id < 0)
      {
        double x[3];
        mesh->GetPoint(p, x);
        id = points->InsertNextPoint(x);
      }
      p = id;
    }
  }
  return WithTriangles(points, kept);
}

vtkSmartPointer<vtkPolyData> Collude(const std::vector<vtkPolyData*>& copies, Collusion how,
                                     unsigned seed)
{
  if (copies.empty())
  {
    return nullptr;
  }
  vtkPolyData* first = copies.front();
  const vtkIdType pointCount = first->GetNumberOfPoints();
  // Every copy's triangles in the first copy's order (a copy may list them in another).
  std::vector<std::vector<Triangle>> tris;
  std::map<Triangle, size_t> position;
  // Points are matched by position, each to the first copy's nearest: reading cleans a copy,
  // which numbers its points in the order its triangles first use them (and that follows the
  // corner orders), and a geometric layer moves them a little.
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(first);
  locator->BuildLocator();
  std::vector<std::vector<vtkIdType>> toFirst; // per copy, its point ids in the first copy's
  for (vtkPolyData* copy : copies)
  {
    std::vector<vtkIdType> ids(static_cast<size_t>(copy->GetNumberOfPoints()), -1);
    std::vector<char> taken(static_cast<size_t>(pointCount), 0);
    for (vtkIdType p = 0; p < copy->GetNumberOfPoints(); ++p)
    {
      double x[3];
      copy->GetPoint(p, x);
      const vtkIdType q = locator->FindClosestPoint(x);
      if (q < 0 || taken[static_cast<size_t>(q)])
      {
        return nullptr; // not the same points
      }
      taken[static_cast<size_t>(q)] = 1;
      ids[static_cast<size_t>(p)] = q;
    }
    toFirst.push_back(ids);
  }
  for (size_t c = 0; c < copies.size(); ++c)
  {
    vtkPolyData* copy = copies[c];
    std::vector<Triangle> own = TrianglesOf(copy);
    for (Triangle& t : own)
    {
      for (vtkIdType& p : t)
      {
        p = toFirst[c][static_cast<size_t>(p)];
      }
    }
    if (copy->GetNumberOfPoints() != pointCount ||
        (!tris.empty() && own.size() != tris.front().size()))
    {
      return nullptr;
    }
    if (tris.empty())
    {
      for (size_t i = 0; i < own.size(); ++i)
      {
        Triangle key = own[i];
        std::sort(key.begin(), key.end());
        position.emplace(key, i);
      }
      tris.push_back(own);
      continue;
    }
    std::vector<Triangle> ordered(own.size(), Triangle{-1, -1, -1});
    for (const Triangle& t : own)
    {
      Triangle key = t;
      std::sort(key.begin(), key.end());
      const auto it = position.find(key);
      if (it == position.end() || RotationBetween(tris.front()[it->second], t) < 0)
      {
        return nullptr; // other triangles, not a corner rotation
      }
      ordered[it->second] = t;
    }
    tris.push_back(ordered);
  }
  const size_t k = copies.size();
  std::mt19937 random(seed);
  // Per point and per triangle, the copy that supplies it (k: all, averaged).
  std::vector<size_t> pointSource(static_cast<size_t>(pointCount), k);
  std::vector<size_t> triangleSource(tris.front().size(), 0);
  if (how == Collusion::RandomPoints)
  {
    for (size_t& s : pointSource)
    {
      s = random() % k;
    }
  }
  if (how == Collusion::Slabs || how == Collusion::MarkRegions)
  {
    double b[6];
    first->GetBounds(b);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
    {
      if (b[2 * i + 1] - b[2 * i] > b[2 * axis + 1] - b[2 * axis])
      {
        axis = i;
      }
    }
    std::vector<std::array<double, 3>> marks;
    for (const emw::VertexValence& v : emw::FindTopValenceVertices(first, 3))
    {
      std::array<double, 3> x;
      first->GetPoint(v.pointId, x.data());
      marks.push_back(x);
    }
    for (size_t i = 0; i < triangleSource.size(); ++i)
    {
      double c[3] = {0.0, 0.0, 0.0};
      for (vtkIdType p : tris.front()[i])
      {
        double x[3];
        first->GetPoint(p, x);
        vtkMath::Add(c, x, c);
      }
      vtkMath::MultiplyScalar(c, 1.0 / 3.0);
      size_t source = 0;
      if (how == Collusion::Slabs || marks.empty())
      {
        const double t = (c[axis] - b[2 * axis]) / std::max(b[2 * axis + 1] - b[2 * axis], 1e-300);
        source = std::min(k - 1, static_cast<size_t>(t * static_cast<double>(k)));
      }
      else
      {
        size_t nearest = 0;
        for (size_t m = 1; m < marks.size(); ++m)
        {
          if (vtkMath::Distance2BetweenPoints(c, marks[m].data()) <
              vtkMath::Distance2BetweenPoints(c, marks[nearest].data()))
          {
            nearest = m;
          }
        }
        source = nearest % k;
      }
      triangleSource[i] = source;
      for (vtkIdType p : tris.front()[i])
      {
        pointSource[static_cast<size_t>(p)] = source;
      }
    }
  }
  // Per copy, its point at each of the first copy's ids.
  std::vector<std::vector<vtkIdType>> inverse(
      copies.size(), std::vector<vtkIdType>(static_cast<size_t>(pointCount)));
  for (size_t c = 0; c < copies.size(); ++c)
  {
    for (size_t p = 0; p < toFirst[c].size(); ++p)
    {
      inverse[c][static_cast<size_t>(toFirst[c][p])] = static_cast<vtkIdType>(p);
    }
  }
  vtkNew<vtkPoints> points;
  points->SetNumberOfPoints(pointCount);
  for (vtkIdType p = 0; p < pointCount; ++p)
  {
    const size_t s = pointSource[static_cast<size_t>(p)];
    double x[3] = {0.0, 0.0, 0.0};
    for (size_t c = 0; c < k; ++c)
    {
      if (s == k || s == c)
      {
        double y[3];
        copies[c]->GetPoint(inverse[c][static_cast<size_t>(p)], y);
        vtkMath::Add(x, y, x);
      }
    }
    vtkMath::MultiplyScalar(x, s == k ? 1.0 / static_cast<double>(k) : 1.0);
    points->SetPoint(p, x);
  }
  std::vector<Triangle> out(tris.front().size());
  for (size_t i = 0; i < out.size(); ++i)
  {
    if (how == Collusion::MajorityCorners)
    {
      // The rotation of the first copy's order most copies show.
      int count[3] = {0, 0, 0};
      for (size_t c = 0; c < k; ++c)
      {
        ++count[RotationBetween(tris[c][i], tris.front()[i])];
      }
      const int best = static_cast<int>(std::max_element(count, count + 3) - count);
      out[i] = Rotated(tris.front()[i], best);
    }
    else
    {
      out[i] = tris[triangleSource[i]][i];
    }
  }
  return WithTriangles(points, out);
}

vtkSmartPointer<vtkPolyData> SubdivideMidpoints(vtkPolyData* mesh)
{
  vtkSmartPointer<vtkPoints> points = PointsCopy(mesh);
  std::map<std::pair<vtkIdType, vtkIdType>, vtkIdType> middles;
  auto middle = [&](vtkIdType a, vtkIdType b)
  {
    const auto key = std::minmax(a, b);
    auto it = middles.find(key);
    if (it != middles.end())
    {
      return it->second;
    }
    double x[3], y[3];
    mesh->GetPoint(a, x);
    mesh->GetPoint(b, y);
    const vtkIdType m =
        points->InsertNextPoint((x[0] + y[0]) / 2, (x[1] + y[1]) / 2, (x[2] + y[2]) / 2);
    middles.emplace(key, m);
    return m;
  };
  std::vector<Triangle> out;
  for (const Triangle& t : TrianglesOf(mesh))
  {
    const vtkIdType ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
    out.push_back({t[0], ab, ca});
    out.push_back({ab, t[1], bc});
    out.push_back({ca, bc, t[2]});
    out.push_back({ab, bc, ca});
  }
  return WithTriangles(points, out);
}

vtkSmartPointer<vtkPolyData> SmoothTaubin(vtkPolyData* mesh)
{
  vtkNew<vtkWindowedSincPolyDataFilter> smooth;
  smooth->SetInputData(mesh);
  smooth->SetNumberOfIterations(20);
  smooth->SetPassBand(0.1);
  smooth->BoundarySmoothingOff();
  smooth->NonManifoldSmoothingOn();
  smooth->NormalizeCoordinatesOn();
  smooth->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(smooth->GetOutput()->GetPoints());
  out->SetPolys(smooth->GetOutput()->GetPolys());
  return out;
}

} // namespace emwtools
