/*
 * Writes a whole buffer to a file descriptor, calling again after a partial write or an
 * interrupted one.
 */
#include "platform/DescriptorWriting.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace emw
{

bool WriteAllToDescriptor(int fd, const char* data, std::size_t size)
{
  while (size > 0)
  {
#ifdef _WIN32
    // _write takes an unsigned int count.
    const unsigned chunk = static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30));
    const int written = _write(fd, data, chunk);
#else
    const ssize_t written = write(fd, data, size);
#endif
    if (written < 0 && errno == EINTR)
    {
      continue;
    }
    // A count of zero fails too: with size unchanged, trying again could loop forever.
    if (written <= 0)
    {
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace emw
