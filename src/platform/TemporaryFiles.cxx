#include "platform/TemporaryFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include "platform/TextEncoding.h"
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace emw
{
namespace
{

constexpr size_t kRandomDigits = 16;
// A name's own part is cut so that the temporary's name stays within the 255 bytes a folder
// entry may have.
constexpr size_t kLongestNamePart = 200;

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
  const size_t slash = path.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cut at a character's start, so that a UTF-8 name stays one.
std::string CutName(const std::string& name)
{
  if (name.size() <= kLongestNamePart)
  {
    return name;
  }
  size_t end = kLongestNamePart;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
  {
    --end;
  }
  return name.substr(0, end);
}

bool RandomBytes(unsigned char* bytes, size_t count)
{
#if defined(_WIN32)
  return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
  size_t got = 0;
  while (got < count)
  {
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n < 0)
    {
      if (errno == EINTR)
      {
        continue;
      }
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
#endif
}

std::string RandomDigits()
{
  unsigned char bytes[kRandomDigits / 2];
  if (!RandomBytes(bytes, sizeof bytes))
  {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string digits;
  for (unsigned char b : bytes)
  {
    digits += kHex[b >> 4];
    digits += kHex[b & 15];
  }
  return digits;
}

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8)
{
  const std::u16string wide = Utf16FromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const wchar_t* wide)
{
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide)));
}

DWORD AttributesOf(const std::string& path)
{
  return GetFileAttributesW(Wide(path).c_str());
}
#endif

} // namespace

bool IsTemporaryName(const std::string& name)
{
  const size_t mark = name.rfind(kTemporaryMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2)
  {
    return false;
  }
  const std::string rest = name.substr(mark + std::strlen(kTemporaryMark));
  if (rest.size() != kRandomDigits && rest != rest.substr(0, kRandomDigits) + ".ply")
  {
    return false;
  }
  for (size_t i = 0; i < kRandomDigits; ++i)
  {
    const char c = rest[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
    {
      return false;
    }
  }
  return true;
}

TemporaryFile::TemporaryFile(const std::string& target, const std::string& ending) : target_(target)
{
  std::string folder, name;
  SplitPath(target, folder, name);
  // A name already taken (another run's, or a guess planted there) is passed by for another.
  for (int attempt = 0; attempt < 16 && !created_; ++attempt)
  {
    const std::string digits = RandomDigits();
    if (digits.empty())
    {
      return;
    }
    path_ = folder + "." + CutName(name) + kTemporaryMark + digits + ending;
#if defined(_WIN32)
    // Held open until it is renamed: a cleaning run opens a temporary exclusively, which fails
    // while this handle is open. It shares writing (the writers open it by name) and deletion
    // (the rename through its name). CREATE_NEW never opens what is there, a reparse point
    // included.
    HANDLE handle = CreateFileW(Wide(path_).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
      {
        continue;
      }
      return;
    }
    handle_ = handle;
    created_ = true;
#else
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
      if (errno == EEXIST)
      {
        continue;
      }
      return;
    }
    // Locked for as long as it is written: a cleaning run takes only unlocked ones. One may
    // have taken this one between its creation and the lock: then the name is gone, and
    // another is made.
    struct stat held, named;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || lstat(path_.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev)
    {
      close(fd);
      continue;
    }
    fd_ = fd;
    created_ = true;
#endif
  }
}

TemporaryFile::~TemporaryFile()
{
  const bool remove = created_ && !renamed_;
  Release();
  if (remove)
  {
#if defined(_WIN32)
    DeleteFileW(Wide(path_).c_str());
#else
    unlink(path_.c_str());
#endif
  }
}

void TemporaryFile::Release()
{
#if defined(_WIN32)
  if (handle_ != nullptr)
  {
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
#else
  if (fd_ >= 0)
  {
    close(fd_);
    fd_ = -1;
  }
#endif
}

bool TemporaryFile::RenameOverTarget()
{
  if (!created_ || renamed_ || IsNonRegularFile(target_))
  {
    return false;
  }
#if defined(_WIN32)
  // Renamed while still held (the handle shares deletion), so that no cleaning run can take it
  // between the two.
  // A reader of the target (another run's, a scanner) may hold it for a moment without sharing
  // deletion: the rename is tried again for about half a second.
  for (int attempt = 0; attempt < 50 && !renamed_; ++attempt)
  {
    renamed_ =
        MoveFileExW(Wide(path_).c_str(), Wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const DWORD error = renamed_ ? 0 : GetLastError();
    if (renamed_ || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
    {
      break;
    }
    Sleep(10);
  }
  Release();
#else
  renamed_ = std::rename(path_.c_str(), target_.c_str()) == 0;
  Release();
#endif
  return renamed_;
}

bool IsNonRegularFile(const std::string& path)
{
#if defined(_WIN32)
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
  {
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
  {
    return true;
  }
  // NUL, CON and the like are devices, whatever folder they are named in.
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
  {
    return false;
  }
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type != FILE_TYPE_DISK;
#else
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
#endif
}

bool IsLinkOrNonRegular(const std::string& path)
{
#if defined(_WIN32)
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
  {
    return true;
  }
  return IsNonRegularFile(path);
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
#endif
}

int RemoveLeftTemporaries(const std::string& folder)
{
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  std::vector<std::string> names;
#if defined(_WIN32)
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(prefix + ".*" + kTemporaryMark + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
  {
    return 0;
  }
  do
  {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    {
      names.push_back(Narrow(found.cFileName));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  int removed = 0;
  for (const std::string& name : names)
  {
    if (!IsTemporaryName(name))
    {
      continue;
    }
    // Opened exclusively, which fails while a live run holds it, and without following a
    // reparse point; removed through the handle, so it is the file checked that goes.
    HANDLE handle = CreateFileW(Wide(prefix + name).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
      continue;
    }
    BY_HANDLE_FILE_INFORMATION info;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    if (GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        GetFileType(handle) == FILE_TYPE_DISK &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
    {
      ++removed;
    }
    CloseHandle(handle);
  }
  return removed;
#else
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr)
  {
    return 0;
  }
  while (const dirent* entry = readdir(dir))
  {
    if (IsTemporaryName(entry->d_name))
    {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& name : names)
  {
    const std::string path = prefix + name;
    // Opened without following a link and without waiting on a FIFO; only a regular file of
    // this user that no live run holds locked, and still the one at that name, is removed.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
      continue;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev && unlink(path.c_str()) == 0)
    {
      ++removed;
    }
    close(fd);
  }
  return removed;
#endif
}

} // namespace emw
