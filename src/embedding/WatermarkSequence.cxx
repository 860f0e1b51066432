#include "embedding/WatermarkSequence.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "embedding/CornerOrder.h"
#include "embedding/TriangleGroups.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"

#include <vtkPolyData.h>

namespace emw
{

int WatermarkMesh(vtkPolyData* mesh, const std::string& codeword)
{
  const std::vector<VertexValence> references = SelectReferenceVertices(mesh, kReferenceCount);
  if (references.empty())
  {
    return EMWATERMARK_NO_REFERENCE;
  }
  // Above the largest valence: only the raised vertices reach it.
  RaiseVertexValence(mesh, references, references.front().valence + kValenceMargin);

  for (const VertexValence& marked : FindTopValenceVertices(mesh, kReferenceCount))
  {
    const TriangleGroups groups =
        GroupTrianglesByDistance(mesh, marked.pointId, kGroupSize, kGroupCount);
    if (groups.empty())
    {
      return EMWATERMARK_NO_GROUPS;
    }
    EmbedCodeword(mesh, codeword, groups, marked.pointId);
  }
  // No point-to-cell links are rebuilt here: nothing after the sequence reads them (the
  // output normals sum over the cells directly), and building them costs as much as a pass of
  // the normals filter on a large mesh.
  mesh->Modified();
  return EMWATERMARK_OK;
}

} // namespace emw
