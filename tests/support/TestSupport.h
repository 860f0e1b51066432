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

// Caps this process's address space at what it maps now plus extraMegabytes: the setup of a
// child that must run out of memory.
void LimitAddressSpace(long long extraMegabytes);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

// UTF-16 from UTF-8, for calling the exported function.
std::u16string U16(const std::string& utf8);

} // namespace emwtest

#endif
