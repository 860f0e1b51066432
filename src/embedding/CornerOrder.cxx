/*
 * Writes codeword characters into a mesh by choosing which corner each grouped triangle starts
 * with. The groups are flattened into polygon and character pairs, sorted by polygon, and one pass
 * over the cell array then rotates each triangle and records it in the report. Only connectivity
 * changes, never coordinates, so the distances measured for one triangle do not depend on those
 * already rotated.
 */
#include "embedding/CornerOrder.h"

#include "embedding/CornerRule.h"
#include "mesh/CellAndPointArrays.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace emw
{

CornerReport EmbedCodeword(vtkPolyData* mesh, const std::string& codeword,
                           const TriangleGroups& groups, vtkIdType referencePointId)
{
  CornerReport report;
  if (mesh == nullptr || referencePointId < 0 || referencePointId >= mesh->GetNumberOfPoints())
  {
    return report;
  }
  const size_t bitsUsed = std::min(codeword.size(), groups.size());

  // The bit of every grouped polygon, in polygon order; of repeats, the later list's bit.
  std::vector<std::pair<vtkIdType, char>> bits;
  for (size_t i = 0; i < bitsUsed; ++i)
  {
    for (vtkIdType polygon : groups[i])
    {
      bits.emplace_back(polygon, codeword[i]);
    }
  }
  // Stability keeps the pairs of one polygon in list order, so the last of a run is the later
  // list's. Polygon 7 with '1' from list 0 and '0' from list 2 gets '0'.
  std::stable_sort(bits.begin(), bits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  double r[3];
  mesh->GetPoint(referencePointId, r);
  vtkPoints* points = mesh->GetPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType polygonCount = polys->GetNumberOfCells();
  report.rotations.reserve(bits.size());

  // Rotating corners in place gives the array a rebuild would, and leaves the mesh's cell
  // and link tables valid: every cell keeps its size, place and points.
  VisitCellArrays(polys,
                  [&](auto* offsets, auto* connectivity, vtkIdType)
                  {
                    for (size_t k = 0; k < bits.size(); ++k)
                    {
                      const vtkIdType polygon = bits[k].first;
                      if (k + 1 < bits.size() && bits[k + 1].first == polygon)
                      {
                        continue; // a later list names it again
                      }
                      // The range is tested first because the offsets are read with this id.
                      if (polygon < 0 || polygon >= polygonCount ||
                          offsets[polygon + 1] - offsets[polygon] != 3)
                      {
                        continue;
                      }
                      auto* corners = connectivity + offsets[polygon];
                      vtkIdType c[3] = {corners[0], corners[1], corners[2]};
                      CornerRotation rotation;
                      rotation.before = {c[0], c[1], c[2]};
                      double d[3];
                      for (int i = 0; i < 3; ++i)
                      {
                        double p[3];
                        points->GetPoint(c[i], p);
                        d[i] = vtkMath::Distance2BetweenPoints(p, r);
                      }
                      // A cyclic shift keeps the winding: corners 4, 9, 6 with position 2 chosen
                      // become 6, 4, 9.
                      std::rotate(c, c + FirstCorner(d, bits[k].second), c + 3);
                      rotation.after = {c[0], c[1], c[2]};
                      report.rotations.push_back(rotation);
                      for (int i = 0; i < 3; ++i)
                      {
                        corners[i] =
                            static_cast<std::remove_reference_t<decltype(corners[i])>>(c[i]);
                      }
                    }
                  });
  // The ids were written through raw pointers, which VTK does not notice, so the modified times
  // are raised by hand.
  polys->GetConnectivityArray()->Modified();
  polys->Modified();
  mesh->Modified();

  // Set even when no triangle was handled; rotations is then empty.
  report.embedded = true;
  report.groupsUsed = bitsUsed;
  report.polygonCount = polygonCount;
  return report;
}

} // namespace emw
