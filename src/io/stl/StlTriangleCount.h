// A check on STL files before VTK's STL reader reads one.
#ifndef EMWATERMARK_STLTRIANGLECOUNT_H
#define EMWATERMARK_STLTRIANGLECOUNT_H

#include <cstdint>
#include <optional>
#include <string>

namespace emw
{

// For a file that VTK's STL reader takes for binary: what is wrong with the triangle count in
// its header, or nothing. The reader sizes its arrays by the larger of that count and what
// the file holds, so a count beyond the file would make it allocate without bound. A smaller
// count is common and harmless: the reader reads to the end of the file.
std::optional<std::string> CheckStlTriangleCount(const std::string& path);

// The same check on the count a binary file's header declares and the file's length in bytes
// (at least the 84 bytes of the header).
std::optional<std::string> CheckStlTriangleCount(uint64_t declared, uint64_t fileLength);

} // namespace emw

#endif
