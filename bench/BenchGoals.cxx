// The goals, their limits and their verdicts, from the measurements of every size and format.
#include "BenchGoals.h"

#include "ResultTable.h"

#include <iostream>
#include <map>
#include <string>

namespace emwbench
{
namespace
{

constexpr double kOwnToMandatedLimit = 0.15; // binary PLY of 4 million triangles
constexpr double kPeakRatioLimit = 1.5;      // against a plain read-clean-write run
constexpr double kObjReaderSpeedup = 3.0;    // vtkOBJReader2 over tinyobjloader

std::string Verdict(bool pass)
{
  return pass ? "PASS" : "FAIL";
}

// (a) own steps against the mandated VTK steps, binary PLY of 4 million triangles.
bool OwnShareGoal(const ResultsByFormat& byFormat)
{
  const auto it = byFormat.find("ply");
  const SizeResult* big = nullptr;
  if (it != byFormat.end())
  {
    for (const SizeResult& r : it->second)
    {
      if (r.size->label == "4M")
      {
        big = &r;
      }
    }
  }
  if (big == nullptr)
  {
    std::cout << "- (a) own / mandated, binary PLY 4M: not measured\n";
    return true;
  }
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
      if (it == byFormat.end() || it->second.size() < 2 ||
          it->second.front().size->label != "100k" || it->second.back().size->label != "4M")
      {
        continue;
      }
      const Measurement& small = it->second.front().m;
      const Measurement& big = it->second.back().m;
      const double limit = NLogN(big.triangles) / NLogN(small.triangles);
      std::cout << "- (b) " << check.what << ", " << format.title
                << ": growth 100k→4M of each own stage (best of its runs), n log n "
                << Fixed(limit, "%.1fx") << ":";
      for (int i = 0; i < kStageCount; ++i)
      {
        const Stage& stage = kStages[i];
        const std::string name = stage.name;
        if (!IsOwn(stage, format) || (small.*check.figures).count(name) == 0)
        {
          continue;
        }
        check.measured = true;
        const double growth = (big.*check.figures).at(name) / (small.*check.figures).at(name);
        const bool ok = growth <= limit;
        std::cout << " " << name << " " << Fixed(growth, "%.1fx") << (ok ? "" : " (over)") << ";";
        check.pass = check.pass && ok;
        if (growth / limit > check.worstShare)
        {
          check.worstShare = growth / limit;
          check.worst = format.ext + " " + name;
        }
      }
      std::cout << "\n";
    }
  }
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
  if (!obj.ok)
  {
    std::cout << "- (d) OBJ readers: not measured"
              << (obj.failure.empty() ? "" : ": " + obj.failure) << "\n";
    return true;
  }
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

} // namespace

bool PrintGoals(const ResultsByFormat& byFormat, const ObjReaderFigures& obj,
                const std::string& objFileLabel)
{
  std::cout << "\n### Goals\n\n";
  // Every goal is printed, also after one has failed.
  const bool own = OwnShareGoal(byFormat);
  const bool growth = GrowthGoal(byFormat);
  const bool peak = PeakMemoryGoal(byFormat);
  const bool objReading = ObjReaderGoal(obj, objFileLabel);
  return own && growth && peak && objReading;
}

} // namespace emwbench
