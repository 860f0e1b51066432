// Replacing a file by another in one step, the way each system does it.
#ifndef EMWATERMARK_FILEREPLACEMENT_H
#define EMWATERMARK_FILEREPLACEMENT_H

#include <string>

namespace emw
{

// Renames from (UTF-8) to to (UTF-8), replacing a file already at to. MoveFileExW on Windows,
// rename elsewhere. False when the system refuses.
bool RenameReplacing(const std::string& from, const std::string& to);

} // namespace emw

#endif
