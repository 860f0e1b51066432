/*
 * Opens a file, sends each text to an optional digest and then to the file, and reports on closing
 * whether the output succeeded. The object owns the handle until Finish or the destructor closes
 * it; only Finish reports flush and close errors.
 */
#include "io/OutputFile.h"

#include "io/Sha256Digest.h"
#include "platform/OrderedChunks.h"
#include "platform/StopSignals.h"

#include <vtksys/SystemTools.hxx>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace emw
{
namespace
{

FILE* Open(const std::string& path, bool text)
{
  const FileOpening opening; // a stop at once meanwhile must find the file
#if defined(_WIN32)
  return vtksys::SystemTools::Fopen(path, text ? "w" : "wb");
#else
  (void)text; // one mode for both here
  // Never written through a symlink planted at the name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
  {
    return nullptr;
  }
  FILE* file = fdopen(fd, "w");
  if (file == nullptr)
  {
    // A failed fdopen leaves the descriptor with the caller, so it must be closed here.
    close(fd);
  }
  return file;
#endif
}

} // namespace

bool DigestsAsWritten(bool text)
{
#if defined(_WIN32)
  return !text;
#else
  (void)text;
  return true;
#endif
}

OutputFile::OutputFile(const std::string& path, bool text, Sha256Digest* digest)
    : file_(Open(path, text)), digest_(DigestsAsWritten(text) ? digest : nullptr)
{
}

bool OutputFile::Write(const std::string& text)
{
  // The digest is fed before the write, so it matches the file only if the writes and Finish
  // succeed.
  if (digest_ != nullptr)
  {
    digest_->Add(text.data(), text.size());
  }
  return WriteAll(file_, text);
}

OutputFile::~OutputFile()
{
  if (file_ != nullptr)
  {
    std::fclose(file_);
  }
}

bool OutputFile::Finish()
{
  if (file_ == nullptr)
  {
    return false;
  }
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the handle twice; a second Finish returns false.
  file_ = nullptr;
  return flushed && closed;
}

} // namespace emw
