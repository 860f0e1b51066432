/*
 * Provides what the tests need from the system: temporary directories, a scoped working directory,
 * runs in a child process, file access and text conversion. ScratchDir and ScopedWorkingDir undo
 * their work in their destructors. RunInChild sends standard output and error to temporary files
 * and returns their text with the exit code. Most functions have one body for Windows and one for
 * POSIX systems, chosen at compile time.
 */
#include "TestSupport.h"

#include "platform/TextEncoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>

#include <filesystem>
#include <iostream>
#include <random>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace emwtest
{
namespace
{
#if defined(_WIN32)
void RemoveTree(const std::string& path)
{
  // Errors go into ignored instead of being thrown, because a destructor calls this.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A name no other test process of this run picks.
std::string UniqueTempPath(const std::string& stem)
{
  std::random_device seed;
  std::mt19937_64 gen(seed());
  return (std::filesystem::temp_directory_path() / (stem + std::to_string(gen()))).string();
}
#else
// Empties the directory depth first, since rmdir removes only empty ones.
void RemoveTree(const std::string& path)
{
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr)
  {
    while (dirent* entry = readdir(dir))
    {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
      {
        continue;
      }
      const std::string child = path + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a directory is unlinked and its target stays
      // untouched.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      {
        // A test may have taken away the rights needed to list or empty this directory.
        chmod(child.c_str(), 0700);
        RemoveTree(child);
      }
      else
      {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

std::string ReadFd(int fd)
{
  std::string text;
  char buffer[4096];
  // The child wrote through a descriptor that shares this file offset, so it stands at the end of
  // the text.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
  {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}
#endif

} // namespace

#if defined(_WIN32)
ScratchDir::ScratchDir()
{
  const std::string path = UniqueTempPath("emwtest-");
  std::error_code error;
  // False when the name already exists, so a directory made by someone else is not adopted and
  // later deleted.
  if (std::filesystem::create_directory(path, error))
  {
    path_ = path;
  }
}
#else
ScratchDir::ScratchDir()
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/emwtest-XXXXXX";
  // mkdtemp writes the chosen name over the X characters and therefore needs a writable,
  // terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr)
  {
    path_ = buffer.data();
  }
}
#endif

ScratchDir::~ScratchDir()
{
  // An empty path_ means that no directory was created.
  if (!path_.empty())
  {
    RemoveTree(path_);
  }
}

// The working directory belongs to the whole process, so nested objects must end in reverse order,
// as scopes do. When the change fails, the error is printed and the caller goes on in the old
// directory.
ScopedWorkingDir::ScopedWorkingDir(const std::string& path)
{
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) != nullptr)
  {
    previous_ = buffer;
  }
  if (chdir(path.c_str()) != 0)
  {
    std::perror("chdir");
  }
}

ScopedWorkingDir::~ScopedWorkingDir()
{
  // previous_ is empty when getcwd failed; the directory is then left as it is.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0)
  {
    std::perror("chdir");
  }
}

#if defined(_WIN32)
// Windows has no fork: body runs in this process with its standard output and error sent to
// files, so a crash ends the whole test program rather than one child.
ChildResult RunInChild(const std::function<int()>& body, const std::function<void()>& setup)
{
  ChildResult result;
  const std::string outName = UniqueTempPath("emwchild-out-");
  const std::string errName = UniqueTempPath("emwchild-err-");
  FILE* outFile = std::fopen(outName.c_str(), "w+b");
  FILE* errFile = std::fopen(errName.c_str(), "w+b");
  if (outFile == nullptr || errFile == nullptr)
  {
    return result;
  }
  // Text buffered so far must go out before the switch, or it would land in the files.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const int savedOut = _dup(1);
  const int savedErr = _dup(2);
  _dup2(_fileno(outFile), 1);
  _dup2(_fileno(errFile), 2);
  if (setup)
  {
    setup();
  }
  const int code = body();
  // Flushed again before the old descriptors return, so that all the text of body reaches the
  // files.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _dup2(savedOut, 1);
  _dup2(savedErr, 2);
  _close(savedOut);
  _close(savedErr);
  result.exited = true;
  // Keeps the low 8 bits, as a process exit code does: -1 becomes 255.
  result.exitCode = code & 0xFF;
  // Closed first, because Windows does not delete a file that is still open this way.
  std::fclose(outFile);
  std::fclose(errFile);
  result.out = WithoutCarriageReturns(ReadFile(outName));
  result.err = WithoutCarriageReturns(ReadFile(errName));
  std::remove(outName.c_str());
  std::remove(errName.c_str());
  return result;
}
#else
// Forks, runs setup and then body in the child, and waits for it. Files take the output instead of
// pipes, so the child cannot block on a full pipe while the parent waits.
ChildResult RunInChild(const std::function<int()>& body, const std::function<void()>& setup)
{
  ChildResult result;
  char outName[] = "/tmp/emwchild-out-XXXXXX";
  char errName[] = "/tmp/emwchild-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  // The open descriptors keep the files usable; without names, nothing is left behind even if the
  // test program crashes.
  unlink(outName);
  unlink(errName);
  // Otherwise the child would inherit the unwritten text and write it into its own output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (setup)
    {
      setup();
    }
    const int code = body();
    // _exit does not flush the C streams or run exit handlers and static destructors, which belong
    // to the parent, so the flush is done by hand.
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  int status = 0;
  // If fork fails, result keeps its initial state.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
  {
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  result.out = ReadFd(outFd);
  result.err = ReadFd(errFd);
  close(outFd);
  close(errFd);
  return result;
}
#endif

#if !defined(_WIN32)
// Limits the address space to the current size plus extraMegabytes. An ordinary process cannot
// raise the hard limit again, so this suits the setup of RunInChild.
void LimitAddressSpace(long long extraMegabytes)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  long long kilobytes = 0;
  while (std::getline(status, line))
  {
    if (line.rfind("VmSize:", 0) == 0)
    {
      // stoll skips the blanks after the label and stops before the unit.
      kilobytes = std::stoll(line.substr(7));
    }
  }
  // VmSize is in kilobytes: 200000 with 100 extra gives (200000 + 102400) * 1024 = 309657600
  // bytes.
  const rlim_t bytes = static_cast<rlim_t>(kilobytes + extraMegabytes * 1024) * 1024;
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
}
#endif

#if defined(_WIN32)
// Paths are UTF-8 here as on every system; the narrow file functions of Windows would take them
// in the ANSI code page.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path)
{
  std::error_code error;
  return std::filesystem::exists(std::filesystem::u8path(path), error);
}

std::vector<std::string> ListDir(const std::string& path)
{
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::u8path(path), error))
  {
    names.push_back(entry.path().filename().u8string());
  }
  return names;
}
#else
// A file that cannot be opened gives an empty string, just as an empty file does; FileExists tells
// them apart.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path)
{
  // stat follows links, so a link without a target counts as absent, while a directory counts as
  // existing.
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Names come in the order the system lists them, so a caller that needs a fixed order has to sort.
// The list is empty when the directory cannot be opened.
std::vector<std::string> ListDir(const std::string& path)
{
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str()))
  {
    while (dirent* entry = readdir(dir))
    {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
      {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  return names;
}

#endif

// On Windows turns CR LF into LF and keeps other carriage returns; elsewhere the text is returned
// unchanged.
std::string WithoutCarriageReturns(const std::string& text)
{
#if defined(_WIN32)
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
    {
      out += text[i];
    }
  }
  return out;
#else
  return text;
#endif
}

std::string ReadLog(const std::string& path)
{
  return WithoutCarriageReturns(ReadFile(path));
}

std::u16string U16(const std::string& utf8)
{
  return emw::Utf16FromUtf8(utf8);
}

} // namespace emwtest
