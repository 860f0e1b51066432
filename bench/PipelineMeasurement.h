// The measurement of one model: staged runs (warm and with cold caches), whole calls with all
// threads and with one, plain read-clean-write runs, plain VTK pipelines, the I/O floor and
// WatermarkCopies runs, each in a forked child; and the sums of its stages the goals compare.
#ifndef EMWATERMARK_BENCH_PIPELINEMEASUREMENT_H
#define EMWATERMARK_BENCH_PIPELINEMEASUREMENT_H

#include "BenchOptions.h"
#include "StagedPipeline.h"

#include <map>
#include <string>
#include <vector>

namespace emwbench
{

struct Measurement
{
  bool ok = false;
  std::string failure;
  std::map<std::string, double> stages;   // the staged run with the smallest total
  std::map<std::string, double> stageMin; // each stage's best over all staged runs
  std::map<std::string, double> coldMin;  // the same with the caches emptied before each stage
  double triangles = 0, points = 0;
  double call = 0;     // fastest whole AddWatermarkToModel32 call, all threads, seconds
  double callPeak = 0; // its peak resident memory, MiB
  double call1 = 0;    // the same with one thread
  double call1Peak = 0;
  double vtkPipeline = 0; // VTK's classes alone (PlainVtkPipeline), fastest
  double vtkPipelinePeak = 0;
  double floor = 0; // reading the input and writing the output's size (IoFloor), fastest
  double floorPeak = 0;
  double inputBytes = 0, outputBytes = 0; // the model file and the call's output file
  double plainPeak = 0;                   // plain read-clean-write
  double plain = 0;
  double startMiB = 0; // resident memory of a child before it starts working
  double copiesTotal = 0;
  double copiesPeak = 0; // the whole WatermarkCopies run
  int copies = 0;
  bool sameBytes = false;          // the staged run wrote what the call wrote
  bool sameBytesOneThread = false; // the call with one thread wrote what it wrote with all
  std::string peakStage;           // the stage of the staged run that raised its peak to the top
  double stagedPeak = 0;
};

Measurement Measure(const Options& options, const BenchSize& size, const BenchFormat& format);

// The thread count of the call's parallel passes in this process (0: one per processor): the
// library's worker threads (SetWorkerThreads: its readers, cleaning, averaged normals and
// writers) and VTK's vtkSMPTools threads.
void UseThreads(unsigned threads);

// The measurements of one format, smallest size first, keyed by the format's extension.
struct SizeResult
{
  const BenchSize* size;
  Measurement m;
};
using ResultsByFormat = std::map<std::string, std::vector<SizeResult>>;

// Reading an OBJ file is our own vtkOBJReader2; every other reader is VTK's.
bool IsOwn(const Stage& stage, const BenchFormat& format);

// Seconds of the library's own stages, and of the VTK steps the pipeline mandates.
double OwnTotal(const Measurement& m, const BenchFormat& format);
double MandatedTotal(const Measurement& m, const BenchFormat& format);

} // namespace emwbench

#endif
