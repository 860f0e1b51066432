/*
 * Picks well-separated, high-valence vertices by a greedy walk over a ranked list. The box check
 * guards the diagonal, a third of which becomes the minimum spacing. Points are then ranked by
 * valence, and each is tested against those already accepted, so an earlier pick is never revoked
 * and fewer than the requested number may come back.
 */
#include "marks/ReferenceVertexSelection.h"

#include "mesh/CellAndPointArrays.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace emw
{

BoxProblem BoundingBoxProblem(vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
  {
    return BoxProblem::NoPointSet;
  }
  double b[6];
  mesh->GetBounds(b);
  return b[0] > b[1] || b[2] > b[3] || b[4] > b[5] ? BoxProblem::EmptyBox : BoxProblem::None;
}

double BoundingBoxDiagonal(vtkPolyData* mesh)
{
  if (BoundingBoxProblem(mesh) != BoxProblem::None)
  {
    return -1.0;
  }
  double b[6];
  mesh->GetBounds(b);
  const double dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::vector<VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count)
{
  std::vector<VertexValence> accepted;
  if (mesh == nullptr || count <= 0)
  {
    return accepted;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  // Also keeps the dereferences of lowest and highest below valid, since an empty range would
  // yield end iterators.
  if (points == 0)
  {
    return accepted;
  }
  const double r = BoundingBoxDiagonal(mesh) / 3.0;
  const double threshold = r * r;

  // Candidates by valence, largest first, the smaller id first among equals. Valences are
  // small integers, so a counting sort gives that total order in one pass.
  const std::vector<int> valences = ComputeValences(mesh);
  std::vector<vtkIdType> order;
  const auto [lowest, highest] = std::minmax_element(valences.begin(), valences.end());
  if (*lowest >= 0)
  {
    // Slot highest - v + 1 counts valence v, so the running sum leaves in slot highest - v the
    // first position for v. Valences {2, 3, 2} give counts {0, 1, 2, 0, 0}, then starts {0, 1, 3,
    // 3, 3}, and the order 1, 0, 2.
    std::vector<vtkIdType> start(static_cast<size_t>(*highest) + 2, 0);
    for (int v : valences)
    {
      ++start[static_cast<size_t>(*highest - v) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i)
    {
      start[i] += start[i - 1];
    }
    order.resize(valences.size());
    // Ascending ids are what put the smaller id first among equals.
    for (vtkIdType i = 0; i < points; ++i)
    {
      order[static_cast<size_t>(start[static_cast<size_t>(*highest - valences[i])]++)] = i;
    }
  }
  else
  {
    // Only a valence beyond 32 bits narrows to a negative value.
    order.resize(valences.size());
    for (vtkIdType i = 0; i < points; ++i)
    {
      order[static_cast<size_t>(i)] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](vtkIdType a, vtkIdType b)
              { return valences[a] != valences[b] ? valences[a] > valences[b] : a < b; });
  }

  accepted.reserve(static_cast<size_t>(count));
  std::vector<std::array<double, 3>> positions;
  const PointPositions read(mesh->GetPoints());
  for (vtkIdType id : order)
  {
    const int valence = valences[static_cast<size_t>(id)];
    if (valence == 0)
    {
      continue;
    }
    std::array<double, 3> p;
    read.Get(id, p.data());
    bool farEnough = true;
    for (const std::array<double, 3>& q : positions)
    {
      const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                        (p[2] - q[2]) * (p[2] - q[2]);
      // Squared lengths spare a root. A point exactly a third of the diagonal away is rejected; a
      // NaN distance compares false and so rejects nothing.
      if (d2 <= threshold)
      {
        farEnough = false;
        break;
      }
    }
    if (farEnough)
    {
      accepted.push_back({id, valence});
      positions.push_back(p);
      if (accepted.size() >= static_cast<size_t>(count))
      {
        break;
      }
    }
  }
  return accepted;
}

} // namespace emw
