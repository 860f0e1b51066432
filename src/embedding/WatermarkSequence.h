// The watermark sequence: mark the reference vertices, find them again, and embed the
// codeword around each of them.
#ifndef EMWATERMARK_WATERMARKSEQUENCE_H
#define EMWATERMARK_WATERMARKSEQUENCE_H

#include "WatermarkLayout.h"

#include <string>

class vtkPolyData;

namespace emw
{

// Watermarks the cleaned mesh in place and marks it modified. Returns 0, or -4 (no reference
// vertex; the mesh is unchanged) or -5 (no triangle groups around a marked vertex; the marks
// and the embedding around earlier vertices are already in the mesh). The caller writes the
// code's message; the progress lines and logs of the marks and the embedding are written
// as they happen.
int WatermarkMesh(vtkPolyData* mesh, const std::string& codeword);

} // namespace emw

#endif
