#include "marks/Valences.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <cstdint>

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

} // namespace emw
