// The watermark sequence: mark the reference vertices, find them again, and embed the
// codeword around each of them.
#ifndef EMWATERMARK_WATERMARKSEQUENCE_H
#define EMWATERMARK_WATERMARKSEQUENCE_H

#include "embedding/CornerOrder.h"
#include "embedding/RunLayout.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

struct WatermarkedMesh
{
  int code = 0; // 0, -4 or -5 (RunLayout)
  RunLayout layout;
  std::vector<CornerReport> corners; // one per marked vertex embedded, in layout order
};

// Watermarks the cleaned mesh in place and marks it modified. For -4 the mesh is unchanged;
// for -5 the marks and the embedding around earlier vertices are already in it. Writes
// nothing: the caller writes the code's message and what the result reports.
WatermarkedMesh WatermarkMesh(vtkPolyData* mesh, const std::string& codeword);

// What the copies of a batch share: the cleaned mesh with its marks raised in place and the
// layout up to the marked vertices (LayOutMarks), which do not depend on the ID. The mesh is
// left as cleaning left it when the layout stopped (-4).
struct MarkedTemplate
{
  vtkSmartPointer<vtkPolyData> marked;
  vtkIdType cleanedPoints = 0; // before the fans
  RunLayout layout;            // without groups
  // Of the marked mesh, and so of every copy's: corners turn within their cells, and a
  // vertex's valence counts the cells that use it (empty when the layout stopped).
  std::vector<int> valences;
};
MarkedTemplate MarkTemplate(vtkSmartPointer<vtkPolyData> cleaned);

// WatermarkMesh for one copy: copy holds the template's marked mesh (a deep copy of it); its
// groups are formed and its codeword embedded as WatermarkMesh forms and embeds them on the
// cleaned mesh, so the result and the mesh are the same.
WatermarkedMesh WatermarkFromTemplate(vtkPolyData* copy, const MarkedTemplate& marks,
                                      const std::string& codeword);

} // namespace emw

#endif
