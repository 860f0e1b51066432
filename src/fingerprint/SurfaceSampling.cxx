/*
 * Turns a polygon mesh into plain point and triangle arrays, files the triangles in a hashed grid
 * of cubic cells, and finds the surface point nearest to a query point within a fixed distance.
 * The grid must be built first, and the limit given then is both the cell size and the search
 * radius, so a query has no radius of its own. A query gathers triangles from the cells around the
 * point, rejects those whose boxes are too far, and projects onto the rest. Barycentric weights
 * then let a caller interpolate corner values at the point found, and point normals are computed
 * from the mesh separately.
 */
#include "fingerprint/SurfaceSampling.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace emw
{
namespace
{

Vec3 Sub(const Vec3& a, const Vec3& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Vec3& a, const Vec3& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Along(const Vec3& a, double t, const Vec3& d)
{
  return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
}

// Cells are addressed by 21 bits per axis, offset so that negative indices fit.
uint64_t CellKey(int64_t i, int64_t j, int64_t k)
{
  // The bias is 2^20, half of the 21-bit range. Without it a negative index would spill its sign
  // bits into the fields of the other axes.
  const int64_t bias = 1 << 20;
  return (static_cast<uint64_t>(i + bias) << 42) | (static_cast<uint64_t>(j + bias) << 21) |
         static_cast<uint64_t>(k + bias);
}

// Indices are clamped to 1048000 either way, a little short of 2^20 = 1048576, so that after the
// bias both the index and its neighbours one step away still fit in 21 bits. Clamping as a double
// also keeps the cast to an integer in range.
int64_t CellIndex(double x, double origin, double cell)
{
  const double v = std::floor((x - origin) / cell);
  return static_cast<int64_t>(std::max(-1048000.0, std::min(1048000.0, v)));
}

} // namespace

Vec3 ClosestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
  // Ericson, Real-Time Collision Detection, 5.1.5: the Voronoi regions of the corners, the
  // edges and the face.
  const Vec3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  // d1 to d6 are the projections of p, taken from each corner in turn, on the edges ab and ac. The
  // regions are tested in order, corners before the edges they bound, and the later tests rely on
  // the earlier returns.
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return a;
  const Vec3 bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return b;
  // vc, vb and va are the unscaled weights of c, b and a for the projection of p on the plane. One
  // that is not positive puts the projection on or beyond the edge opposite that corner.
  const double vc = d1 * d4 - d3 * d2;
  // d1 - d3 equals the squared length of ab, so the quotient is the fraction of the way along it.
  // With a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-1,0), d1 = 4 and d3 = -12, giving 4 /
  // 16 = 0.25 and the point (1,0,0).
  if (vc <= 0 && d1 >= 0 && d3 <= 0)
    return Along(a, d1 / (d1 - d3), ab);
  const Vec3 cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0)
    return Along(a, d2 / (d2 - d6), ac);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Along(b, (d4 - d3) / ((d4 - d3) + (d5 - d6)), Sub(c, b));
  const double sum = va + vb + vc;
  if (!(sum > 0))
    return a; // a degenerate triangle: its corner is as good as any of its points
  const double v = vb / sum, w = vc / sum;
  return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
}

std::vector<Vec3> PointsOf(vtkPolyData* mesh)
{
  const vtkIdType n = mesh->GetNumberOfPoints();
  std::vector<Vec3> points(static_cast<size_t>(n));
  for (vtkIdType i = 0; i < n; ++i)
  {
    mesh->GetPoint(i, points[static_cast<size_t>(i)].data());
  }
  return points;
}

std::vector<std::array<int64_t, 3>> TrianglesOf(vtkPolyData* mesh)
{
  std::vector<std::array<int64_t, 3>> triangles;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    // Splits a polygon as a fan around its first corner: five corners 0 to 4 give (0,1,2), (0,2,3)
    // and (0,3,4). Cells with fewer than three corners give nothing, so a triangle's index here
    // need not match its cell's index in the mesh.
    for (vtkIdType k = 1; k + 1 < n; ++k)
      triangles.push_back({pts[0], pts[k], pts[k + 1]});
  }
  return triangles;
}

SurfaceGrid BuildSurfaceGrid(vtkPolyData* mesh, double limit)
{
  return BuildSurfaceGrid(PointsOf(mesh), TrianglesOf(mesh), limit);
}

// The limit must be positive, since cell indices are found by dividing by it, and each corner
// number must be a valid index into points, as none is checked.
SurfaceGrid BuildSurfaceGrid(const std::vector<Vec3>& points,
                             const std::vector<std::array<int64_t, 3>>& triangles, double limit)
{
  SurfaceGrid grid;
  grid.cell = limit;
  Vec3 low{0, 0, 0};
  if (!points.empty())
  {
    low = points.front();
    for (const Vec3& p : points)
      for (size_t a = 0; a < 3; ++a)
        low[a] = std::min(low[a], p[a]);
  }
  grid.origin = low;
  grid.corners = triangles;
  grid.triangles.reserve(triangles.size());
  grid.boxes.reserve(triangles.size());
  for (const auto& c : triangles)
  {
    grid.triangles.push_back({points[static_cast<size_t>(c[0])], points[static_cast<size_t>(c[1])],
                              points[static_cast<size_t>(c[2])]});
    const auto& tri = grid.triangles.back();
    grid.boxes.push_back(
        {std::min({tri[0][0], tri[1][0], tri[2][0]}), std::min({tri[0][1], tri[1][1], tri[2][1]}),
         std::min({tri[0][2], tri[1][2], tri[2][2]}), std::max({tri[0][0], tri[1][0], tri[2][0]}),
         std::max({tri[0][1], tri[1][1], tri[2][1]}), std::max({tri[0][2], tri[1][2], tri[2][2]})});
  }
  // Each triangle is listed in every cell its bounding box touches, so a box spanning 10 by 10 by
  // 1 cells takes 100 entries. A limit that is small beside the triangles therefore costs memory
  // and time. Triangles are added in ascending order, which fixes the order a query meets them in.
  for (size_t t = 0; t < grid.triangles.size(); ++t)
  {
    const auto& box = grid.boxes[t];
    int64_t lo[3], hi[3];
    for (size_t a = 0; a < 3; ++a)
    {
      lo[a] = CellIndex(box[a], grid.origin[a], grid.cell);
      hi[a] = CellIndex(box[3 + a], grid.origin[a], grid.cell);
    }
    for (int64_t i = lo[0]; i <= hi[0]; ++i)
      for (int64_t j = lo[1]; j <= hi[1]; ++j)
        for (int64_t k = lo[2]; k <= hi[2]; ++k)
          grid.bins[CellKey(i, j, k)].push_back(static_cast<int>(t));
  }
  return grid;
}

bool ClosestSurfacePoint(const SurfaceGrid& grid, const Vec3& p, Vec3& closest)
{
  int triangle;
  return ClosestSurfacePoint(grid, p, closest, triangle);
}

std::array<double, 3> Barycentric(const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c)
{
  const Vec3 v0 = Sub(b, a), v1 = Sub(c, a), v2 = Sub(q, a);
  const double d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1);
  const double d20 = Dot(v2, v0), d21 = Dot(v2, v1);
  // This is the squared length of the cross product of the two edges, zero when the triangle has
  // no area; all the weight then goes to a.
  const double denominator = d00 * d11 - d01 * d01;
  if (!(denominator > 0))
  {
    return {1.0, 0.0, 0.0};
  }
  // The weights are for a, b and c in that order and add up to 1; they are not clamped, so a q
  // outside the triangle gives a negative one. For a = (0,0,0), b = (2,0,0), c = (0,2,0) and q =
  // (0.5,1,0), v = 4 / 16 = 0.25 and w = 8 / 16 = 0.5, leaving 0.25 for a.
  const double v = (d11 * d20 - d01 * d21) / denominator;
  const double w = (d00 * d21 - d01 * d20) / denominator;
  return {1.0 - v - w, v, w};
}

// When nothing is found the result is false and closest and triangle keep whatever they held, so
// test the result before using them. The triangle number indexes the grid's own arrays.
bool ClosestSurfacePoint(const SurfaceGrid& grid, const Vec3& p, Vec3& closest, int& triangle)
{
  // The search starts from the limit squared and shrinks with each hit. A surface point within one
  // cell size of p lies at most one cell away on each axis, which is why 27 cells are enough.
  double best2 = grid.cell * grid.cell;
  bool found = false;
  const int64_t ci = CellIndex(p[0], grid.origin[0], grid.cell);
  const int64_t cj = CellIndex(p[1], grid.origin[1], grid.cell);
  const int64_t ck = CellIndex(p[2], grid.origin[2], grid.cell);
  // The squared distance from p to a box, 0 inside.
  const auto boxDistance2 = [&](const double low[3], const double high[3])
  {
    double d2 = 0.0;
    for (size_t a = 0; a < 3; ++a)
    {
      const double below = low[a] - p[a], above = p[a] - high[a];
      const double d = below > 0 ? below : above > 0 ? above : 0.0;
      d2 += d * d;
    }
    return d2;
  };
  // The cell of p first: what it finds makes most of the other 26 cells too far to look in.
  // Of equally near points the first found is kept, in a fixed order, so the answer does not
  // depend on anything but the grid and p.
  static const int kOrder[27][3] = {
      {0, 0, 0},   {-1, -1, -1}, {-1, -1, 0}, {-1, -1, 1}, {-1, 0, -1}, {-1, 0, 0}, {-1, 0, 1},
      {-1, 1, -1}, {-1, 1, 0},   {-1, 1, 1},  {0, -1, -1}, {0, -1, 0},  {0, -1, 1}, {0, 0, -1},
      {0, 0, 1},   {0, 1, -1},   {0, 1, 0},   {0, 1, 1},   {1, -1, -1}, {1, -1, 0}, {1, -1, 1},
      {1, 0, -1},  {1, 0, 0},    {1, 0, 1},   {1, 1, -1},  {1, 1, 0},   {1, 1, 1}};
  for (const auto& step : kOrder)
  {
    const int64_t i = ci + step[0], j = cj + step[1], k = ck + step[2];
    const double low[3] = {grid.origin[0] + i * grid.cell, grid.origin[1] + j * grid.cell,
                           grid.origin[2] + k * grid.cell};
    const double high[3] = {low[0] + grid.cell, low[1] + grid.cell, low[2] + grid.cell};
    if (boxDistance2(low, high) >= best2)
      continue;
    const auto bin = grid.bins.find(CellKey(i, j, k));
    if (bin == grid.bins.end())
      continue;
    for (int t : bin->second)
    {
      const auto& box = grid.boxes[static_cast<size_t>(t)];
      // The distance to the box is never more than the distance to the triangle inside it, so this
      // cheap test skips the projection without losing a nearer point.
      if (boxDistance2(box.data(), box.data() + 3) >= best2)
        continue;
      const auto& tri = grid.triangles[static_cast<size_t>(t)];
      const Vec3 q = ClosestPointOnTriangle(p, tri[0], tri[1], tri[2]);
      const Vec3 d = Sub(q, p);
      const double d2 = Dot(d, d);
      // The strict comparison keeps the first of equally near points, and makes it harmless to
      // meet the same triangle again in another cell.
      if (d2 < best2 || (!found && d2 <= best2))
      {
        best2 = d2;
        closest = q;
        triangle = t;
        found = true;
      }
    }
  }
  return found;
}

std::vector<Vec3> AreaWeightedPointNormals(vtkPolyData* mesh)
{
  const std::vector<Vec3> points = PointsOf(mesh);
  std::vector<Vec3> normals(points.size(), Vec3{0, 0, 0});
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    if (n < 3)
      continue;
    // Newell's area vector, the same whichever corner comes first.
    Vec3 area{0, 0, 0};
    for (vtkIdType k = 0; k < n; ++k)
    {
      const Vec3& a = points[static_cast<size_t>(pts[k])];
      const Vec3& b = points[static_cast<size_t>(pts[(k + 1) % n])];
      area[0] += (a[1] - b[1]) * (a[2] + b[2]);
      area[1] += (a[2] - b[2]) * (a[0] + b[0]);
      area[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // The area vector is as long as twice the polygon's area, so adding it unscaled weights large
    // faces more. The triangle (0,0,0), (1,0,0), (0,1,0) adds (0,0,1) to each of its corners.
    for (vtkIdType k = 0; k < n; ++k)
    {
      Vec3& s = normals[static_cast<size_t>(pts[k])];
      s[0] += area[0];
      s[1] += area[1];
      s[2] += area[2];
    }
  }
  for (Vec3& s : normals)
  {
    const double length = std::sqrt(Dot(s, s));
    // A point that no polygon uses, or whose area vectors cancel out, keeps a zero normal instead
    // of being divided by zero, so callers must expect normals that are not of unit length.
    if (length > 0)
    {
      s = {s[0] / length, s[1] / length, s[2] / length};
    }
  }
  return normals;
}

} // namespace emw
