// What VTK's PLY reader does with each property of a header: which it stores, and so how each
// record must be shaped for the reader to read it safely.
#ifndef EMWATERMARK_PLYREADINGPLAN_H
#define EMWATERMARK_PLYREADINGPLAN_H

#include "io/ply/PlyHeaderParser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emw
{

enum class PlyPropertyUse
{
  Skipped,       // read past
  Scalar,        // stored as one value
  VertexIndices, // a face's corners: every entry must name a vertex read before
  List           // another list the reader stores
};

struct PlyElementPlan
{
  std::vector<PlyPropertyUse> uses; // one per property of the element, in the header's order
  int64_t verticesBefore = 0;       // vertices the reader holds when it reads this element
};

struct PlyReadingPlan
{
  std::vector<PlyElementPlan> elements; // one per element of the header, in its order
  std::string problem; // empty when the reader can read the header's layout; else why not
};

// Marks what VTK's reader stores, chosen as it chooses, and refuses what it would misread: no
// vertex element with x, y and z, repeated vertex or face elements, elements it cannot pass
// over, a stored property of the wrong shape, a list it cannot skip in ASCII.
PlyReadingPlan PlanPlyReading(const PlyHeader& header);

} // namespace emw

#endif
