// The closest point of a triangle mesh's surface to a query point, within a search limit: how
// the geometric layer finds a suspect's surface at the original's points whatever the suspect's
// tessellation, and how a copy's distance from its original is measured.
#ifndef EMWATERMARK_SURFACESAMPLING_H
#define EMWATERMARK_SURFACESAMPLING_H

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class vtkPolyData;

namespace emw
{

using Vec3 = std::array<double, 3>;

// The closest point of triangle (a, b, c) to p.
Vec3 ClosestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// The triangles of a mesh binned in a uniform grid whose cells are `limit` wide: a query looks
// at the 27 cells around its point, so every triangle within `limit` of it is seen.
struct SurfaceGrid
{
  double cell = 0.0;
  Vec3 origin{};
  std::vector<std::array<Vec3, 3>> triangles;  // every polygon fanned from its first corner
  std::vector<std::array<int64_t, 3>> corners; // their point ids
  std::vector<std::array<double, 6>> boxes;    // their bounds: low x, y, z, high x, y, z
  std::unordered_map<uint64_t, std::vector<int>> bins;
};

// The grid of the mesh's polygons (each polygon fanned into triangles from its first corner),
// with the mesh's points moved by nothing: the caller passes a mesh already in the right frame.
SurfaceGrid BuildSurfaceGrid(vtkPolyData* mesh, double limit);
// The same from points and triangles (point ids).
SurfaceGrid BuildSurfaceGrid(const std::vector<Vec3>& points,
                             const std::vector<std::array<int64_t, 3>>& triangles, double limit);

// The triangles of the mesh's polygons, each fanned from its first corner.
std::vector<std::array<int64_t, 3>> TrianglesOf(vtkPolyData* mesh);

// The closest surface point to p within the grid's limit; false when none is that close.
bool ClosestSurfacePoint(const SurfaceGrid& grid, const Vec3& p, Vec3& closest);
// The same with the triangle it lies on (an index into grid.triangles).
bool ClosestSurfacePoint(const SurfaceGrid& grid, const Vec3& p, Vec3& closest, int& triangle);

// The barycentric coordinates of q (a point of the triangle, or near it) in triangle (a, b, c).
std::array<double, 3> Barycentric(const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c);

// Unit normals of the mesh's points: the sum over the polygons around each point of their area
// vectors (Newell's), normalised; (0, 0, 0) for a point no polygon with area uses.
std::vector<Vec3> AreaWeightedPointNormals(vtkPolyData* mesh);

// The mesh's points as a vector.
std::vector<Vec3> PointsOf(vtkPolyData* mesh);

} // namespace emw

#endif
