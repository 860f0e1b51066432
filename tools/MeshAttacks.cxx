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

vtkSmartPointer<vtkPolyData> Assemble(vtkPoints* points, vtkCellArray* polys)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  return mesh;
}

vtkSmartPointer<vtkPolyData> CopyOf(vtkPolyData* mesh)
{
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  vtkNew<vtkCellArray> polys;
  polys->DeepCopy(mesh->GetPolys());
  return Assemble(points, polys);
}

double Diagonal(vtkPolyData* mesh)
{
  double b[6];
  mesh->GetBounds(b);
  return std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                   (b[5] - b[4]) * (b[5] - b[4]));
}

} // namespace

vtkSmartPointer<vtkPolyData> TransformBySimilarity(vtkPolyData* mesh)
{
  double axis[3] = {0.3, -0.5, 0.8};
  vtkMath::Normalize(axis);
  const double half = vtkMath::RadiansFromDegrees(40.0) / 2.0;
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
    points->SetPoint(i, scale * q[0] + shift[0], scale * q[1] + shift[1], scale * q[2] + shift[2]);
  }
  return moved;
}

vtkSmartPointer<vtkPolyData> RenumberPoints(vtkPolyData* mesh, unsigned seed)
{
  const vtkIdType count = mesh->GetNumberOfPoints();
  std::vector<vtkIdType> newId(static_cast<size_t>(count));
  std::iota(newId.begin(), newId.end(), vtkIdType(0));
  std::mt19937 gen(seed);
  std::shuffle(newId.begin(), newId.end(), gen);
  vtkNew<vtkPoints> points;
  points->SetDataType(mesh->GetPoints()->GetDataType());
  points->SetNumberOfPoints(count);
  for (vtkIdType i = 0; i < count; ++i)
  {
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
      if (extent > 0.0)
      {
        p[a] = low + std::round((p[a] - low) / extent * levels) * extent / levels;
      }
    }
    points->SetPoint(i, p);
  }
  return rounded;
}

vtkSmartPointer<vtkPolyData> AddUniformNoise(vtkPolyData* mesh, double percent, unsigned seed)
{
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
      polys->InsertNextCell(cell);
      continue;
    }
    const vtkIdType a = cell->GetId(0), b = cell->GetId(1), d = cell->GetId(2);
    const vtkIdType swapped[3][3] = {{b, a, d}, {d, b, a}, {a, d, b}};
    polys->InsertNextCell(3, swapped[static_cast<int>(inversion)]);
  }
  vtkNew<vtkPoints> points;
  points->DeepCopy(mesh->GetPoints());
  return Assemble(points, polys);
}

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
      const vtkIdType a = cell->GetId(k), b = cell->GetId((k + 1) % n);
      neighbours[static_cast<size_t>(a)].push_back(b);
      neighbours[static_cast<size_t>(b)].push_back(a);
    }
  }
  for (std::vector<vtkIdType>& ring : neighbours)
  {
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  }
  vtkSmartPointer<vtkPolyData> smooth = CopyOf(mesh);
  vtkPoints* points = smooth->GetPoints();
  std::vector<std::array<double, 3>> at(static_cast<size_t>(count));
  for (int step = 0; step < steps; ++step)
  {
    for (vtkIdType i = 0; i < count; ++i)
    {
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
        q[a] = p[a] + lambda * (mean[a] / static_cast<double>(ring.size()) - p[a]);
      }
      points->SetPoint(i, q);
    }
  }
  return smooth;
}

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
          add(a, b);
          add(b, a);
        }
      }
    }
    // Boundary points start again from themselves and take their boundary neighbours only.
    for (size_t i = 0; i < at.size(); ++i)
    {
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
    vtkMath::MultiplyScalar(
        sum, 1.0 / static_cast<double>(std::max<vtkIdType>(cell->GetNumberOfIds(), 1)));
    distance.emplace_back(vtkMath::Distance2BetweenPoints(sum, centre.data()), c);
  }
  std::sort(distance.begin(), distance.end());
  std::vector<char> cut(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < static_cast<size_t>(count / 3); ++i)
  {
    cut[static_cast<size_t>(distance[i].second)] = 1;
  }
  vtkNew<vtkCellArray> polys;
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
      ++result.reversed;
    }
  }
  return result;
}

} // namespace emwtools
