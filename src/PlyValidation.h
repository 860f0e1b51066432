// Checks on PLY files that do not trust the file: used before VTK reads one, and on our own
// output, because VTK's PLY writer reports neither a failed open nor a short write.
#ifndef EMWATERMARK_PLYVALIDATION_H
#define EMWATERMARK_PLYVALIDATION_H

#include <string>

namespace emw
{

// True when path holds a binary PLY whose size is exactly what its header and list counts
// call for: a truncated write fails.
bool IsCompleteBinaryPly(const std::string& path);

} // namespace emw

#endif
