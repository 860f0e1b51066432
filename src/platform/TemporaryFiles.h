// Our temporary files: made beside the file they become, under a name nobody can guess that
// says whose they are, so that what a killed run leaves is found and removed by the next one.
// A Windows and a POSIX branch each.
#ifndef EMWATERMARK_TEMPORARYFILES_H
#define EMWATERMARK_TEMPORARYFILES_H

#include <string>

namespace emw
{

// The mark in every name: ".NAME.emwtmp-" and 16 random hex digits, then the ending.
constexpr const char* kTemporaryMark = ".emwtmp-";

// Whether name (no folder) is one of ours: ".NAME.emwtmp-XXXXXXXXXXXXXXXX", optionally followed
// by ".ply" (VTK's PLY writer insists on that ending).
bool IsTemporaryName(const std::string& name);

// A new, empty temporary beside target (UTF-8), created exclusively (never an existing file, a
// symlink's target or another run's temporary) and held by this object until it is renamed or
// removed, so that a cleaning of the folder by another run passes it by. The destructor
// removes it unless it was renamed over its target.
class TemporaryFile
{
public:
  // ending: appended to the random name (".ply" for VTK's PLY writer), else nothing.
  explicit TemporaryFile(const std::string& target, const std::string& ending = std::string());
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool Created() const { return created_; }
  const std::string& Path() const { return path_; }

  // Renames the temporary over its target, unless something other than a regular file stands
  // there (a device, a FIFO, a folder), which is never replaced. False when not renamed.
  bool RenameOverTarget();

private:
  void Release();

  std::string target_, path_;
  bool created_ = false;
  bool renamed_ = false;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Whether something that is not a regular file stands at path: a device, a FIFO, a socket, a
// folder (a symlink counts as what it points to). False when nothing is there.
bool IsNonRegularFile(const std::string& path);

// Whether path is a symlink (on Windows, any reparse point) or anything else that is not a
// regular file: a log is never written through one.
bool IsLinkOrNonRegular(const std::string& path);

// Removes from folder (UTF-8; empty: the current directory) the temporaries of ours that a
// stopped or killed run left: only names of the pattern, only regular files, only this user's
// (POSIX), only those no live run holds. Returns how many were removed.
int RemoveLeftTemporaries(const std::string& folder);

} // namespace emw

#endif
