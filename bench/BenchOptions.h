// What the pipeline benchmark runs: the sizes and formats it knows, and the command line that
// picks among them (folders, sizes, formats, repeats, copies).
#ifndef EMWATERMARK_BENCH_BENCHOPTIONS_H
#define EMWATERMARK_BENCH_BENCHOPTIONS_H

#include "io/ModelFormat.h"

#include <string>
#include <vector>

#ifndef EMW_BENCH_DEFAULT_CACHE
#define EMW_BENCH_DEFAULT_CACHE "bench-models"
#endif

namespace emwbench
{

struct BenchSize
{
  std::string label;
  int side; // the terrain scan is side x side samples: 2 (side - 1)^2 triangles
  // Staged runs at least: a stage of a small model takes a millisecond or two, so its best
  // time needs more runs to settle.
  int minStagedRuns;
};

extern const BenchSize kSizes[3]; // 100k, 1M, 4M

struct BenchFormat
{
  emw::ModelFormat format;
  std::string ext, title, reader, writer;
};

extern const BenchFormat kFormats[3]; // STL, PLY, OBJ

struct Options
{
  std::string cache = EMW_BENCH_DEFAULT_CACHE;
  std::string work;
  std::vector<std::string> sizes = {"100k", "1M", "4M"};
  std::vector<std::string> formats = {"stl", "ply", "obj"};
  int repeat = 3;
  int copies = 4;
};

// Fills options from argv; false on an unknown option or a missing value.
bool ParseOptions(int argc, char** argv, Options& options);

extern const char* const kUsage;

bool Contains(const std::vector<std::string>& list, const std::string& item);

} // namespace emwbench

#endif
