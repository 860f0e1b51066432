#include "marks/TopValenceVertices.h"

#include <vtkPolyData.h>

namespace emw
{

std::vector<VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count)
{
  if (mesh == nullptr || count <= 0 || mesh->GetNumberOfPoints() == 0)
  {
    return {};
  }
  return TopValenceVerticesOf(ComputeValences(mesh), count);
}

std::vector<VertexValence> TopValenceVerticesOf(const std::vector<int>& valences, int count)
{
  std::vector<VertexValence> top;
  if (count <= 0 || valences.empty())
  {
    return top;
  }
  // One pass: the first `count` ids at the largest valence seen so far, started again
  // whenever a larger one appears.
  top.reserve(static_cast<size_t>(count));
  int highest = valences.front();
  for (size_t i = 0; i < valences.size(); ++i)
  {
    const int valence = valences[i];
    if (valence > highest)
    {
      highest = valence;
      top.clear();
    }
    if (valence == highest && top.size() < static_cast<size_t>(count))
    {
      top.push_back({static_cast<vtkIdType>(i), highest});
    }
  }
  return top;
}

} // namespace emw
