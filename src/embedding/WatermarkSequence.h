// The watermark sequence: mark the reference vertices, find them again, and embed the
// codeword around each of them.
#ifndef EMWATERMARK_WATERMARKSEQUENCE_H
#define EMWATERMARK_WATERMARKSEQUENCE_H

#include "embedding/CornerOrder.h"
#include "embedding/RunLayout.h"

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

} // namespace emw

#endif
