// Goal (d): vtkOBJReader2 against tinyobjloader on the same OBJ file, each in its own process.
#ifndef EMWATERMARK_BENCH_OBJREADERTHROUGHPUT_H
#define EMWATERMARK_BENCH_OBJREADERTHROUGHPUT_H

#include <string>

namespace emwbench
{

struct ObjReaderFigures
{
  bool ok = false;
  std::string failure;
  double megabytes = 0; // file size, 10^6 bytes
  double ours = 0;      // MB/s, vtkOBJReader2 (best of the runs)
  double tinyobj = 0;   // MB/s, tinyobjloader
};

ObjReaderFigures MeasureObjReaders(const std::string& path, const std::string& workDir, int repeat);

} // namespace emwbench

#endif
