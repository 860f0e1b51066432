// The run of one AddWatermarkToModel32 call, step by step through the same library functions,
// with a stopwatch around every step.
#ifndef EMWATERMARK_BENCH_STAGEDPIPELINE_H
#define EMWATERMARK_BENCH_STAGEDPIPELINE_H

#include "MeasuredChild.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <string>

namespace emwbench
{

// Stage names reported, in pipeline order. "read" is VTK's reader for STL and PLY and our
// vtkOBJReader2 for OBJ; "group" and "embed" add up the runs around every marked vertex.
struct Stage
{
  const char* name;
  const char* label;
  bool own; // the library's own code rather than a VTK step the pipeline mandates
};
extern const Stage kStages[];
extern const int kStageCount;

// Reads, cleans, watermarks, recomputes normals (the filter's pass, then ours) and writes
// outputPath with VTK's writer, reporting each step's seconds under its stage name, and
// "points" (after cleaning) and "triangles" (after reading). With coldCaches, the caches are
// emptied (untimed) before every step. Sends this process's writes to VTK's writers.
void RunStagedPipeline(const std::string& inputPath, emw::ModelFormat format,
                       const std::string& watermark, const std::string& outputPath, bool coldCaches,
                       Report& report);

// The plain read-clean-write run: the call's reader, filters and writer, nothing else
// (ReadCleanModel, WriteModel).
void RunPlainPipeline(const std::string& inputPath, emw::ModelFormat format,
                      const std::string& outputPath, Report& report);

} // namespace emwbench

#endif
