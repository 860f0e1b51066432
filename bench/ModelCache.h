// The benchmark's models: terrain scans generated once per size, in all three formats, and
// kept in the cache folder (build/bench-models) for later runs.
#ifndef EMWATERMARK_BENCH_MODELCACHE_H
#define EMWATERMARK_BENCH_MODELCACHE_H

#include "BenchOptions.h"

#include <string>

namespace emwbench
{

std::string ModelPath(const Options& options, const BenchSize& size, const BenchFormat& format);

// Generates the three files of one size unless the cache has them all; false when it fails.
bool EnsureModels(const Options& options, const BenchSize& size);

} // namespace emwbench

#endif
