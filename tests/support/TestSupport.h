// Shared test support: scratch folders, the working directory, child processes, files.
#ifndef EMWATERMARK_TESTS_TESTSUPPORT_H
#define EMWATERMARK_TESTS_TESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace emwtest
{

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir
{
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Makes a folder the working directory for its lifetime (the library's logs land there).
class ScopedWorkingDir
{
public:
  explicit ScopedWorkingDir(const std::string& path);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
  std::string previous_;
};

struct ChildResult
{
  bool exited = false;  // ended by exit rather than by a signal
  int exitCode = -1;    // the child's exit code when exited
  int signal = 0;       // the signal that ended it otherwise
  std::string out, err; // what it wrote to standard output and standard error
};

// Runs body in a forked child whose exit code is body's result (masked to 0..255). setup runs
// in the child first (resource limits, user switches).
ChildResult RunInChild(const std::function<int()>& body,
                       const std::function<void()>& setup = nullptr);

// AddressSanitizer reserves more address space than any limit of LimitAddressSpace leaves.
#if defined(__SANITIZE_ADDRESS__)
#define EMW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMW_ADDRESS_SANITIZER 1
#endif
#endif

#if !defined(_WIN32)
// Caps this process's address space at what it maps now plus extraMegabytes: the setup of a
// child that must run out of memory.
void LimitAddressSpace(long long extraMegabytes);
#endif

std::string ReadFile(const std::string& path);
// A log or console text as the library meant it: Windows' text-mode streams write each "\n"
// as CR LF, which is read back as "\n" here.
std::string ReadLog(const std::string& path);
std::string WithoutCarriageReturns(const std::string& text);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

// UTF-16 from UTF-8, for calling the exported function.
std::u16string U16(const std::string& utf8);

} // namespace emwtest

#if defined(_WIN32)
#include "EMwatermark.h"

#include <direct.h>

#include <cstddef>
#include <type_traits>

// The tests make folders with POSIX modes; Windows folders have none.
inline int mkdir(const char* path, int /*mode*/)
{
  return _mkdir(path);
}

// The exports take wchar_t strings on Windows (16 bits there); the tests build char16_t ones
// on every system, and pass null pointers.
namespace emwtest::windows
{
template <typename T>
constexpr bool kIsTestString = std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*> ||
                               std::is_same_v<T, std::nullptr_t>;

template <typename T> const wchar_t* Wide(T text)
{
  if constexpr (std::is_same_v<T, std::nullptr_t>)
  {
    return nullptr;
  }
  else
  {
    return reinterpret_cast<const wchar_t*>(text);
  }
}
} // namespace emwtest::windows

template <typename In, typename Mark, typename Out,
          typename = std::enable_if_t<emwtest::windows::kIsTestString<In> &&
                                      emwtest::windows::kIsTestString<Mark> &&
                                      emwtest::windows::kIsTestString<Out>>>
int AddWatermarkToModel32(In inputPath, Mark watermark, Out outputPath)
{
  using emwtest::windows::Wide;
  return ::AddWatermarkToModel32(Wide(inputPath), Wide(watermark), Wide(outputPath));
}

template <typename In, typename = std::enable_if_t<emwtest::windows::kIsTestString<In>>>
int ExtractWatermarkFromModel32(In inputPath, char* watermarkOut)
{
  return ::ExtractWatermarkFromModel32(emwtest::windows::Wide(inputPath), watermarkOut);
}

template <typename In, typename = std::enable_if_t<emwtest::windows::kIsTestString<In>>>
int ExtractWatermarkReportFromModel32(In inputPath, char* buffer, int bufferSize)
{
  return ::ExtractWatermarkReportFromModel32(emwtest::windows::Wide(inputPath), buffer, bufferSize);
}
#endif

#endif
