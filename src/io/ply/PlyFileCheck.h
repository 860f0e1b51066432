// The check of a PLY file before VTK's PLY reader reads it: that reader crashes, loops or
// allocates without bound on files that lie about their contents.
#ifndef EMWATERMARK_PLYFILECHECK_H
#define EMWATERMARK_PLYFILECHECK_H

#include <string>

namespace emw
{

struct PlyFileCheck
{
  enum class Status
  {
    Readable,   // VTK's reader reads the whole file within its bounds
    CannotOpen, // the file could not be opened; nothing was checked
    Malformed   // problem says what is wrong and where
  };
  Status status = Status::Malformed;
  std::string problem; // in the run's own language, with the line or byte offset
};

// Reads the file once, as VTK's PLY reader would, and checks everything that reader takes on
// trust: the header's syntax, format and property types, the shape of the properties it
// stores, that the data holds every declared record (binary: the exact bytes, list lengths
// included; ASCII: one line per record with enough numbers), and that every face's length
// fits the reader and every vertex index names a vertex read before it. Memory use is
// bounded by the header, whatever the counts say; the time is one pass over the file.
// bytesRead, when given, receives the bytes the check read: for a readable file, all that VTK's
// reader reads of it, so that the reader can be handed exactly what was checked.
PlyFileCheck CheckPlyFile(const std::string& path, std::string* bytesRead = nullptr);

} // namespace emw

#endif
