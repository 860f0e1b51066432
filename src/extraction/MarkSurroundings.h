// What a reading regroups around each mark: the places where the mark may have stood, and the
// triangles that can be among its grouped ones from any of them, found in a few passes over a
// mesh of millions of triangles.
#ifndef EMWATERMARK_MARKSURROUNDINGS_H
#define EMWATERMARK_MARKSURROUNDINGS_H

#include "WatermarkLayout.h"
#include "extraction/WatermarkReading.h"

#include <vtkType.h>

#include <array>
#include <cstddef>
#include <vector>

class vtkPolyData;

namespace emw
{

class PointPositions;

// The triangles a reading ranks around a mark: one group more than the codeword has, for the
// triangles just past the last group.
constexpr size_t kRankedTriangles = static_cast<size_t>((kGroupCount + 1) * kGroupSize);

// A polygon of three or more corners, placed by its first three.
struct MarkTriangle
{
  vtkIdType polygon;
  std::array<vtkIdType, 3> corners;
  std::array<double, 3> centroid;
};

// The squared distance from c to at; a corner that is not a number puts its triangle after
// every other, as the grouping does.
double CentroidDistance2(const std::array<double, 3>& c, const double at[3]);

struct MarkSurroundings
{
  bool valid = false; // the mark's point id is one of the mesh's; nothing else is set otherwise
  // Where the mark is tried: where it stands first, then behind it, then where its own
  // neighbours put it.
  std::vector<std::array<double, 3>> places;
  std::vector<MarkTriangle> near; // the triangles that can be grouped from any of the places
};

// Per mark, in the order given. Reads the cell arrays only; the passes run on the worker
// threads and give the same whatever their number.
std::vector<MarkSurroundings> SurroundMarks(vtkPolyData* mesh, const PointPositions& points,
                                            const std::vector<MarkReading>& marks);

} // namespace emw

#endif
