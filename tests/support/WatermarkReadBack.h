// Reads a watermark back from a mesh, for tests: around every vertex at the mesh's largest
// valence, the triangles are regrouped by centroid distance and each one's bit is read from
// its first corner.
#ifndef EMWATERMARK_TESTS_WATERMARKREADBACK_H
#define EMWATERMARK_TESTS_WATERMARKREADBACK_H

#include <vtkType.h>

#include <string>
#include <vector>

class vtkPolyData;

namespace emwtest
{

struct VertexReadBack
{
  vtkIdType pointId = -1;
  int valence = 0;
  // The regrouped polygon indices, nearest first.
  std::vector<std::vector<vtkIdType>> groups;
  // Per group, one character per triangle in distance order: "0" when its first corner is
  // the nearest of its three to the vertex, "1" when it is the farthest, "-" when all three
  // are equally far (no bit), "?" when it is neither.
  std::vector<std::string> groupBits;
  // Per group, the more frequent of "0" and "1" among its triangles; "?" on a tie.
  std::string majorities;
};

// One entry per top-valence vertex (at most three, as the watermark marks), in id order.
std::vector<VertexReadBack> ReadWatermarkBack(vtkPolyData* mesh);

} // namespace emwtest

#endif
