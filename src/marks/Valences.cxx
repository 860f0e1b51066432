#include "marks/Valences.h"

#include "mesh/CellAndPointArrays.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace emw
{

namespace
{

// Adds each use of a point among ids[0, count) to its valence. On the worker threads each count
// is an atomic add, one counter per point, the same counts whatever the order; an atomic add
// costs several plain ones, so one thread counts plainly.
template <typename Id>
void CountUses(const Id* ids, int64_t count, vtkIdType points, std::vector<int>& valences)
{
  const auto countRange = [&](int64_t begin, int64_t end, auto&& add)
  {
    for (const Id* id = ids + begin; id != ids + end; ++id)
    {
      if (*id >= 0 && *id < points)
      {
        add(valences[static_cast<size_t>(*id)]);
      }
    }
  };
  constexpr int64_t kChunk = 1 << 18;
#if defined(__GNUC__)
  if (WorkerThreads() > 1 && count > kChunk)
  {
    ParallelFor(count, kChunk,
                [&](int64_t begin, int64_t end)
                {
                  countRange(begin, end,
                             [](int& valence)
                             {
                               unsigned& bits = reinterpret_cast<unsigned&>(valence);
                               __atomic_fetch_add(&bits, 1u, __ATOMIC_RELAXED);
                             });
                });
    return;
  }
#endif
  countRange(0, count,
             [](int& valence) { valence = static_cast<int>(static_cast<uint32_t>(valence) + 1u); });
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
                      const int64_t ids = static_cast<int64_t>(offsets[cellCount]);
                      CountUses(connectivity, ids, points, valences);
                    });
  }
  return valences;
}

std::vector<std::vector<vtkIdType>> CellsUsingPoint(vtkPolyData* mesh, vtkIdType point)
{
  return CellsUsingPoints(mesh, {point}).front();
}

std::vector<std::vector<std::vector<vtkIdType>>>
CellsUsingPoints(vtkPolyData* mesh, const std::vector<vtkIdType>& points)
{
  std::vector<std::vector<std::vector<vtkIdType>>> cells(points.size());
  if (mesh == nullptr || points.empty())
  {
    return cells;
  }
  const vtkIdType pointCount = mesh->GetNumberOfPoints();
  std::vector<char> wanted(static_cast<size_t>(std::max<vtkIdType>(pointCount, 0)), 0);
  for (vtkIdType p : points)
  {
    if (p >= 0 && p < pointCount)
    {
      wanted[static_cast<size_t>(p)] = 1;
    }
  }
  for (vtkCellArray* array :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    VisitCellArrays(
        array,
        [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
        {
          // One pass for all the points, on the worker threads, a table of the mesh's points
          // marking those wanted; the places found are then put in order.
          const int64_t ids = static_cast<int64_t>(offsets[cellCount]);
          std::vector<std::vector<int64_t>> found(points.size());
          std::mutex joining;
          ParallelFor(ids, 1 << 18,
                      [&](int64_t begin, int64_t end)
                      {
                        std::vector<std::vector<int64_t>> chunk(points.size());
                        // Locals, so that the loop does not reload them after each store.
                        const auto* const stored = connectivity;
                        const char* const marked = wanted.data();
                        const vtkIdType known = pointCount;
                        for (int64_t at = begin; at < end; ++at)
                        {
                          const vtkIdType id = stored[at];
                          if (id >= 0 && id < known && marked[id] != 0)
                          {
                            for (size_t p = 0; p < points.size(); ++p)
                            {
                              if (points[p] == id)
                              {
                                chunk[p].push_back(at);
                              }
                            }
                          }
                        }
                        const std::lock_guard<std::mutex> lock(joining);
                        for (size_t p = 0; p < points.size(); ++p)
                        {
                          found[p].insert(found[p].end(), chunk[p].begin(), chunk[p].end());
                        }
                      });
          for (size_t p = 0; p < points.size(); ++p)
          {
            std::sort(found[p].begin(), found[p].end());
            for (int64_t at : found[p])
            {
              const vtkIdType cell =
                  std::upper_bound(offsets, offsets + cellCount + 1, at) - offsets - 1;
              cells[p].emplace_back(connectivity + offsets[cell], connectivity + offsets[cell + 1]);
            }
          }
        });
  }
  return cells;
}

} // namespace emw
