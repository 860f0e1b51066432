// The corner-order votes of the triangles grouped around each mark, and how the votes of
// triangles in the groups of several marks are shared out.
#ifndef EMWATERMARK_MARKVOTES_H
#define EMWATERMARK_MARKVOTES_H

#include "extraction/WatermarkReading.h"

#include <vtkType.h>

#include <array>
#include <vector>

class vtkPolyData;

namespace emw
{

// A triangle's vote under each corner map: votes[k] is what it reads if the corner the
// embedding put first now stands at position k. Editors that invert faces swap two corners of
// every triangle ((a, b, c) to (b, a, c), (c, b, a) or (a, c, b)), which moves it.
struct TriangleVote
{
  vtkIdType polygon;
  int group;
  std::array<int, 3> votes; // 0, 1, or -1 for none
};

// The votes of the triangles grouped around one mark, with the mark at one place.
using PlaceVotes = std::vector<TriangleVote>;
// Per mark, the votes at every place it was tried at, where it stands first.
using MarksPlaceVotes = std::vector<std::vector<PlaceVotes>>;

// The votes of the triangles grouped around each mark (in the order given), once with the mark
// where it stands and once for each place where it may have stood before smoothing pulled it
// towards its fan (only the first for a mark whose own place gives few votes, or whose votes
// there all agree with their groups, triangles in other marks' groups aside). A triangle whose
// centroid is as far from the mark as one in a neighbouring group (or just past the last group)
// gives none: the embedding may have put it in either group. Reads the cell arrays only.
MarksPlaceVotes ReadMarksVotes(vtkPolyData* mesh, const std::vector<MarkReading>& marks);

// Per mark, the votes from the place where they agree best (the first of equals), counting only
// the triangles in no other mark's groups.
std::vector<PlaceVotes> ChooseMarkPlaces(const MarksPlaceVotes& marksPlaces);

// The marks' votes per group under one corner map, and how clear they are: the sum over all
// groups of the majority's lead.
struct AssignedVotes
{
  std::vector<std::vector<GroupVotes>> counts; // per mark, per group
  long clarity = 0;
};

// Votes per mark under the corner map `firstCorner`, after giving every triangle that lies in
// the groups of several marks to the one that embedded last. That order is read from the votes
// themselves: the last mark's rotation is the one the triangle shows, so the order under which
// the marks' groups agree best is the embedding's. Ties between orders leave the triangles
// they disagree on without a vote.
AssignedVotes AssignVotes(const std::vector<PlaceVotes>& marksVotes, int firstCorner);

// The corner map under which the marks' votes are clearest, decided like the embedding order:
// the embedding's map shows every group's bit, another one mixes the bits. -1 when maps that
// read differently are equally clear: nothing can be read then.
int ClearestCornerMap(const std::array<AssignedVotes, 3>& underEachMap);

} // namespace emw

#endif
