// Where the watermark of any ID sits in a model: the marks a run would make and the triangles
// it would group around them. Only which corner of each grouped triangle comes first depends
// on the ID, so the layout is computed once and read for every issued ID.
#ifndef EMWATERMARK_ORIGINALLAYOUT_H
#define EMWATERMARK_ORIGINALLAYOUT_H

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <array>
#include <vector>

class vtkPolyData;

namespace emw
{

struct LayoutTriangle
{
  std::array<vtkIdType, 3> corners{};               // point ids in the marked mesh, in stored order
  std::array<std::array<double, 3>, 3> positions{}; // of the corners, read once for every read
  int mark = 0;       // the mark whose embedding set the corner order last
  int group = 0;      // the group (codeword character) around that mark
  int nearCorner = 0; // position (0-2) of the corner first for a "0"
  int farCorner = 0;  // position (0-2) of the corner first for a "1"
};

struct OriginalLayout
{
  // The cleaned original with the marks' fans, as every copy holds it before its corner
  // orders are written; never null.
  vtkSmartPointer<vtkPolyData> mesh;
  std::vector<std::array<double, 3>> marks; // mark positions, in embedding order
  // The grouped triangles whose bit can be read: the corners nearest and farthest from the
  // mark are each unique, so the first corner tells the bit whatever order the triangle had.
  std::vector<LayoutTriangle> triangles;
  int groupedTriangles = 0; // all grouped triangles, readable or not
  double medianEdge = 0.0;  // median edge length of the marked mesh's triangles
};

// The layout of a cleaned model (as ReadCleanModel gives it), which is not changed. Empty
// (no marks) when a run would refuse it: no reference vertex, or no groups. Writes no message
// and no log file.
OriginalLayout ComputeOriginalLayout(vtkPolyData* cleanModel);

} // namespace emw

#endif
