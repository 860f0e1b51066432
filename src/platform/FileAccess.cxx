/*
 * Asks the system beforehand what a read or a write would run into and turns its answer into a
 * phrase. Folder checks come first, then an access probe, and each errno reported goes through
 * SystemReason. An empty reason means that nothing stood in the way at that moment, so the later
 * open or write can still fail. On Windows the paths go through WidePath to the wide calls;
 * elsewhere their bytes are passed as they are.
 */
#include "platform/FileAccess.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include "platform/TextEncoding.h"
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace emw
{

std::string SystemReason(int error)
{
  std::string text = std::strerror(error);
  if (!text.empty())
  {
    // tolower is undefined for a negative char, hence the cast to unsigned char first.
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

#if defined(_WIN32)
std::wstring WidePath(const std::string& utf8)
{
  const std::u16string wide = Utf16FromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}
#endif

namespace
{

std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos)
  {
    return ".";
  }
  // A separator at index 0 is the root and is kept: "/a" gives "/", "out/a" gives "out", and a
  // bare "a" has given "." above.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// 0 when path names a folder, else the error a system call would give.
int FolderError(const std::string& path)
{
#if defined(_WIN32)
  struct _stat64 info;
  if (_wstat64(WidePath(path).c_str(), &info) != 0)
  {
    return errno;
  }
  return (info.st_mode & _S_IFDIR) ? 0 : ENOTDIR;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
  {
    return errno;
  }
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
#endif
}

} // namespace

std::string WhyUnreadable(const std::string& path)
{
  // Checked first because POSIX opens a folder for reading without complaint; the open below would
  // not report it.
  if (FolderError(path) == 0)
  {
    return SystemReason(EISDIR);
  }
#if defined(_WIN32)
  if (_waccess(WidePath(path).c_str(), 4) != 0)
  {
    return SystemReason(errno);
  }
#else
  // Opening a FIFO without a writer would wait for one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0)
  {
    return SystemReason(errno);
  }
  close(fd);
#endif
  return std::string();
}

std::string WhyUnwritable(const std::string& path)
{
  if (FolderError(path) == 0)
  {
    return SystemReason(EISDIR);
  }
  const std::string folder = FolderOf(path);
  if (const int error = FolderError(folder))
  {
    return SystemReason(error);
  }
#if defined(_WIN32)
  if (_waccess(WidePath(folder).c_str(), 2) != 0)
  {
    return SystemReason(errno);
  }
  ULARGE_INTEGER available;
  // A failed query is no obstacle: only a disk that answers with zero bytes available counts as
  // full.
  if (GetDiskFreeSpaceExW(WidePath(folder).c_str(), &available, nullptr, nullptr) &&
      available.QuadPart == 0)
  {
    return SystemReason(ENOSPC);
  }
#else
  // Creating an entry in a folder takes both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
  {
    return SystemReason(errno);
  }
  struct statvfs disk;
  // f_bavail counts the blocks open to unprivileged users, so it can be 0 while a reserve for root
  // remains.
  if (statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0)
  {
    return SystemReason(ENOSPC);
  }
#endif
  return std::string();
}

std::optional<std::string> NotARegularFile(const std::string& path)
{
#if defined(_WIN32)
  struct _stat64 info;
  if (_wstat64(WidePath(path).c_str(), &info) != 0)
  {
    return std::nullopt;
  }
  if (info.st_mode & _S_IFREG)
  {
    return std::nullopt;
  }
  if (info.st_mode & _S_IFDIR)
  {
    return std::string("文件夹");
  }
  if (info.st_mode & _S_IFCHR)
  {
    return std::string("设备");
  }
  return std::string("非普通文件");
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
  {
    return std::nullopt;
  }
  if (S_ISFIFO(info.st_mode))
  {
    return std::string("命名管道");
  }
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
  {
    return std::string("设备");
  }
  if (S_ISDIR(info.st_mode))
  {
    return std::string("文件夹");
  }
  if (S_ISSOCK(info.st_mode))
  {
    return std::string("套接字");
  }
  return std::string("非普通文件");
#endif
}

} // namespace emw
