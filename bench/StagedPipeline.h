// The run of one AddWatermarkToModel32 call, step by step through the same library functions,
// with a stopwatch around every step.
#ifndef EMWATERMARK_BENCH_STAGEDPIPELINE_H
#define EMWATERMARK_BENCH_STAGEDPIPELINE_H

#include "MeasuredChild.h"
#include "io/ModelWriting.h"
#include "io/ModelReading.h"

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

// Reads, cleans, watermarks, recomputes normals and writes outputPath, reporting each step's
// seconds under its stage name, and "points" (after cleaning) and "triangles" (after reading).
// With coldCaches, the caches are emptied (untimed) before every step.
void RunStagedPipeline(const std::string& inputPath, emw::ModelFormat format,
                       const std::string& watermark, const std::string& outputPath, bool coldCaches,
                       Report& report);

// The plain run the memory goal compares with: the same reader, filters and writer, nothing
// else (ReadCleanModel, WriteModel).
void RunPlainPipeline(const std::string& inputPath, emw::ModelFormat format,
                      const std::string& outputPath, Report& report);

} // namespace emwbench

#endif
