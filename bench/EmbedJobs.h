// The throughput of `emwatermark embed MODEL --ids FILE --out-dir DIR --jobs K` against one
// job, measured when the command has --jobs.
#ifndef EMWATERMARK_BENCH_EMBEDJOBS_H
#define EMWATERMARK_BENCH_EMBEDJOBS_H

#include <string>
#include <vector>

namespace emwbench
{

struct JobsRun
{
  int jobs = 0;
  double seconds = 0; // best of the runs
};

struct EmbedJobsFigures
{
  bool measured = false;
  std::string why; // why not measured, or what failed
  std::string modelLabel;
  int ids = 0;
  std::vector<JobsRun> runs; // jobs 1 first
};

// Runs the command on modelPath with `ids` IDs for each of jobCounts (best of repeat), in
// workDir; not measured when the command has no --jobs or cliPath is empty.
EmbedJobsFigures MeasureEmbedJobs(const std::string& cliPath, const std::string& modelPath,
                                  const std::string& modelLabel, const std::string& workDir,
                                  int ids, const std::vector<int>& jobCounts, int repeat);

} // namespace emwbench

#endif
