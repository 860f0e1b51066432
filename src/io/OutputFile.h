// A file written by one of our own writers, and what such a write came to.
#ifndef EMWATERMARK_OUTPUTFILE_H
#define EMWATERMARK_OUTPUTFILE_H

#include <cstdio>
#include <string>

namespace emw
{

enum class FastWrite
{
  NotCovered, // the mesh holds something only VTK's writer writes exactly: nothing was written
  Written,    // the whole file is written and closed
  Failed      // opening, writing or closing failed; a partial file may be left at the path
};

// Opens path for writing (text mode as VTK's text writers open it, else binary) and closes it
// when Finish is not called. Finish flushes and closes, and tells whether every byte made it.
class OutputFile
{
public:
  OutputFile(const std::string& path, bool text);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Get() const { return file_; }
  bool Finish();

private:
  std::FILE* file_ = nullptr;
};

} // namespace emw

#endif
