/*
 * Creates a file for its owner alone and reads small files back, over thin wrappers that give the
 * Windows and POSIX calls one shape. Both loops carry on after short transfers and retry
 * interrupted ones. On failure the reason is taken from errno before the descriptor is closed,
 * since closing may overwrite it.
 */
#include "platform/PrivateFile.h"

#include "platform/FileAccess.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include "platform/TextEncoding.h"
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace emw
{
namespace
{

#if defined(_WIN32)
int OpenNew(const std::string& path)
{
  // _O_BINARY keeps the C runtime from turning each "\n" into "\r\n".
  return _wopen(WidePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                _S_IREAD | _S_IWRITE);
}
int OpenRead(const std::string& path)
{
  return _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY);
}
int WriteSome(int fd, const char* data, size_t size)
{
  return _write(fd, data, static_cast<unsigned>(size));
}
int ReadSome(int fd, char* data, size_t size)
{
  return _read(fd, data, static_cast<unsigned>(size));
}
int CloseFile(int fd)
{
  return _close(fd);
}
void RemoveFile(const std::string& path)
{
  _wunlink(WidePath(path).c_str());
}
#else
int OpenNew(const std::string& path)
{
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so nothing already
  // there is overwritten. O_CLOEXEC keeps the descriptor from programs started by exec.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
int OpenRead(const std::string& path)
{
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
ssize_t WriteSome(int fd, const char* data, size_t size)
{
  return write(fd, data, size);
}
ssize_t ReadSome(int fd, char* data, size_t size)
{
  return read(fd, data, size);
}
int CloseFile(int fd)
{
  return close(fd);
}
void RemoveFile(const std::string& path)
{
  unlink(path.c_str());
}
#endif

} // namespace

bool WriteNewPrivateFile(const std::string& path, const std::string& bytes, std::string& error)
{
  const int fd = OpenNew(path);
  if (fd < 0)
  {
    error = SystemReason(errno);
    return false;
  }
#if !defined(_WIN32)
  // The creation mode is narrowed by the umask, never widened; make it exactly 0600.
  fchmod(fd, S_IRUSR | S_IWUSR);
#endif
  size_t done = 0;
  while (done < bytes.size())
  {
    const auto n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n <= 0)
    {
      // A write that returns 0 sets no errno, so it is reported as a full disk; retrying it could
      // loop forever.
      error = SystemReason(n < 0 ? errno : ENOSPC);
      CloseFile(fd);
      RemoveFile(path);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (CloseFile(fd) != 0)
  {
    error = SystemReason(errno);
    RemoveFile(path);
    return false;
  }
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes,
                                         std::string& error)
{
  const int fd = OpenRead(path);
  if (fd < 0)
  {
    error = SystemReason(errno);
    return std::nullopt;
  }
  // The extra byte tells a full file from a longer one: with maxBytes 100, a result of 100 bytes
  // is the whole file, and 101 means there is more.
  std::string bytes(maxBytes + 1, '\0');
  size_t done = 0;
  while (done < bytes.size())
  {
    const auto n = ReadSome(fd, &bytes[done], bytes.size() - done);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n < 0)
    {
      error = SystemReason(errno);
      CloseFile(fd);
      return std::nullopt;
    }
    if (n == 0)
    {
      break;
    }
    done += static_cast<size_t>(n);
  }
  CloseFile(fd);
  bytes.resize(done);
  return bytes;
}

} // namespace emw
