// The floor under any run on a model: the input file read into memory and a file of the
// output's size written, with plain buffered I/O and nothing computed.
#ifndef EMWATERMARK_BENCH_IOFLOOR_H
#define EMWATERMARK_BENCH_IOFLOOR_H

#include "MeasuredChild.h"

#include <cstdint>
#include <string>

namespace emwbench
{

// Reads all of inputPath, then writes outputBytes bytes (the input's bytes over and over) to
// outputPath through stdio, reporting "floor" in seconds.
void RunIoFloor(const std::string& inputPath, std::uint64_t outputBytes,
                const std::string& outputPath, Report& report);

// The size of a file, 0 when it cannot be read.
std::uint64_t FileBytes(const std::string& path);

} // namespace emwbench

#endif
