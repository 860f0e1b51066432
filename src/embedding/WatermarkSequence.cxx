#include "embedding/WatermarkSequence.h"

#include <vtkPolyData.h>

namespace emw
{

WatermarkedMesh WatermarkMesh(vtkPolyData* mesh, const std::string& codeword)
{
  WatermarkedMesh result;
  result.layout = ComputeRunLayout(
      mesh, [&](const VertexValence& marked, const TriangleGroups& groups)
      { result.corners.push_back(EmbedCodeword(mesh, codeword, groups, marked.pointId)); });
  result.code = result.layout.code;
  if (result.code == 0)
  {
    // No point-to-cell links are rebuilt here: nothing after the sequence reads them (the
    // output normals sum over the cells directly), and building them costs as much as a pass
    // of the normals filter on a large mesh.
    mesh->Modified();
  }
  return result;
}

} // namespace emw
