#include "embedding/WatermarkSequence.h"

#include "marks/Valences.h"

#include <vtkPolyData.h>

namespace emw
{

namespace
{

// The groups of each mark, the codeword embedded around each before the next one's are formed.
void EmbedAroundMarks(vtkPolyData* mesh, const std::string& codeword, WatermarkedMesh& result)
{
  FormGroups(mesh, result.layout,
             [&](const VertexValence& marked, const TriangleGroups& groups)
             { result.corners.push_back(EmbedCodeword(mesh, codeword, groups, marked.pointId)); });
  result.code = result.layout.code;
  if (result.code == 0)
  {
    // No point-to-cell links are rebuilt here: nothing after the sequence reads them (the
    // output normals sum over the cells directly), and building them costs as much as a pass
    // of the normals filter on a large mesh.
    mesh->Modified();
  }
}

} // namespace

MarkedTemplate MarkTemplate(vtkSmartPointer<vtkPolyData> cleaned)
{
  MarkedTemplate marks;
  marks.cleanedPoints = cleaned->GetNumberOfPoints();
  marks.layout = LayOutMarks(cleaned);
  if (marks.layout.code == 0)
  {
    marks.valences = ComputeValences(cleaned);
  }
  marks.marked = std::move(cleaned);
  return marks;
}

WatermarkedMesh WatermarkFromTemplate(vtkPolyData* copy, const MarkedTemplate& marks,
                                      const std::string& codeword)
{
  WatermarkedMesh result;
  result.layout = marks.layout;
  EmbedAroundMarks(copy, codeword, result);
  return result;
}

WatermarkedMesh WatermarkMesh(vtkPolyData* mesh, const std::string& codeword)
{
  WatermarkedMesh result;
  result.layout = LayOutMarks(mesh);
  EmbedAroundMarks(mesh, codeword, result);
  return result;
}

} // namespace emw
