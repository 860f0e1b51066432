// The corner-order votes of the triangles grouped around each mark, and how the votes of
// triangles in the groups of several marks are shared out.
#ifndef EMWATERMARK_MARKVOTES_H
#define EMWATERMARK_MARKVOTES_H

#include "extraction/WatermarkReading.h"

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace emw
{

struct TriangleVote
{
  vtkIdType polygon;
  int group;
  int vote; // 0, 1, or -1 for none
};

// The votes of the triangles grouped around one mark. A triangle whose centroid is as far
// from the mark as one in a neighbouring group (or just past the last group) gives none: the
// embedding may have put it in either group.
std::vector<TriangleVote> ReadMarkVotes(vtkPolyData* mesh, vtkIdType mark);

// Votes per mark after giving every triangle that lies in the groups of several marks to the
// one that embedded last. That order is read from the votes themselves: the last mark's
// rotation is the one the triangle shows, so the order under which the marks' groups agree best
// is the embedding's. Ties between orders leave the triangles they disagree on without a vote.
std::vector<std::vector<GroupVotes>>
AssignVotes(const std::vector<std::vector<TriangleVote>>& marksVotes);

} // namespace emw

#endif
