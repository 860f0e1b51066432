// Goal (d): vtkOBJReader2 against tinyobjloader on the same OBJ file, as the OBJ reading
// benchmark (emw_obj_reader_bench) measures it.
#ifndef EMWATERMARK_BENCH_OBJREADERTHROUGHPUT_H
#define EMWATERMARK_BENCH_OBJREADERTHROUGHPUT_H

#include <string>

namespace emwbench
{

struct ObjReaderFigures
{
  bool ok = false;
  std::string failure;
  double megabytes = 0;       // file size, 10^6 bytes
  double ours = 0;            // MB/s, vtkOBJReader2, median of the tool's runs
  double tinyobj = 0;         // MB/s, tinyobjloader, median
  double ratio = 0;           // median ratio of the two
  double bestRatio = 0;       // ratio of the best runs
  bool sameAsLiteral = false; // the tool's check of the reader against fgets + sscanf
};

// Runs the OBJ reading benchmark on path and reads its figures.
ObjReaderFigures MeasureObjReaders(const std::string& path);

} // namespace emwbench

#endif
