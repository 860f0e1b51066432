// The runs of one model, each a forked child, and the best figures kept from them.
#include "PipelineMeasurement.h"

#include "EMwatermark.h"
#include "IoFloor.h"
#include "MeasuredChild.h"
#include "ModelCache.h"
#include "PlainVtkPipeline.h"
#include "entry/WatermarkCopies.h"
#include "platform/OrderedChunks.h"
#include "platform/TextEncoding.h"

#include <vtkSMPTools.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace emwbench
{

using emw::ModelFormat;

namespace
{

// The staged runs and the whole calls embed this same text, without which their outputs could not
// be compared byte for byte.
const std::string kWatermark = "10110011100011110000111110000011";

// Compares in blocks of 1 MiB, so large models need little memory here. A file that cannot be
// opened counts as different, while two empty files count as the same.
bool SameFileBytes(const std::string& a, const std::string& b)
{
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb)
  {
    return false;
  }
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (true)
  {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // The last block is usually short; read then sets the fail state, but gcount still tells how
    // many bytes arrived. Comparing the counts first keeps memcmp to bytes that both files
    // delivered. Files of 2.5 MiB take two full blocks, a half one, and a last read of 0 that ends
    // the loop.
    if (fa.gcount() != fb.gcount() ||
        std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
    {
      return false;
    }
    if (fa.gcount() == 0)
    {
      return true; // both ended together
    }
  }
}

std::string CopyId(int i)
{
  // Multiplying by an odd constant is a bijection modulo 2^32: every copy gets its own ID.
  const unsigned bits = 0x9E3779B9u * static_cast<unsigned>(i + 1);
  std::string id;
  // Highest bit first, which always gives 32 characters with leading zeros kept.
  for (int k = 31; k >= 0; --k)
  {
    id += ((bits >> k) & 1u) ? '1' : '0';
  }
  return id;
}

double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One AddWatermarkToModel32 call with the given threads, timed as "call".
ChildResult RunCall(const Options& options, const std::string& input, const std::string& output,
                    unsigned threads, const std::string& logPath)
{
  return RunMeasured(
      [&](Report& report)
      {
        // Set inside the child, so the choice ends with that process and neither the parent nor a
        // later run sees it.
        UseThreads(threads);
        // Converted before the clock starts, leaving the exported call alone in the figure.
        const std::u16string in = emw::Utf16FromUtf8(input), mark = emw::Utf16FromUtf8(kWatermark),
                             out = emw::Utf16FromUtf8(output);
        const auto start = std::chrono::steady_clock::now();
        const int code = AddWatermarkToModel32(in.c_str(), mark.c_str(), out.c_str());
        report.Add("call", Seconds(start));
        if (code != EMWATERMARK_OK)
        {
          report.Fail("AddWatermarkToModel32 returned " + std::to_string(code));
        }
      },
      options.work, logPath);
}

// Keeps the smallest time of the runs and the largest peak.
void KeepBest(int run, double seconds, double peak, double& best, double& bestPeak)
{
  // The first run overwrites whatever best held, since a starting 0 would win against any real
  // time. The peak needs no such case because it grows from its starting value.
  best = run == 0 ? seconds : std::min(best, seconds);
  bestPeak = std::max(bestPeak, peak);
}

} // namespace

// Must be called before the work it is meant to govern. It sets the library's workers and VTK's
// loops together; with just one of them set, a one-thread run could still use several processors.
void UseThreads(unsigned threads)
{
  emw::SetWorkerThreads(threads);
  // VTK's own parallel loops (array ranges and the like) follow the same count.
  vtkSMPTools::Initialize(static_cast<int>(threads));
}

// Reading counts as the library's own work for OBJ alone; in the other formats it depends on the
// stage's own flag.
bool IsOwn(const Stage& stage, const BenchFormat& format)
{
  return stage.own || (std::string(stage.name) == "read" && format.format == ModelFormat::Obj);
}

// Sums the own stages of the kept staged run. A stage that reported no figure adds nothing.
double OwnTotal(const Measurement& m, const BenchFormat& format)
{
  double total = 0;
  for (int i = 0; i < kStageCount; ++i)
  {
    const Stage& stage = kStages[i];
    const bool own = IsOwn(stage, format);
    const auto it = m.stages.find(stage.name);
    if (own && it != m.stages.end())
    {
      total += it->second;
    }
  }
  return total;
}

// Taken as the rest after OwnTotal, so the two always add up to the whole staged run: 3.0 s in
// total with 1.2 s own leaves 1.8 s.
double MandatedTotal(const Measurement& m, const BenchFormat& format)
{
  double total = 0;
  for (const auto& entry : m.stages)
  {
    total += entry.second;
  }
  return total - OwnTotal(m, format);
}

// Works in two rounds: first staged runs and whole calls, then the runs they are held against. The
// second needs the output size found in the first. Any failed child ends the work at once with
// failure set, and ok becomes true only at the very end.
Measurement Measure(const Options& options, const BenchSize& size, const BenchFormat& format)
{
  Measurement m;
  const std::string input = ModelPath(options, size, format);
  const std::string tag = format.ext + "-" + size.label;
  const std::string stagedOut = options.work + "/staged." + format.ext;
  const std::string callOut = options.work + "/call." + format.ext;
  const std::string singleOut = options.work + "/call-1-thread." + format.ext;
  const std::string log = options.work + "/" + tag;
  double bestStaged = 0;
  m.inputBytes = static_cast<double>(FileBytes(input));

  // Small models may ask for more staged runs than repeat. With repeat 3 and a minimum of 10 there
  // are 10 staged runs, and the first 3 also time the whole call.
  const int stagedRuns = std::max(options.repeat, size.minStagedRuns);
  for (int run = 0; run < stagedRuns; ++run)
  {
    const bool withCall = run < options.repeat;
    std::cerr << "[bench] " << tag << ": run " << run + 1 << "/" << stagedRuns
              << (withCall ? " (staged, staged with cold caches, whole call)\n"
                           : " (staged, staged with cold caches)\n");
    // Writes to the same path as the warm run below, which then replaces the file, so the
    // comparison with the whole call uses the warm output. The cold times go into coldMin alone.
    const ChildResult cold = RunMeasured(
        [&](Report& report)
        { RunStagedPipeline(input, format.format, kWatermark, stagedOut, true, report); },
        options.work, log + "-staged-cold.log");
    if (!cold.ok)
    {
      m.failure = "cold staged run: " + cold.failure + " (see " + log + "-staged-cold.log)";
      return m;
    }
    for (int i = 0; i < kStageCount; ++i)
    {
      const auto it = cold.figures.find(kStages[i].name);
      if (it != cold.figures.end())
      {
        // emplace inserts the time if the stage is new and otherwise returns the entry already
        // there; the next line then lowers it if this run was faster.
        auto best = m.coldMin.emplace(it->first, it->second).first;
        best->second = std::min(best->second, it->second);
      }
    }
    const ChildResult staged = RunMeasured(
        [&](Report& report)
        { RunStagedPipeline(input, format.format, kWatermark, stagedOut, false, report); },
        options.work, log + "-staged.log");
    if (!staged.ok)
    {
      m.failure = "staged run: " + staged.failure + " (see " + log + "-staged.log)";
      return m;
    }
    double total = 0;
    // Filled by the names in kStages, so the counts and memory marks in the same report stay out
    // of the total.
    std::map<std::string, double> stages;
    for (int i = 0; i < kStageCount; ++i)
    {
      const auto it = staged.figures.find(kStages[i].name);
      if (it != staged.figures.end())
      {
        stages[it->first] = it->second;
        total += it->second;
      }
    }
    for (const auto& stage : stages)
    {
      // The best of each stage by itself, possibly from different runs. With read and clean at 1.0
      // and 2.0 s in one run and 1.2 and 1.7 s in another, stageMin holds 1.0 and 1.7, while
      // m.stages keeps the second run whole, 2.9 s in total.
      auto best = m.stageMin.emplace(stage.first, stage.second).first;
      best->second = std::min(best->second, stage.second);
    }
    if (run == 0 || total < bestStaged)
    {
      bestStaged = total;
      m.stages = stages;
      // Started again so that the peak and its stage belong to the run whose times are kept.
      m.stagedPeak = 0;
      for (const std::string& name : staged.order)
      {
        // Walks the marks in the order reported. A later stage must exceed the peak so far by more
        // than 0.5 MiB to be named: after 800.0, a mark of 800.3 changes nothing and 801.0 takes
        // over.
        if (name.rfind("hwm_", 0) == 0 && staged.figures.at(name) > m.stagedPeak + 0.5)
        {
          m.stagedPeak = staged.figures.at(name);
          // Drops the four characters of the hwm_ prefix, leaving the stage's name.
          m.peakStage = name.substr(4);
        }
      }
    }
    m.triangles = staged.figures.at("triangles");
    m.points = staged.figures.at("points");
    // Without a whole call there is nothing to compare the staged output with, so it is deleted
    // before the next run.
    if (!withCall)
    {
      std::remove(stagedOut.c_str());
      continue;
    }

    const ChildResult call = RunCall(options, input, callOut, 0, log + "-call.log");
    if (!call.ok)
    {
      m.failure = "whole call: " + call.failure;
      return m;
    }
    if (run == 0 || call.figures.at("call") < m.call)
    {
      m.call = call.figures.at("call");
    }
    // The largest peak over the runs is kept, although the time kept beside it is the smallest, so
    // the memory figure shows the worst run.
    m.callPeak = std::max(m.callPeak, call.peakMiB);
    m.startMiB = call.startMiB;
    if (run == 0)
    {
      // Needs both files, so it must stay ahead of the removals below. One comparison per model is
      // enough work for files of this size, and the first run always includes the whole call
      // unless repeat is below 1.
      m.sameBytes = SameFileBytes(stagedOut, callOut);
      // Sets the number of bytes the I/O floor runs write in the second round.
      m.outputBytes = static_cast<double>(FileBytes(callOut));
    }
    std::remove(stagedOut.c_str());

    const ChildResult single = RunCall(options, input, singleOut, 1, log + "-call-1-thread.log");
    if (run == 0)
    {
      // Compared while callOut still exists, and before the failure check below, hence the test of
      // single.ok.
      m.sameBytesOneThread = single.ok && SameFileBytes(singleOut, callOut);
    }
    // Both outputs go before the failure check, so a failed one-thread call leaves no large files
    // behind.
    std::remove(callOut.c_str());
    std::remove(singleOut.c_str());
    if (!single.ok)
    {
      m.failure = "whole call, one thread: " + single.failure;
      return m;
    }
    KeepBest(run, single.figures.at("call"), single.peakMiB, m.call1, m.call1Peak);
  }

  const std::string plainOut = options.work + "/plain." + format.ext;
  const std::string vtkOut = options.work + "/vtk." + format.ext;
  const std::string floorOut = options.work + "/floor." + format.ext;
  const std::string copiesDir = options.work + "/copies";
  std::vector<std::string> ids;
  for (int i = 0; i < options.copies; ++i)
  {
    ids.push_back(CopyId(i));
  }
  for (int run = 0; run < options.repeat; ++run)
  {
    std::cerr << "[bench] " << tag
              << ": plain VTK pipeline, I/O floor, plain read-clean-write and WatermarkCopies of "
              << options.copies << ", run " << run + 1 << "/" << options.repeat << "\n";
    const ChildResult vtk = RunMeasured(
        [&](Report& report) { RunPlainVtkPipeline(input, format.format, vtkOut, report); },
        options.work, log + "-vtk.log");
    // Removed before the result is checked, so an early return does not leave the output in the
    // work folder.
    std::remove(vtkOut.c_str());
    if (!vtk.ok)
    {
      m.failure = "plain VTK pipeline: " + vtk.failure;
      return m;
    }
    m.vtkPipeline = run == 0 ? vtk.figures.at("vtk_pipeline")
                             : std::min(m.vtkPipeline, vtk.figures.at("vtk_pipeline"));
    // The smallest peak of the VTK runs is the one the call's memory is held to.
    m.vtkPipelinePeak = run == 0 ? vtk.peakMiB : std::min(m.vtkPipelinePeak, vtk.peakMiB);

    const auto outputBytes = static_cast<std::uint64_t>(m.outputBytes);
    // Writes as many bytes as the whole call's output had, so the floor and the call move the same
    // amount of data.
    const ChildResult floorRun =
        RunMeasured([&](Report& report) { RunIoFloor(input, outputBytes, floorOut, report); },
                    options.work, log + "-floor.log");
    std::remove(floorOut.c_str());
    if (!floorRun.ok)
    {
      m.failure = "I/O floor: " + floorRun.failure;
      return m;
    }
    KeepBest(run, floorRun.figures.at("floor"), floorRun.peakMiB, m.floor, m.floorPeak);

    const ChildResult plain = RunMeasured(
        [&](Report& report) { RunPlainPipeline(input, format.format, plainOut, report); },
        options.work, log + "-plain.log");
    std::remove(plainOut.c_str());
    if (!plain.ok)
    {
      m.failure = "plain run: " + plain.failure;
      return m;
    }
    // The plain run reports reading with cleaning and writing apart. They are added within one run
    // before the best is chosen, so the sum is a time that really occurred.
    const double plainSeconds = plain.figures.at("read_clean") + plain.figures.at("write");
    if (run == 0 || plainSeconds < m.plain)
    {
      m.plain = plainSeconds;
    }
    // Takes the smallest peak, as for the VTK runs, while the call's own peak is its largest; the
    // comparison thus leans against the library.
    m.plainPeak = run == 0 ? plain.peakMiB : std::min(m.plainPeak, plain.peakMiB);

    const ChildResult copies = RunMeasured(
        [&](Report& report)
        {
          const auto start = std::chrono::steady_clock::now();
          const emw::CopiesResult r = emw::WatermarkCopies(input, ids, copiesDir, nullptr);
          report.Add("copies", Seconds(start));
          if (r.code != EMWATERMARK_OK)
          {
            report.Fail("WatermarkCopies returned " + std::to_string(r.code));
          }
        },
        options.work, log + "-copies.log");
    // The paths are worked out from the input and IDs again, so copies are deleted after each run
    // whether or not the batch succeeded; remove does no harm where a file was not written.
    for (const std::string& id : ids)
    {
      std::remove(emw::CopyOutputPath(input, id, copiesDir).c_str());
    }
    if (!copies.ok)
    {
      m.failure = "copies: " + copies.failure;
      return m;
    }
    // This is the time of the whole batch, not of one copy; m.copies, set below, tells how many it
    // covers.
    if (run == 0 || copies.figures.at("copies") < m.copiesTotal)
    {
      m.copiesTotal = copies.figures.at("copies");
    }
    m.copiesPeak = std::max(m.copiesPeak, copies.peakMiB);
  }
  m.copies = options.copies;
  // Reached only when each child above succeeded, so a result with ok set has its figures from
  // both rounds.
  m.ok = true;
  return m;
}

} // namespace emwbench
