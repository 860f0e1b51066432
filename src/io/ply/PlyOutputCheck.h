// The check of a PLY file we wrote: VTK's PLY writer reports neither a failed open nor a short
// write.
#ifndef EMWATERMARK_PLYOUTPUTCHECK_H
#define EMWATERMARK_PLYOUTPUTCHECK_H

#include <string>

namespace emw
{

// True when path holds a binary PLY that passes CheckPlyFile and whose size is exactly what
// its header and list lengths call for: a truncated write fails.
bool IsCompleteBinaryPly(const std::string& path);

} // namespace emw

#endif
