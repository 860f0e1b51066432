// Writing to a file descriptor the caller opened (a socket, a pipe, a file).
#ifndef EMWATERMARK_DESCRIPTORWRITING_H
#define EMWATERMARK_DESCRIPTORWRITING_H

#include <cstddef>

namespace emw
{

// Writes all size bytes to fd, again after a short write or an interrupted one; false when
// the system refuses. _write on Windows, write elsewhere. The descriptor stays open.
bool WriteAllToDescriptor(int fd, const char* data, std::size_t size);

} // namespace emw

#endif
