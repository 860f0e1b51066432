/*
 * Owns a C stream until Finish or the destructor closes it; only Finish reports whether flushing
 * and closing succeeded.
 */
#include "io/fast/OutputFile.h"

#include <vtksys/SystemTools.hxx>

namespace emw
{

OutputFile::OutputFile(const std::string& path, bool text)
    : file_(vtksys::SystemTools::Fopen(path, text ? "w" : "wb"))
{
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
  // Keeps the destructor from closing the stream a second time.
  file_ = nullptr;
  return flushed && closed;
}

} // namespace emw
