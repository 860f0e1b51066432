#include "marks/Valences.h"

#include "io/fast/WorkerThreads.h"
#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace emw
{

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

std::vector<std::vector<vtkIdType>> CellsUsingPoint(vtkPolyData* mesh, vtkIdType point)
{
  std::vector<std::vector<vtkIdType>> cells;
  if (mesh == nullptr)
  {
    return cells;
  }
  for (vtkCellArray* array :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    VisitCellArrays(
        array,
        [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
        {
          // The search runs on the worker threads; the places found are then put in order.
          const int64_t ids = static_cast<int64_t>(offsets[cellCount]);
          std::vector<int64_t> found;
          std::mutex joining;
          ParallelFor(ids, 1 << 18,
                      [&](int64_t begin, int64_t end)
                      {
                        std::vector<int64_t> chunk;
                        const auto* last = connectivity + end;
                        for (const auto* at = std::find(connectivity + begin, last, point);
                             at != last; at = std::find(at + 1, last, point))
                        {
                          chunk.push_back(at - connectivity);
                        }
                        const std::lock_guard<std::mutex> lock(joining);
                        found.insert(found.end(), chunk.begin(), chunk.end());
                      });
          std::sort(found.begin(), found.end());
          for (int64_t at : found)
          {
            const vtkIdType cell =
                std::upper_bound(offsets, offsets + cellCount + 1, at) - offsets - 1;
            cells.emplace_back(connectivity + offsets[cell], connectivity + offsets[cell + 1]);
          }
        });
  }
  return cells;
}

} // namespace emw
