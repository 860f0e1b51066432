/*
 * Finds the vertices with the most triangles around them, regroups the triangles near each by
 * distance, and reads one character per triangle from how far its first corner lies from that
 * vertex. Grouping and vertex choice come from the library's own functions and constants, so the
 * test reads what they select. The characters of a group are then put to a vote, giving one
 * majority character per group.
 */
#include "WatermarkReadBack.h"

#include "WatermarkLayout.h"
#include "embedding/TriangleGroups.h"
#include "marks/TopValenceVertices.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPolyData.h>

#include <algorithm>

namespace emwtest
{
namespace
{

char BitOfTriangle(vtkPolyData* mesh, vtkIdType polygon, const double r[3], vtkIdList* corners)
{
  // vtkPolyData numbers its cells verts first, then lines, then polys. With 2 verts and 3 lines,
  // polygon 4 is cell 9.
  const vtkIdType cellId = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + polygon;
  mesh->GetCellPoints(cellId, corners);
  if (corners->GetNumberOfIds() != 3)
  {
    return '?';
  }
  double d[3];
  for (int k = 0; k < 3; ++k)
  {
    double p[3];
    mesh->GetPoint(corners->GetId(k), p);
    d[k] = vtkMath::Distance2BetweenPoints(p, r);
  }
  // Squared distances order corners as distances do. A tie for nearest still counts: 1, 1, 4 gives
  // '0' and 4, 1, 4 gives '1'.
  const bool nearest = d[0] <= d[1] && d[0] <= d[2];
  const bool farthest = d[0] >= d[1] && d[0] >= d[2];
  if (nearest && farthest)
  {
    return '-';
  }
  return nearest ? '0' : farthest ? '1' : '?';
}

} // namespace

std::vector<VertexReadBack> ReadWatermarkBack(vtkPolyData* mesh)
{
  std::vector<VertexReadBack> result;
  vtkNew<vtkIdList> corners;
  for (const emw::VertexValence& top : emw::FindTopValenceVertices(mesh, emw::kReferenceCount))
  {
    VertexReadBack vertex;
    vertex.pointId = top.pointId;
    vertex.valence = top.valence;
    double r[3];
    mesh->GetPoint(top.pointId, r);
    vertex.groups =
        emw::GroupTrianglesByDistance(mesh, top.pointId, emw::kGroupSize, emw::kGroupCount);
    for (const std::vector<vtkIdType>& group : vertex.groups)
    {
      std::string bits;
      for (vtkIdType polygon : group)
      {
        bits += BitOfTriangle(mesh, polygon, r, corners);
      }
      const auto zeros = std::count(bits.begin(), bits.end(), '0');
      const auto ones = std::count(bits.begin(), bits.end(), '1');
      vertex.majorities += zeros > ones ? '0' : ones > zeros ? '1' : '?';
      vertex.groupBits.push_back(bits);
    }
    result.push_back(vertex);
  }
  return result;
}

} // namespace emwtest
