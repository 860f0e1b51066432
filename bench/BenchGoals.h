// The benchmark's goals, each printed with its figures and PASS or FAIL: (a) the library's own
// steps against the VTK steps the pipeline mandates, (b) every own stage's growth against
// n log n, (c) peak memory against a plain read-clean-write run, (d) vtkOBJReader2's speed
// against tinyobjloader's.
#ifndef EMWATERMARK_BENCH_BENCHGOALS_H
#define EMWATERMARK_BENCH_BENCHGOALS_H

#include "BenchOptions.h"
#include "ObjReaderThroughput.h"
#include "PipelineMeasurement.h"

namespace emwbench
{

// Prints the goals section; false when a measured goal fails. A goal whose sizes or formats
// were not run is printed as not measured. objFileLabel names the size the OBJ readers read.
bool PrintGoals(const ResultsByFormat& byFormat, const ObjReaderFigures& obj,
                const std::string& objFileLabel);

} // namespace emwbench

#endif
