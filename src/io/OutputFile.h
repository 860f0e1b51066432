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

class Sha256Digest;

// Whether the bytes handed to a file opened in that mode are the file's bytes, so that a digest
// of them is the file's: not in text mode on Windows, which writes each line end as two bytes.
bool DigestsAsWritten(bool text);

// Opens path for writing (text mode as VTK's text writers open it, else binary) and closes it
// when Finish is not called. Finish flushes and closes, and tells whether every byte made it.
// Every byte written goes to digest as well, when one is given and DigestsAsWritten(text).
class OutputFile
{
public:
  OutputFile(const std::string& path, bool text, Sha256Digest* digest = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Get() const { return file_; }
  // Writes all of text; false on a short write.
  bool Write(const std::string& text);
  bool Finish();

private:
  std::FILE* file_ = nullptr;
  Sha256Digest* digest_ = nullptr;
};

// For WriteChunksInOrder.
inline bool WriteText(OutputFile& file, const std::string& text)
{
  return file.Write(text);
}

} // namespace emw

#endif
