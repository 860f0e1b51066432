/*
 * Merges points with equal coordinates unless that would make two corners of one cell the same
 * point. Both entry points start from one table that maps each point to the first point with its
 * coordinates. One only asks whether some cell names two points of one group. The other edits the
 * table until no cell does, then builds new points and cells from it. The rebuild needs the
 * finished table, so the parting pass covers every cell before the first output point is made.
 */
#include "cleaning/CellKeepingMerge.h"

#include "cleaning/PointMerging.h"
#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace emw
{
namespace
{

// For each point, the first point with its coordinates; none for points of another type or a
// count the merging cannot number.
std::optional<std::vector<uint32_t>> FirstEqualPoints(vtkPolyData* mesh)
{
  vtkPoints* points = mesh == nullptr ? nullptr : mesh->GetPoints();
  if (points == nullptr || points->GetNumberOfPoints() >= std::numeric_limits<uint32_t>::max())
  {
    return std::nullopt;
  }
  const vtkIdType count = points->GetNumberOfPoints();
  if (auto* floats = vtkFloatArray::SafeDownCast(points->GetData()))
  {
    return FindFirstEqualPoints(floats->GetPointer(0), count);
  }
  if (auto* doubles = vtkDoubleArray::SafeDownCast(points->GetData()))
  {
    return FindFirstEqualPoints(doubles->GetPointer(0), count);
  }
  return std::nullopt;
}

std::array<vtkCellArray*, 4> CellArraysOf(vtkPolyData* mesh)
{
  // The index serves as the cell kind further down: 0 vertices, 1 lines, 2 polygons, 3 strips. The
  // order also decides how output points are numbered.
  return {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()};
}

// Calls fn(ids, count) for every cell of the mesh, ids as vtkIdType.
template <typename Fn> void ForEachCell(vtkCellArray* cells, Fn&& fn)
{
  if (cells == nullptr)
  {
    return;
  }
  // One buffer serves all cells, so the pointer given to fn holds its cell only until fn returns.
  std::vector<vtkIdType> ids;
  VisitCellArrays(cells,
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    for (vtkIdType c = 0; c < cellCount; ++c)
                    {
                      ids.assign(connectivity + offsets[c], connectivity + offsets[c + 1]);
                      fn(ids.data(), static_cast<vtkIdType>(ids.size()));
                    }
                  });
}

// Two different points of the cell that the merging makes one, the later of them second.
std::optional<std::pair<vtkIdType, vtkIdType>> JoinedCorners(const vtkIdType* ids, vtkIdType count,
                                                             const std::vector<uint32_t>& first,
                                                             vtkIdType points)
{
  for (vtkIdType j = 1; j < count; ++j)
  {
    // Ids outside the mesh's points are passed over, since they would index outside first.
    if (ids[j] < 0 || ids[j] >= points)
    {
      continue;
    }
    for (vtkIdType i = 0; i < j; ++i)
    {
      // One id named twice is not a join; only different ids in the same group count.
      if (ids[i] >= 0 && ids[i] < points && ids[i] != ids[j] &&
          first[static_cast<size_t>(ids[i])] == first[static_cast<size_t>(ids[j])])
      {
        return std::make_pair(ids[i], ids[j]);
      }
    }
  }
  return std::nullopt;
}

} // namespace

bool MergingJoinsCellCorners(vtkPolyData* mesh)
{
  const std::optional<std::vector<uint32_t>> first = FirstEqualPoints(mesh);
  if (!first)
  {
    return false;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  bool joins = false;
  for (vtkCellArray* cells : CellArraysOf(mesh))
  {
    // The visit has no early exit: once a cell is found, the rest are walked but no longer
    // searched.
    ForEachCell(cells, [&](const vtkIdType* ids, vtkIdType count)
                { joins = joins || JoinedCorners(ids, count, *first, points).has_value(); });
  }
  return joins;
}

vtkSmartPointer<vtkPolyData> MergeKeepingCellCorners(vtkPolyData* mesh)
{
  auto merged = vtkSmartPointer<vtkPolyData>::New();
  std::optional<std::vector<uint32_t>> first = FirstEqualPoints(mesh);
  if (!first)
  {
    // Without a table the result is an empty mesh, not null.
    return merged;
  }
  std::vector<uint32_t>& into = *first;
  const vtkIdType points = mesh->GetNumberOfPoints();
  // Parting a point from its group splits that group only, so it never joins the corners of a
  // cell already visited: one pass parts them all.
  for (vtkCellArray* cells : CellArraysOf(mesh))
  {
    ForEachCell(cells,
                [&](const vtkIdType* ids, vtkIdType count)
                {
                  while (auto joined = JoinedCorners(ids, count, into, points))
                  {
                    // The one of the two that is not its group's first point leaves the group.
                    const vtkIdType leaving = into[static_cast<size_t>(joined->second)] !=
                                                      static_cast<uint32_t>(joined->second)
                                                  ? joined->second
                                                  : joined->first;
                    // The leaving point was not its group's first, so no other entry refers to it
                    // and it becomes a group of one. With points 4 and 9 equal, into[9] is 4, and
                    // both the cell (4, 9, 2) and the cell (9, 4, 2) part 9. Choosing 4 would
                    // write the value already there, and the loop would never end.
                    into[static_cast<size_t>(leaving)] = static_cast<uint32_t>(leaving);
                  }
                });
  }

  vtkPoints* source = mesh->GetPoints();
  vtkNew<vtkPoints> kept;
  // vtkPoints stores floats by default, which would round double coordinates.
  kept->SetDataType(source->GetDataType());
  std::vector<vtkIdType> newId(static_cast<size_t>(points), -1);
  auto pointFor = [&](vtkIdType id)
  {
    const size_t group = into[static_cast<size_t>(id)];
    // A group gets its id at first use, so points that no cell names are left out.
    if (newId[group] < 0)
    {
      newId[group] = kept->InsertNextPoint(source->GetPoint(static_cast<vtkIdType>(group)));
    }
    return newId[group];
  };
  std::array<vtkNew<vtkCellArray>, 4> out;
  const std::array<vtkCellArray*, 4> in = CellArraysOf(mesh);
  std::vector<vtkIdType> cell;
  for (size_t kind = 0; kind < in.size(); ++kind)
  {
    ForEachCell(in[kind],
                [&](const vtkIdType* ids, vtkIdType count)
                {
                  cell.clear();
                  for (vtkIdType i = 0; i < count; ++i)
                  {
                    if (ids[i] < 0 || ids[i] >= points)
                    {
                      continue;
                    }
                    const vtkIdType id = pointFor(ids[i]);
                    // After the parting, equal neighbours here come from one id repeated in the
                    // file. Strips keep such repeats, because the triangles of a strip and their
                    // winding depend on each corner's place in the sequence.
                    if (kind == 3 || cell.empty() || cell.back() != id)
                    {
                      cell.push_back(id);
                    }
                  }
                  if (kind == 2)
                  {
                    // A polygon closes on its first corner: a repeat there is one corner too.
                    while (cell.size() > 1 && cell.back() == cell.front())
                    {
                      cell.pop_back();
                    }
                  }
                  if (cell.empty())
                  {
                    return;
                  }
                  // A shrunken cell moves to the kind that fits its size: the polygon (5, 7, 5)
                  // loses its closing 5 and becomes the line (5, 7), while (5, 5, 5) becomes the
                  // vertex (5).
                  size_t target = kind;
                  if (kind == 1 && cell.size() < 2)
                  {
                    target = 0;
                  }
                  else if (kind == 2 && cell.size() < 3)
                  {
                    target = cell.size() == 2 ? 1 : 0;
                  }
                  out[target]->InsertNextCell(static_cast<vtkIdType>(cell.size()), cell.data());
                });
  }
  merged->SetPoints(kept);
  merged->SetVerts(out[0]);
  merged->SetLines(out[1]);
  merged->SetPolys(out[2]);
  merged->SetStrips(out[3]);
  return merged;
}

} // namespace emw
