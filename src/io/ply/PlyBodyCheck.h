// The check of a PLY file's data against its header and VTK's reading of it: every declared
// record present and shaped as the reader reads it.
#ifndef EMWATERMARK_PLYBODYCHECK_H
#define EMWATERMARK_PLYBODYCHECK_H

#include "io/ply/PlyHeaderParser.h"
#include "io/ply/PlyReadingPlan.h"
#include "io/ply/PlySource.h"

#include <string>

namespace emw
{

// Walks the data from source's current offset, just past the header, record by record: binary,
// the exact bytes with list lengths included; ASCII, one line per record with enough numbers.
// Every stored list's length must fit the reader and every vertex index must name a vertex read
// before it. Returns the first problem, with its line or byte offset; empty when every record
// is there, which leaves source just past the last one. One pass; memory bounded by the header.
std::string CheckPlyBody(PlySource& source, const PlyHeader& header, const PlyReadingPlan& plan);

} // namespace emw

#endif
