#include "io/OutputFile.h"

#include "io/Sha256Digest.h"
#include "platform/OrderedChunks.h"
#include "platform/StopSignals.h"

#include <vtksys/SystemTools.hxx>

namespace emw
{
namespace
{

FILE* Open(const std::string& path, bool text)
{
  const FileOpening opening; // a stop at once meanwhile must find the file
  return vtksys::SystemTools::Fopen(path, text ? "w" : "wb");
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
  file_ = nullptr;
  return flushed && closed;
}

} // namespace emw
