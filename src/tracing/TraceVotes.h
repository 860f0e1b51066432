// What a suspect copy's corner orders say about the original's grouped triangles: each
// grouped triangle found again in the suspect votes with its first corner.
#ifndef EMWATERMARK_TRACEVOTES_H
#define EMWATERMARK_TRACEVOTES_H

#include "tracing/Alignment.h"
#include "tracing/OriginalLayout.h"
#include "tracing/PointGrid.h"

#include <vtkType.h>

#include <array>
#include <vector>

class vtkPolyData;

namespace emw
{

// How the suspect's triangles that turn the other way relate to the original's: a tool that
// flipped a triangle (a, b, c) wrote (a, c, b), (b, a, c) or (c, b, a). Triangles that turn
// the same way are read as they stand.
enum class ReversedCornerMap
{
  FirstKept,          // (a, c, b)
  FirstSecondSwapped, // (b, a, c)
  FirstThirdSwapped   // (c, b, a)
};
const char* ReversedCornerMapName(ReversedCornerMap map);

struct GroupTally
{
  int zeros = 0;
  int ones = 0;
};

struct TraceVotes
{
  // Per layout triangle: 0 or 1, or -1 when it was not found in the suspect or its first
  // corner is the middle one.
  std::vector<int> votes;
  std::vector<GroupTally> groups; // per codeword character, pooled over the marks
  int matchedTriangles = 0;       // layout triangles found in the suspect
  int reversedTriangles = 0;      // of those, turning the other way
  ReversedCornerMap reversedMap = ReversedCornerMap::FirstKept;
  int cornerMapsTried = 1; // 3 when reversed triangles had to be read through a chosen map
  int clarity = 0;         // sum over the groups of |ones - zeros|
  int alignmentsTried = 1; // alignments whose votes were compared to choose these
};

// The suspect as the votes read it, prepared once for any number of alignments: its points in
// a grid, its triangles and the triangles around each point, all in its own frame (each read
// brings the layout's corners into it rather than moving the suspect and locating its points
// anew).
struct SuspectIndex
{
  PointGrid grid; // holds the points
  std::vector<std::array<vtkIdType, 3>> triangles;
  std::vector<vtkIdType> offsets; // into uses, per point
  std::vector<vtkIdType> uses;    // triangles, grouped by the points they use
};

// The suspect's index; the suspect is not changed. Empty for a null suspect.
SuspectIndex IndexSuspect(vtkPolyData* suspect);

// Finds, for every triangle of the layout, the suspect triangle whose corners lie nearest its
// corners once the suspect is moved by the alignment (each within the triangle's mean edge
// length; each suspect triangle answers one layout triangle at most), and reads its first
// corner. For reversed triangles the map under which the groups vote most clearly is used.
// A stride above 1 reads only every stride-th layout triangle: a quick look.
TraceVotes ReadTraceVotes(const OriginalLayout& layout, const SuspectIndex& suspect,
                          const SimilarityTransform& suspectToOriginal, size_t stride = 1);

// The same for a suspect read once.
TraceVotes ReadTraceVotes(const OriginalLayout& layout, vtkPolyData* suspect,
                          const SimilarityTransform& suspectToOriginal, size_t stride = 1);

// The scratch that reads on a thread keep while the thread lives: the suspect's points moved.
size_t ReadScratchBytes(const SuspectIndex& suspect);

} // namespace emw

#endif
