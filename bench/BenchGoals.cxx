// The goals, their limits and their verdicts, from the measurements of every size and format.
#include "BenchGoals.h"

#include "ResultTable.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace emwbench
{
namespace
{

// Turns finished measurements into a list of goals on standard output, most of them with figures,
// a limit and PASS or FAIL. PrintGoals is the way in and calls the goal functions in the order of
// their letters, CallToVtkGoal twice, for (e) and (f). Most of them find their figures by format
// extension and size label, so a renamed label silently turns a goal into "not measured". A goal
// without data returns true and cannot fail the benchmark; FloorDistance prints figures and has no
// verdict at all. The functions share nothing but the constants below and change none of their
// input.
constexpr double kOwnToMandatedLimit = 0.15; // binary PLY of 4 million triangles
constexpr double kPeakRatioLimit = 1.5;      // against a plain read-clean-write run
// A minimum, as kJobsEfficiency is: the measured ratio has to reach it. The other limits here are
// maxima, and a ratio equal to its limit passes in both cases.
constexpr double kObjReaderSpeedup = 3.0;    // vtkOBJReader2 over tinyobjloader
// The whole call against the plain VTK pipeline, 1M and 4M triangles.
constexpr double kCallToVtkLimit = 0.2;    // binary PLY and binary STL input
constexpr double kObjCallToVtkLimit = 0.3; // OBJ
// Holds for all three formats, so OBJ input gets no looser limit of its own on one thread, as it
// does with all threads.
constexpr double kOneThreadCallToVtkLimit = 0.4;
constexpr double kVtkPeakRatioLimit = 1.0;
constexpr double kCopyToCallLimit = 0.1; // binary PLY of 4 million triangles
constexpr double kJobsEfficiency = 0.6;  // K jobs at least 0.6 K times one job's throughput

std::string Verdict(bool pass)
{
  return pass ? "PASS" : "FAIL";
}

// (a) own steps against the mandated VTK steps, binary PLY of 4 million triangles.
bool OwnShareGoal(const ResultsByFormat& byFormat)
{
  // The extension has to name the same format as kFormats[1], which OwnTotal and MandatedTotal are
  // given below.
  const auto it = byFormat.find("ply");
  const SizeResult* big = nullptr;
  if (it != byFormat.end())
  {
    for (const SizeResult& r : it->second)
    {
      if (r.size->label == "4M")
      {
        // The pointer stays valid after the loop because r refers to the element inside byFormat,
        // not to a copy.
        big = &r;
      }
    }
  }
  if (big == nullptr)
  {
    std::cout << "- (a) own / mandated, binary PLY 4M: not measured\n";
    return true;
  }
  // Own 0.6 s against mandated 5 s gives 0.12 and passes; own 0.8 s gives 0.16 and fails.
  const double ratio = OwnTotal(big->m, kFormats[1]) / MandatedTotal(big->m, kFormats[1]);
  std::cout << "- (a) own / mandated, binary PLY 4M: " << Time(OwnTotal(big->m, kFormats[1]))
            << " / " << Time(MandatedTotal(big->m, kFormats[1])) << " = " << Fixed(ratio, "%.3f")
            << " (limit " << kOwnToMandatedLimit << "): " << Verdict(ratio <= kOwnToMandatedLimit)
            << "\n";
  return ratio <= kOwnToMandatedLimit;
}

// (b) growth of every own stage from the smallest to the largest size, against n log n:
// as the pipeline runs (a small model stays in the caches from stage to stage, a large one
// does not), and with the caches emptied before every stage.
bool GrowthGoal(const ResultsByFormat& byFormat)
{
  // One pass of the goal over one kind of figure. The member pointer picks the map of stage times
  // to read, so the same loop serves the pipeline as run and the runs with cold caches. pass
  // starts true and measured false, which lets a check without data count as held while it is
  // still printed as not measured.
  struct Check
  {
    const char* what;
    std::map<std::string, double> Measurement::*figures;
    bool measured = false, pass = true;
    std::string worst;
    double worstShare = 0;
  } checks[] = {{"as run", &Measurement::stageMin, false, true, "", 0.0},
                {"cold caches", &Measurement::coldMin, false, true, "", 0.0}};
  for (Check& check : checks)
  {
    for (const BenchFormat& format : kFormats)
    {
      const auto it = byFormat.find(format.ext);
      // The size test comes first because front() and back() need an element, and two results are
      // needed for a growth. The labels are tested as well: with 1M as the smallest size the ratio
      // would cover another range than the one printed. The results must therefore run from the
      // smallest size to the largest.
      if (it == byFormat.end() || it->second.size() < 2 ||
          it->second.front().size->label != "100k" || it->second.back().size->label != "4M")
      {
        continue;
      }
      const Measurement& small = it->second.front().m;
      const Measurement& big = it->second.back().m;
      // With 100,352 and 3,998,792 triangles the count grows 39.8 times and its logarithm 1.32
      // times, so a stage may take about 52.6 times as long.
      const double limit = NLogN(big.triangles) / NLogN(small.triangles);
      std::cout << "- (b) " << check.what << ", " << format.title
                << ": growth 100k→4M of each own stage (best of its runs), n log n "
                << Fixed(limit, "%.1fx") << ":";
      for (int i = 0; i < kStageCount; ++i)
      {
        const Stage& stage = kStages[i];
        const std::string name = stage.name;
        // The VTK steps are not held to this goal, and a stage that the small run did not record
        // has no time to divide by.
        if (!IsOwn(stage, format) || (small.*check.figures).count(name) == 0)
        {
          continue;
        }
        // Set here and not per format, so a format whose stages were all skipped does not count as
        // measured.
        check.measured = true;
        // at() throws when the large run lacks a stage that the small run has, so both runs must
        // record the same own stages.
        const double growth = (big.*check.figures).at(name) / (small.*check.figures).at(name);
        const bool ok = growth <= limit;
        std::cout << " " << name << " " << Fixed(growth, "%.1fx") << (ok ? "" : " (over)") << ";";
        check.pass = check.pass && ok;
        // Keeps the stage closest to its limit, or furthest over it, across all formats. It
        // compares shares of the limit and not raw growths, because the limit depends on the
        // triangle counts of the format's own runs. A growth of 42.1 against 52.6 is a share of
        // 0.80; a share above 1 means the check has failed.
        if (growth / limit > check.worstShare)
        {
          check.worstShare = growth / limit;
          check.worst = format.ext + " " + name;
        }
      }
      std::cout << "\n";
    }
  }
  // The summaries wait for a second loop, since the verdict and the worst stage are known only
  // after the last format.
  for (const Check& check : checks)
  {
    if (check.measured)
    {
      std::cout << "- (b) " << check.what
                << ", every own stage within n log n: " << Verdict(check.pass)
                << " (largest: " << check.worst << " at " << Fixed(check.worstShare, "%.2f")
                << " of the limit)\n";
    }
    else
    {
      std::cout << "- (b) " << check.what << ", growth 100k→4M: not measured\n";
    }
  }
  return checks[0].pass && checks[1].pass;
}

// (c) peak memory against the plain read-clean-write run, 4 million triangles.
bool PeakMemoryGoal(const ResultsByFormat& byFormat)
{
  bool pass = true;
  bool measured = false;
  for (const BenchFormat& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    // Results are ordered by size, so looking at the last one is enough to know whether 4M was
    // run. A format present in the map must have at least one result, as back() needs one.
    if (it == byFormat.end() || it->second.back().size->label != "4M")
    {
      continue;
    }
    measured = true;
    const Measurement& big = it->second.back().m;
    const double ratio = big.callPeak / big.plainPeak;
    std::cout << "- (c) peak memory, " << format.title << " 4M: " << Fixed(big.callPeak, "%.0f")
              << " MiB / " << Fixed(big.plainPeak, "%.0f") << " MiB = " << Fixed(ratio, "%.2f")
              << " (limit " << kPeakRatioLimit << "): " << Verdict(ratio <= kPeakRatioLimit)
              << "\n";
    // One format over the limit fails the goal, but the loop goes on so that the remaining formats
    // are still printed.
    pass = pass && ratio <= kPeakRatioLimit;
  }
  if (!measured)
  {
    std::cout << "- (c) peak memory at 4M: not measured\n";
  }
  return pass;
}

// (d) vtkOBJReader2 against tinyobjloader on the same file.
bool ObjReaderGoal(const ObjReaderFigures& obj, const std::string& objFileLabel)
{
  // A reader comparison that did not work out is reported with its reason, if there is one, and
  // does not fail the benchmark.
  if (!obj.ok)
  {
    std::cout << "- (d) OBJ readers: not measured"
              << (obj.failure.empty() ? "" : ": " + obj.failure) << "\n";
    return true;
  }
  // Speed alone is not enough: the output must also equal that of the plain fgets and sscanf
  // reading. A reader 3.4 times as fast with different output fails.
  const bool pass = obj.ratio >= kObjReaderSpeedup && obj.sameAsLiteral;
  std::cout << "- (d) OBJ reading, " << objFileLabel << " file (" << Fixed(obj.megabytes, "%.0f")
            << " MB), emw_obj_reader_bench, median of 7 runs: "
            << "vtkOBJReader2 " << Fixed(obj.ours, "%.0f") << " MB/s, tinyobjloader "
            << Fixed(obj.tinyobj, "%.0f") << " MB/s = " << Fixed(obj.ratio, "%.2fx")
            << " (best runs " << Fixed(obj.bestRatio, "%.2fx") << "; output "
            << (obj.sameAsLiteral ? "identical to" : "DIFFERENT from")
            << " fgets + sscanf reading) (at least " << kObjReaderSpeedup << "x): " << Verdict(pass)
            << "\n";
  return pass;
}

// The measurements the whole-call goals hold to: 1M and 4M triangles.
std::vector<const SizeResult*> LargeSizes(const std::vector<SizeResult>& results)
{
  // Holds pointers into results, so the argument has to outlive the returned list and must not be
  // resized meanwhile. The list is empty when neither size was run, and the callers' loops then do
  // nothing.
  std::vector<const SizeResult*> large;
  for (const SizeResult& r : results)
  {
    if (r.size->label == "1M" || r.size->label == "4M")
    {
      large.push_back(&r);
    }
  }
  return large;
}

// (e) and (f): the whole call, all threads or one, against the plain VTK pipeline.
bool CallToVtkGoal(const ResultsByFormat& byFormat, bool oneThread)
{
  const char* goal = oneThread ? "(f)" : "(e)";
  bool pass = true, measured = false;
  for (const BenchFormat& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    if (it == byFormat.end())
    {
      continue;
    }
    // The thread count is decided before the format: on one thread the OBJ limit is never looked
    // at. With all threads an OBJ call at 0.25 of the VTK time passes, while PLY or STL at 0.25
    // fails.
    const double limit = oneThread                                ? kOneThreadCallToVtkLimit
                         : format.format == emw::ModelFormat::Obj ? kObjCallToVtkLimit
                                                                  : kCallToVtkLimit;
    for (const SizeResult* r : LargeSizes(it->second))
    {
      // Set per result and not per format, because a format that was run at 100k alone has nothing
      // to compare here.
      measured = true;
      // Both goals divide by the same vtkPipeline time; just the library's side changes with the
      // thread count.
      const double call = oneThread ? r->m.call1 : r->m.call;
      const double ratio = call / r->m.vtkPipeline;
      std::cout << "- " << goal << " whole call" << (oneThread ? ", 1 thread," : ", all threads,")
                << " / plain VTK pipeline, " << format.title << " " << r->size->label << ": "
                << Time(call) << " / " << Time(r->m.vtkPipeline) << " = " << Fixed(ratio, "%.3f")
                << " (limit " << limit << "): " << Verdict(ratio <= limit) << "\n";
      pass = pass && ratio <= limit;
    }
  }
  if (!measured)
  {
    std::cout << "- " << goal << " whole call" << (oneThread ? ", 1 thread," : "")
              << " / plain VTK pipeline at 1M and 4M: not measured\n";
  }
  return pass;
}

// (g) the distance to the floor: figures, no limit.
void FloorDistance(const ResultsByFormat& byFormat)
{
  bool measured = false;
  for (const BenchFormat& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    if (it == byFormat.end())
    {
      continue;
    }
    // Shows how many times longer the call takes than reading the input and writing an output of
    // the same size with nothing computed. A call of 1.5 s over a floor of 0.5 s is printed as
    // 3.0.
    for (const SizeResult* r : LargeSizes(it->second))
    {
      measured = true;
      std::cout << "- (g) whole call / floor, " << format.title << " " << r->size->label << ": "
                << Time(r->m.call) << " / " << Time(r->m.floor) << " = "
                << Fixed(r->m.call / r->m.floor, "%.1f")
                << " (1 thread: " << Fixed(r->m.call1 / r->m.floor, "%.1f") << "; the floor reads "
                << Fixed(r->m.inputBytes / 1e6, "%.0f") << " MB and writes "
                << Fixed(r->m.outputBytes / 1e6, "%.0f") << " MB; no limit)\n";
    }
  }
  if (!measured)
  {
    std::cout << "- (g) whole call / floor at 1M and 4M: not measured\n";
  }
}

// (h) the whole call's peak memory against the plain VTK pipeline's.
bool VtkPeakGoal(const ResultsByFormat& byFormat)
{
  bool pass = true, measured = false;
  for (const BenchFormat& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    if (it == byFormat.end())
    {
      continue;
    }
    for (const SizeResult* r : LargeSizes(it->second))
    {
      measured = true;
      // A limit of 1.0 means that the call may use as much memory as the VTK pipeline but no more:
      // 900 MiB against 1000 MiB is 0.900 and passes.
      const double ratio = r->m.callPeak / r->m.vtkPipelinePeak;
      std::cout << "- (h) peak memory, whole call / plain VTK pipeline, " << format.title << " "
                << r->size->label << ": " << Fixed(r->m.callPeak, "%.0f") << " MiB / "
                << Fixed(r->m.vtkPipelinePeak, "%.0f") << " MiB = " << Fixed(ratio, "%.3f")
                << " (limit " << kVtkPeakRatioLimit << "): " << Verdict(ratio <= kVtkPeakRatioLimit)
                << "\n";
      pass = pass && ratio <= kVtkPeakRatioLimit;
    }
  }
  if (!measured)
  {
    std::cout << "- (h) peak memory against the plain VTK pipeline at 1M and 4M: not measured\n";
  }
  return pass;
}

// (i) a copy of WatermarkCopies against a single call, binary PLY of 4 million triangles.
bool CopyGoal(const ResultsByFormat& byFormat)
{
  const auto it = byFormat.find("ply");
  // The last result is the largest size run, so the goal is skipped unless the PLY runs went up to
  // 4M.
  if (it == byFormat.end() || it->second.back().size->label != "4M")
  {
    std::cout << "- (i) per copy / single call, binary PLY 4M: not measured\n";
    return true;
  }
  const Measurement& m = it->second.back().m;
  // The total is spread over the copies, so the work they share counts in part for each. Four
  // copies in 1.2 s are 0.3 s per copy; against a single call of 4 s that is 0.075, within the
  // limit of 0.1.
  const double perCopy = m.copiesTotal / m.copies;
  const double ratio = perCopy / m.call;
  std::cout << "- (i) per copy (WatermarkCopies of " << m.copies
            << ") / single call, binary PLY 4M: " << Time(perCopy) << " / " << Time(m.call) << " = "
            << Fixed(ratio, "%.2f") << " (limit " << kCopyToCallLimit
            << "): " << Verdict(ratio <= kCopyToCallLimit) << "\n";
  return ratio <= kCopyToCallLimit;
}

// (j) `embed --ids --jobs K` against one job.
bool JobsGoal(const EmbedJobsFigures& jobs)
{
  // The reason comes from MeasureEmbedJobs, which fills why whenever it leaves measured false.
  if (!jobs.measured)
  {
    std::cout << "- (j) embed --ids --jobs K throughput against one job: not measured (" << jobs.why
              << ")\n";
    return true;
  }
  bool pass = true;
  // The first run is the baseline for all the others, so it has to be the run with one job.
  // measured must not be true with an empty list of runs.
  const JobsRun& one = jobs.runs.front();
  std::cout << "- (j) embed --ids (" << jobs.ids << " IDs) --jobs K, " << jobs.modelLabel
            << ", throughput against one job (" << Time(one.seconds) << "), at least "
            << kJobsEfficiency << " K:";
  for (const JobsRun& run : jobs.runs)
  {
    // The baseline would be compared with itself, a speedup of 1 that says nothing.
    if (run.jobs == 1)
    {
      continue;
    }
    // The number of IDs is the same in all runs, so the ratio of the times is the ratio of the
    // throughputs. With K = 4 the limit is 2.4: going from 10 s to 4 s is 2.5 times and passes, 10
    // s to 5 s is 2 times and fails.
    const double speedup = one.seconds / run.seconds;
    const bool ok = speedup >= kJobsEfficiency * run.jobs;
    std::cout << " K = " << run.jobs << ": " << Time(run.seconds) << ", " << Fixed(speedup, "%.2f")
              << "x (limit " << Fixed(kJobsEfficiency * run.jobs, "%.1f") << "x) " << Verdict(ok)
              << ";";
    pass = pass && ok;
  }
  std::cout << " " << Verdict(pass) << "\n";
  return pass;
}
} // namespace

// The verdicts are stored first and joined at the end. Calling the goals inside the && chain would
// stop at the first false and leave the later goals unprinted. A new goal needs both its own call
// and its place in the final expression, or its failure would not reach the caller.
bool PrintGoals(const ResultsByFormat& byFormat, const ObjReaderFigures& obj,
                const std::string& objFileLabel, const EmbedJobsFigures& jobs)
{
  std::cout << "\n### Goals\n\n";
  // Every goal is printed, also after one has failed.
  const bool own = OwnShareGoal(byFormat);
  const bool growth = GrowthGoal(byFormat);
  const bool peak = PeakMemoryGoal(byFormat);
  const bool objReading = ObjReaderGoal(obj, objFileLabel);
  const bool callToVtk = CallToVtkGoal(byFormat, false);
  const bool oneThreadToVtk = CallToVtkGoal(byFormat, true);
  FloorDistance(byFormat);
  const bool vtkPeak = VtkPeakGoal(byFormat);
  const bool copy = CopyGoal(byFormat);
  const bool jobsGoal = JobsGoal(jobs);
  return own && growth && peak && objReading && callToVtk && oneThreadToVtk && vtkPeak && copy &&
         jobsGoal;
}

} // namespace emwbench
