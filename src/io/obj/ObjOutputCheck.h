// A check on our own OBJ output: VTK's OBJ writer reports a failed open but not a short write
// (a full disk leaves a truncated file and no error).
#ifndef EMWATERMARK_OBJOUTPUTCHECK_H
#define EMWATERMARK_OBJOUTPUTCHECK_H

#include <string>

class vtkPolyData;

namespace emw
{

// True when path holds all that the OBJ writer writes for mesh: the file ends with a line feed
// and has one "v" line per point, one "f" line per polygon (and per triangle of a strip) and
// one "l" line per line cell. A short write leaves a prefix of the file, and a prefix misses
// the end of at least one of those groups.
bool IsCompleteObj(const std::string& path, vtkPolyData* mesh);

} // namespace emw

#endif
