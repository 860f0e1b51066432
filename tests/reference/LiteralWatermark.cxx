/*
 * Stores a codeword in a triangle mesh through the order in which triangles list their corners.
 * Well-separated vertices of high valence are picked and raised to a common valence by splitting
 * one triangle of each into a fan; the vertices then sharing the highest valence become reference
 * points. Around each of these, triangles are grouped by distance, and group i carries character i
 * of the codeword. The stages work on one mesh in place, so links must be rebuilt after a change
 * of polygons before valences are read again. Grouping and embedding refer to triangles by polygon
 * index, not by cell id.
 */
#include "LiteralWatermark.h"

#include "marks/ReferenceVertexSelection.h"
#include "mesh/TriangleNormal.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <unordered_map>

namespace emwref
{
namespace
{

// The position is copied in, so the spacing test compares candidates without going back to the
// mesh.
struct VertexCandidate
{
  vtkIdType pointId;
  int valence;
  double x, y, z;
};

struct DistanceEntry
{
  // Index within the polygon array, not a cell id of the mesh: vertex and line cells are not
  // counted.
  vtkIdType polygon;
  double squaredDistance;
};

// The comparison is exact: a tiny but non-zero normal does not count as zero, while -0.0 does.
bool IsZero(const std::array<double, 3>& n)
{
  return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

// Counts every cell that uses the point, vertex and line cells included. The list is left holding
// those cell ids, which RaiseVertexValence goes on to search.
int Valence(vtkPolyData* mesh, vtkIdType pointId, vtkIdList* cells)
{
  mesh->GetPointCells(pointId, cells);
  return static_cast<int>(cells->GetNumberOfIds());
}

} // namespace

// Greedy pick in descending valence: a vertex within a third of the bounding box diagonal of one
// already taken is passed over. The first result therefore has the highest valence in the mesh, on
// which WatermarkMesh bases its target. Fewer than count may come back, and none if no point has a
// cell.
std::vector<emw::VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count)
{
  std::vector<emw::VertexValence> result;
  if (mesh == nullptr || count <= 0)
  {
    return result;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  if (points == 0)
  {
    return result;
  }
  const double d = emw::BoundingBoxDiagonal(mesh);
  const double r = d / 3.0;
  // Squared here so that the test needs no square root. With a diagonal of 6, r is 2 and t is 4; a
  // candidate exactly 2 away has d2 = 4 and is rejected, since the test is <=.
  const double t = r * r;

  std::vector<VertexCandidate> candidates;
  candidates.reserve(static_cast<size_t>(points));
  vtkNew<vtkIdList> cells;
  for (vtkIdType i = 0; i < points; ++i)
  {
    mesh->GetPointCells(i, cells);
    double p[3];
    mesh->GetPoint(i, p);
    candidates.push_back({i, static_cast<int>(cells->GetNumberOfIds()), p[0], p[1], p[2]});
  }
  // Ids are unique, so no two candidates compare equal and the result does not depend on how
  // std::sort treats ties.
  std::sort(candidates.begin(), candidates.end(),
            [](const VertexCandidate& a, const VertexCandidate& b)
            { return a.valence != b.valence ? a.valence > b.valence : a.pointId < b.pointId; });

  std::vector<VertexCandidate> accepted;
  for (const VertexCandidate& c : candidates)
  {
    if (c.valence == 0)
    {
      continue;
    }
    bool rejected = false;
    for (const VertexCandidate& a : accepted)
    {
      const double d2 =
          (c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y) + (c.z - a.z) * (c.z - a.z);
      if (d2 <= t)
      {
        rejected = true;
        break;
      }
    }
    if (!rejected)
    {
      accepted.push_back(c);
      if (accepted.size() >= static_cast<size_t>(count))
      {
        break;
      }
    }
  }
  for (const VertexCandidate& a : accepted)
  {
    result.push_back({a.pointId, a.valence});
  }
  return result;
}

// Replaces one triangle of each reference with n + 1 triangles fanned from it over n new points on
// the opposite edge. Losing one and gaining n + 1 is a net gain of n: from valence 6 to a target
// of 8, n is 2 and 6 - 1 + 3 = 8. The ends of that edge keep their valence, each giving up the old
// triangle for one of the fan.
void RaiseVertexValence(vtkPolyData* mesh, const std::vector<emw::VertexValence>& references,
                        int targetValence)
{
  if (mesh == nullptr || references.empty())
  {
    std::cout << "NO Data!" << std::endl;
    return;
  }
  std::ofstream log("./emNormal.txt");
  for (const emw::VertexValence& reference : references)
  {
    const vtkIdType p = reference.pointId;
    vtkNew<vtkPoints> points;
    // New points go into a copy, so the mesh keeps its old point count until SetPoints below.
    points->DeepCopy(mesh->GetPoints());

    vtkNew<vtkIdList> cells;
    int v = 0;
    if (p >= 0 && p < mesh->GetNumberOfPoints())
    {
      v = Valence(mesh, p, cells);
    }
    // An id out of range also lands here, with v still 0. This ends the whole call and leaves
    // later references unraised, whereas one already at its target is merely passed over.
    if (v == 0)
    {
      std::cout << "NO Triangles!" << std::endl;
      return;
    }
    const int n = targetValence - v;
    if (n <= 0)
    {
      std::cout << "顶点 " << p << " （D: " << v << " --> " << v << " ) ";
      continue;
    }
    // Cells around a point can also be vertices, lines or strips; the first one that is a polygon
    // or triangle is split.
    vtkIdType c = -1;
    for (vtkIdType i = 0; i < cells->GetNumberOfIds(); ++i)
    {
      const int type = mesh->GetCellType(cells->GetId(i));
      if (type == VTK_POLYGON || type == VTK_TRIANGLE)
      {
        c = cells->GetId(i);
        break;
      }
    }
    if (c < 0)
    {
      std::cout << "No Triangles!" << std::endl;
      return;
    }

    vtkNew<vtkIdList> corners;
    mesh->GetCellPoints(c, corners);
    const vtkIdType c0 = corners->GetId(0), c1 = corners->GetId(1), c2 = corners->GetId(2);
    double q0[3], q1[3], q2[3];
    mesh->GetPoint(c0, q0);
    mesh->GetPoint(c1, q1);
    mesh->GetPoint(c2, q2);
    const std::array<double, 3> n0 = emw::TriangleNormal(q0, q1, q2);
    if (IsZero(n0))
    {
      log << "normal error" << std::endl;
    }
    vtkIdType a = -1, b = -1;
    // a and b keep the order in which the cell lists them, which runs against the winding when p
    // is the middle corner: (c0, p, c2) gives a = c0 and b = c2, though the winding goes from p to
    // c2. The normal test below turns such a fan round.
    for (vtkIdType id : {c0, c1, c2})
    {
      if (id == p)
      {
        continue;
      }
      if (a == -1)
      {
        a = id;
      }
      else
      {
        b = id;
      }
    }
    // b stays -1 when p fills two of the three corners; there is then no opposite edge to split.
    if (a == -1 || b == -1)
    {
      std::cout << "顶点 " << p << " （D: " << v << " --> " << v << " ) ";
      continue;
    }

    vtkPointData* pointData = mesh->GetPointData();
    const vtkIdType pointsBefore = mesh->GetNumberOfPoints();
    // Collected before any point is added, because InterpolateTuple lengthens the arrays and the
    // length test would no longer hold. An array of another length does not have one tuple per
    // point and is left alone.
    std::vector<vtkAbstractArray*> extended;
    for (int i = 0; i < pointData->GetNumberOfArrays(); ++i)
    {
      vtkAbstractArray* array = pointData->GetAbstractArray(i);
      if (array->GetNumberOfTuples() == pointsBefore)
      {
        extended.push_back(array);
      }
    }
    double pa[3], pb[3];
    mesh->GetPoint(a, pa);
    mesh->GetPoint(b, pb);
    std::vector<vtkIdType> added;
    for (int k = 1; k <= n; ++k)
    {
      // For n = 2 the new points sit at 1/3 and 2/3. Dividing by n + 1 keeps t off 0 and 1, the
      // places a and b already hold.
      const double t = static_cast<double>(k) / static_cast<double>(n + 1);
      double q[3];
      for (int i = 0; i < 3; ++i)
      {
        q[i] = pa[i] * (1.0 - t) + pb[i] * t;
      }
      const vtkIdType id = points->InsertNextPoint(q);
      for (vtkAbstractArray* array : extended)
      {
        array->InterpolateTuple(id, a, array, b, array, t);
      }
      added.push_back(id);
    }
    // Has to precede the fan: the normals there read the new ids through mesh->GetPoint.
    mesh->SetPoints(points);
    mesh->Modified();

    vtkNew<vtkCellArray> polys;
    vtkCellArray* old = mesh->GetPolys();
    // Cell ids run through vertices, lines, polygons and then strips. With 2 vertex cells and 3
    // line cells, polygon 4 is cell 9.
    const vtkIdType polygonBase = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines();
    vtkIdType npts = 0;
    const vtkIdType* ids = nullptr;
    vtkIdType position = 0;
    for (old->InitTraversal(); old->GetNextCell(npts, ids); ++position)
    {
      if (position + polygonBase != c)
      {
        polys->InsertNextCell(npts, ids);
      }
    }
    // The path a, added points, b has n + 1 edges, one per fan triangle. n is at least 1 here, so
    // added has a front and a back.
    std::vector<std::array<vtkIdType, 2>> edges;
    edges.push_back({a, added.front()});
    for (size_t k = 0; k + 1 < added.size(); ++k)
    {
      edges.push_back({added[k], added[k + 1]});
    }
    edges.push_back({added.back(), b});
    for (auto [x, y] : edges)
    {
      double pp[3], px[3], py[3];
      mesh->GetPoint(p, pp);
      mesh->GetPoint(x, px);
      mesh->GetPoint(y, py);
      const std::array<double, 3> nn = emw::TriangleNormal(pp, px, py);
      if (IsZero(nn))
      {
        log << "newnormal error" << std::endl;
      }
      const double d = n0[0] * nn[0] + n0[1] * nn[1] + n0[2] * nn[2];
      // A negative dot product means the new triangle faces away from the old one; swapping two
      // corners turns it over. A zero normal gives 0 and keeps the order.
      if (d < 0)
      {
        std::swap(x, y);
      }
      const vtkIdType triangle[3] = {p, x, y};
      polys->InsertNextCell(3, triangle);
    }
    // Cell data in the new cell order: vertex and line cells, the polygons but the replaced
    // one, a copy of its tuple per fan triangle, the strips.
    vtkCellData* cellData = mesh->GetCellData();
    // Taken before SetPolys, so this count and the one below still describe the old cells.
    const vtkIdType oldCells = mesh->GetNumberOfCells();
    const vtkIdType stripsStart = polygonBase + old->GetNumberOfCells();
    for (int i = 0; i < cellData->GetNumberOfArrays(); ++i)
    {
      vtkAbstractArray* array = cellData->GetAbstractArray(i);
      if (array->GetNumberOfTuples() != oldCells)
      {
        continue;
      }
      auto rebuilt = vtk::TakeSmartPointer(array->NewInstance());
      rebuilt->SetNumberOfComponents(array->GetNumberOfComponents());
      rebuilt->SetName(array->GetName());
      // Leaving out c here and adding its copies after the last polygon follows the order in which
      // polys was filled. The array ends with oldCells + n tuples.
      for (vtkIdType id = 0; id < stripsStart; ++id)
      {
        if (id != c)
        {
          rebuilt->InsertNextTuple(id, array);
        }
      }
      for (size_t k = 0; k < edges.size(); ++k)
      {
        rebuilt->InsertNextTuple(c, array);
      }
      for (vtkIdType id = stripsStart; id < oldCells; ++id)
      {
        rebuilt->InsertNextTuple(id, array);
      }
      // Refilling the same array object keeps its place and attribute role in the cell data.
      array->DeepCopy(rebuilt);
    }

    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Modified();
    // The valence read below and the next reference both depend on links that include the fan.
    mesh->BuildLinks(0);

    const int raised = Valence(mesh, p, cells);
    std::cout << "顶点 " << p << " （D: " << v << " --> " << raised << " ) ";
  }
  std::cout << std::endl;
}

// Returns only vertices that share the highest valence, lowest ids first: valences 8, 8 and 7 with
// a count of 3 give two entries.
std::vector<emw::VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count)
{
  std::vector<emw::VertexValence> list;
  if (mesh == nullptr || count <= 0)
  {
    return list;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  if (points == 0)
  {
    return list;
  }
  vtkNew<vtkIdList> cells;
  list.reserve(static_cast<size_t>(points));
  for (vtkIdType i = 0; i < points; ++i)
  {
    list.push_back({i, Valence(mesh, i, cells)});
  }
  std::sort(list.begin(), list.end(),
            [](const emw::VertexValence& a, const emw::VertexValence& b)
            { return a.valence != b.valence ? a.valence > b.valence : a.pointId < b.pointId; });
  const int top = list.front().valence;
  size_t j = 0;
  while (j < list.size() && j < static_cast<size_t>(count) && list[j].valence == top)
  {
    ++j;
  }
  list.resize(j);
  return list;
}

// An empty result means bad arguments, not a small mesh. Too few triangles still give groupCount
// groups, the later ones short or empty: 65 entries in groups of 30 fill 30, 30 and 5.
emw::TriangleGroups GroupTrianglesByDistance(vtkPolyData* mesh, vtkIdType referencePointId,
                                             int groupSize, int groupCount)
{
  if (mesh == nullptr || groupCount <= 0 || groupSize <= 0)
  {
    return {};
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  if (referencePointId < 0 || referencePointId >= points)
  {
    std::cerr << "Invalid reference point ID: " << referencePointId << " (Valid range: 0-"
              << points - 1 << ")\n";
    return {};
  }
  double r[3];
  mesh->GetPoint(referencePointId, r);

  std::vector<DistanceEntry> entries;
  entries.reserve(static_cast<size_t>(mesh->GetNumberOfCells()));
  vtkSmartPointer<vtkCellArrayIterator> it =
      vtkSmartPointer<vtkCellArrayIterator>::Take(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType npts = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(npts, ids);
    // A skipped polygon still uses up its index, since the stored one comes from the iterator; it
    // therefore matches the counter in EmbedCodeword.
    if (npts < 3)
    {
      continue;
    }
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k)
    {
      double p[3];
      mesh->GetPoint(ids[k], p);
      c[0] += p[0];
      c[1] += p[1];
      c[2] += p[2];
    }
    for (double& x : c)
    {
      x /= 3.0;
    }
    const double dx = c[0] - r[0], dy = c[1] - r[1], dz = c[2] - r[2];
    entries.push_back({it->GetCurrentCellId(), (dx * dx + dy * dy) + dz * dz});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DistanceEntry& a, const DistanceEntry& b)
            {
              // Puts NaN after every number and treats two NaNs as equal. A plain < would not be a
              // valid ordering for std::sort.
              if (std::isnan(a.squaredDistance) || std::isnan(b.squaredDistance))
              {
                return !std::isnan(a.squaredDistance) && std::isnan(b.squaredDistance);
              }
              return a.squaredDistance < b.squaredDistance;
            });

  emw::TriangleGroups groups(static_cast<size_t>(groupCount));
  const size_t n = entries.size();
  size_t start = 0;
  for (int i = 0; i < groupCount; ++i)
  {
    const size_t end = std::min(start + static_cast<size_t>(groupSize), n);
    groups[static_cast<size_t>(i)].reserve(end - start);
    for (size_t k = start; k < end; ++k)
    {
      groups[static_cast<size_t>(i)].push_back(entries[k].polygon);
    }
    start = end;
    if (start >= n)
    {
      break;
    }
  }
  return groups;
}

// Rewrites the polygons in the same order, turning each grouped triangle so that its first corner
// is the nearest to the reference for '0' and the farthest for any other character. Polygon order
// does not change, so cell data still lines up.
void EmbedCodeword(vtkPolyData* mesh, const std::string& codeword,
                   const emw::TriangleGroups& groups, vtkIdType referencePointId)
{
  if (mesh == nullptr || referencePointId < 0 || referencePointId >= mesh->GetNumberOfPoints())
  {
    return;
  }
  // Characters without a group, or groups without a character, are ignored.
  const size_t b = std::min(codeword.size(), groups.size());
  std::unordered_map<vtkIdType, char> table;
  for (size_t i = 0; i < b; ++i)
  {
    for (vtkIdType x : groups[i])
    {
      table[x] = codeword[i];
    }
  }

  vtkCellArray* old = mesh->GetPolys();
  vtkNew<vtkCellArray> polys;
  polys->AllocateEstimate(old->GetNumberOfCells(), 3);
  vtkSmartPointer<vtkCellArrayIterator> it =
      vtkSmartPointer<vtkCellArrayIterator>::Take(old->NewIterator());
  vtkIdType counter = 0;
  double r[3];
  mesh->GetPoint(referencePointId, r);
  // Opening truncates the file, so after several calls it holds the lines of the last one.
  std::ofstream log("./empts.txt");

  // counter advances in the loop header, so the continue for non-triangles counts them too and the
  // index stays in step with the table's keys.
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell(), ++counter)
  {
    vtkIdType npts = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(npts, ids);
    if (npts != 3)
    {
      polys->InsertNextCell(npts, ids);
      continue;
    }
    vtkIdType c[3] = {ids[0], ids[1], ids[2]};
    auto found = table.find(counter);
    if (found != table.end())
    {
      log << "旋转前: " << c[0] << ", " << c[1] << "," << c[2] << std::endl;
      double d[3];
      for (int k = 0; k < 3; ++k)
      {
        double p[3];
        mesh->GetPoint(c[k], p);
        d[k] = vtkMath::Distance2BetweenPoints(p, r);
      }
      double t = d[0];
      if (found->second == '0')
      {
        t = d[1] < t ? d[1] : t;
        t = d[2] < t ? d[2] : t;
      }
      else
      {
        t = d[1] > t ? d[1] : t;
        t = d[2] > t ? d[2] : t;
      }
      int j;
      // Finds the corner whose distance is t, the later one on a tie. For d = {4, 1, 9}, '0' gives
      // t = 1 and j = 1, while '1' gives t = 9 and j = 2; for d = {1, 1, 5}, '0' gives j = 1, not
      // 0.
      if (std::abs(d[1] - t) > std::abs(d[0] - t))
      {
        j = std::abs(d[2] - t) > std::abs(d[0] - t) ? 0 : 2;
      }
      else
      {
        j = std::abs(d[2] - t) > std::abs(d[1] - t) ? 1 : 2;
      }
      // j steps to the left bring corner j to the front. Rotating, unlike swapping two corners,
      // keeps the winding and so the side the triangle faces.
      for (int k = 0; k < j; ++k)
      {
        const vtkIdType first = c[0];
        c[0] = c[1];
        c[1] = c[2];
        c[2] = first;
      }
      log << "旋转后: " << c[0] << ", " << c[1] << "," << c[2] << std::endl;
    }
    polys->InsertNextCell(3, c);
  }
  mesh->SetPolys(polys);
  mesh->BuildCells();
  mesh->BuildLinks(0);
  mesh->Modified();
  std::cout << "水印嵌入完成，使用了 " << b << " 个分组，总三角形数: " << counter << std::endl;
}

int WatermarkMesh(vtkPolyData* mesh, const std::string& codeword)
{
  const std::vector<emw::VertexValence> references = emwref::SelectReferenceVertices(mesh, 3);
  if (references.empty())
  {
    std::cerr << "分组不成功，请调整参数再试！" << std::endl;
    return -4;
  }
  // The front entry has the highest valence, so the target lies above every vertex of the mesh.
  // With a highest valence of 6 the target is 8, and raised references alone reach it.
  emwref::RaiseVertexValence(mesh, references, references.front().valence + 2);
  // The list is made once, after the raising. Embedding only rotates corners and leaves valences
  // alone, but a triangle near several of these vertices keeps the rotation of the last one that
  // has it in a group.
  for (const emw::VertexValence& top : emwref::FindTopValenceVertices(mesh, 3))
  {
    const emw::TriangleGroups groups = emwref::GroupTrianglesByDistance(mesh, top.pointId, 30, 38);
    if (groups.empty())
    {
      std::cout << "无法进行分组，请检查输入参数" << std::endl;
      return -5;
    }
    emwref::EmbedCodeword(mesh, codeword, groups, top.pointId);
  }
  mesh->Modified();
  mesh->BuildLinks(0);
  return 0;
}

} // namespace emwref
