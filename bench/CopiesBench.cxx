// The batch benchmark: what a copy costs against copying its bytes, what a single call costs
// against reading its input and writing its output's bytes, and how copies side by side scale
// with --jobs. Every figure is the best of --repeat runs, every goal a ratio of figures taken in
// this one run, printed with PASS or FAIL (exit status 1 if any fails). No test times anything.
//
//   emw_copies_bench [--sizes 1M,4M] [--formats ply,stl] [--repeat 3] [--copies 4] [--ids 16]
//                    [--cli PATH] [--cache DIR] [--work DIR]
//
// Run it under `taskset -c ...` to give it a few processors: the thread counts and the --jobs
// rows follow the processors the process may use.
#include "BenchOptions.h"
#include "IoFloor.h"
#include "MeasuredChild.h"
#include "ModelCache.h"

#include "EMwatermark.h"
#include "entry/WatermarkRun.h"
#include "platform/TextEncoding.h"
#include "platform/WorkerThreads.h"
#if __has_include("platform/ProcessorCount.h")
#include "platform/ProcessorCount.h"
// Set when the processor count header is found. It switches both the processor count and the
// reading of started worker threads; left undefined, the #if tests below take it as 0 and use the
// fallbacks.
#define EMW_BENCH_COUNTS_THREADS 1
#endif

#include <vtksys/Directory.hxx>
#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using emwbench::BenchFormat;
using emwbench::BenchSize;

// sizes, formats, repeat and copies here are the ones this program obeys; the fields of the same
// names inside paths keep their defaults, since Parse writes only the cache, work folder and
// command there.
struct Settings
{
  emwbench::Options paths; // cache, work folder and the command
  std::vector<std::string> sizes = {"1M", "4M"};
  std::vector<std::string> formats = {"ply", "stl"};
  int repeat = 3;
  int copies = 4; // copies beyond the first, whose time per copy is measured
  int jobsIds = 16;
};

// Wraps text in single quotes for the shell, so spaces and dollar signs in a path stay literal. A
// quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
  std::string quoted = "'";
  for (char c : text)
  {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Writes the product's 32 bits highest first as '0' and '1'. For i = 0 the bits are 0x2545F491, so
// the text starts 00100101. The same i gives the same ID in any run, which keeps the batches
// comparable.
std::string IdText(int i)
{
  const unsigned bits = 0x2545F491u * static_cast<unsigned>(i + 1); // odd: all differ
  std::string id;
  for (int k = 31; k >= 0; --k)
  {
    id += ((bits >> k) & 1u) ? '1' : '0';
  }
  return id;
}

// Splits at commas. An empty string gives an empty list, a trailing comma adds nothing, but a
// doubled comma, as in 1M,,4M, gives an empty item that matches no size or format.
std::vector<std::string> Split(const std::string& list)
{
  std::vector<std::string> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
  {
    items.push_back(item);
  }
  return items;
}

// Each option takes one value, so arguments are read in pairs and a last option without a value is
// refused before its name is looked at. Counts go through atoi, which gives 0 for text that is no
// number; the lower limits then raise that to 1, or to 2 for --ids.
bool Parse(int argc, char** argv, Settings& s)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
    {
      return false;
    }
    const std::string value = argv[++i];
    if (arg == "--sizes")
      s.sizes = Split(value);
    else if (arg == "--formats")
      s.formats = Split(value);
    else if (arg == "--repeat")
      s.repeat = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--copies")
      s.copies = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--ids")
      s.jobsIds = std::max(2, std::atoi(value.c_str()));
    else if (arg == "--cli")
      s.paths.cli = value;
    else if (arg == "--cache")
      s.paths.cache = value;
    else if (arg == "--work")
      s.paths.work = value;
    else
      return false;
  }
  return true;
}

// Seconds of a shell command, timed from outside; negative when it fails.
double TimeCommand(const std::string& command)
{
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time covers the shell and the program's start as well as its work. A status other than 0,
  // including the -1 of a shell that could not be started, becomes a negative time, which Best
  // takes as failure.
  return status == 0 ? seconds : -1.0;
}

// Returns the smallest of the times: 0.42, 0.40 and 0.41 give 0.40. One failed run ends the series
// with -1, so a best time stands for a series in which no run failed.
double Best(int repeat, const std::function<double()>& run)
{
  double best = -1.0;
  for (int r = 0; r < repeat; ++r)
  {
    const double t = run();
    if (t < 0)
    {
      return -1.0;
    }
    // The negative start value means no time yet, so the first run is taken as it is.
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

// Turns each char into one UTF-16 unit without decoding, which is right for ASCII text alone.
std::u16string U16(const std::string& ascii)
{
  return std::u16string(ascii.begin(), ascii.end());
}

// Figures of one model in one format. Times are in seconds, and -1 in floor, perCopy or cp marks a
// measurement that failed; the goals then get a negative ratio.
struct Row
{
  std::string label;
  double outMiB = 0;
  double single = 0, floor = 0, perCopy = 0, cp = 0;
  double threads = 0; // worker threads one single call started
};

// Raised by Goal and read at the end of main for the closing line and the exit status.
int failures = 0;

// Prints one goal and counts it if it fails. The limit itself still passes: 3.0 meets at most 3.0.
// A negative ratio fails in both directions, so callers pass -1 for a figure they could not take.
void Goal(const std::string& what, double ratio, double limit, bool atMost)
{
  const bool pass = ratio >= 0 && (atMost ? ratio <= limit : ratio >= limit);
  failures += pass ? 0 : 1;
  std::cout << "  " << std::left << std::setw(58) << what << std::right << std::fixed
            << std::setprecision(2) << std::setw(8) << ratio << (atMost ? "  <= " : "  >= ")
            << std::setw(5) << limit << "  " << (pass ? "PASS" : "FAIL") << "\n";
}

// Gives the command the same STL output form that the single call asks for through WriteOptions;
// otherwise the two would write files of different sizes and their times could not be compared.
std::string StlBinaryFlag(const BenchFormat& format)
{
  return format.format == emw::ModelFormat::Stl ? " --stl-binary" : "";
}

} // namespace

int main(int argc, char** argv)
{
  Settings s;
  if (!Parse(argc, argv, s))
  {
    std::cerr << "usage: emw_copies_bench [--sizes 1M,4M] [--formats ply,stl] [--repeat N] "
                 "[--copies N] [--ids N] [--cli PATH] [--cache DIR] [--work DIR]\n";
    return 2;
  }
  if (s.paths.work.empty())
  {
    s.paths.work = s.paths.cache + "/copies-work";
  }
  vtksys::SystemTools::MakeDirectory(s.paths.work);
  // Made absolute because the measured children and the shell commands run with this folder as
  // their working directory, where a relative path would point elsewhere.
  const std::string work = vtksys::SystemTools::CollapseFullPath(s.paths.work);
#if EMW_BENCH_COUNTS_THREADS
  const unsigned processors = emw::AvailableProcessors();
#else
  // hardware_concurrency may return 0 when the count is unknown, and the --jobs rows need at least
  // one processor.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
#endif
  std::cout << "EMwatermark copies benchmark: " << processors
            << " processors for this process (affinity and CPU quota), "
            << std::thread::hardware_concurrency() << " on the machine; best of " << s.repeat
            << " runs\n\n";

  std::vector<Row> rows;
  std::string jobsModel;
  std::string jobsFlag;
  for (const BenchSize& size : emwbench::kSizes)
  {
    // The size is tested first, so models of a size that was not asked for are never generated.
    if (!emwbench::Contains(s.sizes, size.label) || !emwbench::EnsureModels(s.paths, size))
    {
      continue;
    }
    for (const BenchFormat& format : emwbench::kFormats)
    {
      if (!emwbench::Contains(s.formats, format.ext))
      {
        continue;
      }
      const std::string model = emwbench::ModelPath(s.paths, size, format);
      Row row;
      row.label = size.label + " " + format.ext +
                  (format.format == emw::ModelFormat::Stl ? " (binary out)" : "");
      const std::string single = work + "/single." + format.ext;
      // The single call, in a child of its own.
      double bestSingle = -1;
      for (int r = 0; r < s.repeat; ++r)
      {
        // A fresh process for each run keeps memory and threads left by one run out of the next,
        // and keeps the thread count to this call.
        const emwbench::ChildResult child = emwbench::RunMeasured(
            [&](emwbench::Report& report)
            {
              emw::WriteOptions options;
              options.stlBinary = format.format == emw::ModelFormat::Stl;
              // The texts are converted before the clock starts, so the figure holds the call
              // alone. The named strings must also outlive the call, which gets pointers into
              // them.
              const std::u16string in = U16(model), id = U16(IdText(0)), out = U16(single);
#if EMW_BENCH_COUNTS_THREADS
              // The counter is read on both sides of the call, and the difference is the number of
              // threads the call itself started.
              const uint64_t before = emw::WorkerThreadsStarted();
#endif
              const auto start = std::chrono::steady_clock::now();
              const int code = emw::AddWatermarkWithOptions(
                  emw::AsEMchar16(in), emw::AsEMchar16(id), emw::AsEMchar16(out), options);
              report.Add(
                  "single",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
#if EMW_BENCH_COUNTS_THREADS
              report.Add("threads", static_cast<double>(emw::WorkerThreadsStarted() - before));
#else
              report.Add("threads", -1); // not counted by this build
#endif
              // Checked after the figures are added, so the check costs no measured time. A
              // failure makes child.ok false, and the program stops with status 1.
              if (code != EMWATERMARK_OK)
              {
                report.Fail("the call returned " + std::to_string(code));
              }
            },
            work, work + "/single.log");
        if (!child.ok)
        {
          std::cerr << "[bench] single call on " << model << " failed: " << child.failure << "\n";
          return 1;
        }
        const double t = child.figures.at("single");
        bestSingle = bestSingle < 0 ? t : std::min(bestSingle, t);
        // Taken from the last run, unlike the time, which is the best of the runs.
        row.threads = child.figures.at("threads");
      }
      row.single = bestSingle;
      // Read after the runs, while the last output is still in place. This size also sets how many
      // bytes the floor runs below write.
      const std::uint64_t outBytes = emwbench::FileBytes(single);
      row.outMiB = static_cast<double>(outBytes) / (1 << 20);
      double bestFloor = -1;
      for (int r = 0; r < s.repeat; ++r)
      {
        const emwbench::ChildResult child = emwbench::RunMeasured(
            [&](emwbench::Report& report)
            { emwbench::RunIoFloor(model, outBytes, work + "/floor.bin", report); },
            work, work + "/floor.log");
        // A failed floor run is passed over. If none succeeds, the floor stays -1 and the goal
        // that divides by it fails.
        if (child.ok)
        {
          const double t = child.figures.at("floor");
          bestFloor = bestFloor < 0 ? t : std::min(bestFloor, t);
        }
      }
      row.floor = bestFloor;
      vtksys::SystemTools::RemoveFile(work + "/floor.bin");

      // Per copy: a batch of 1 + copies IDs against a batch of one, through the command.
      const auto batch = [&](int ids)
      {
        const std::string list = work + "/ids-" + std::to_string(ids) + ".txt";
        {
          // The inner block closes the stream, so the whole list is on disk before the command
          // opens it.
          std::ofstream out(list);
          for (int i = 0; i < ids; ++i)
          {
            out << IdText(i) << "\n";
          }
        }
        return Best(s.repeat,
                    [&]
                    {
                      // Removed before the clock starts, so deleting old copies is not timed and
                      // each run writes into a new folder. The last run's copies stay behind for
                      // the cp figure.
                      vtksys::SystemTools::RemoveADirectory(work + "/out");
                      // The cd makes the relative out folder and the log land in the work folder.
                      // One job keeps copies from running side by side, so the difference between
                      // two batches is the cost of copies made in turn.
                      return TimeCommand("cd " + Quoted(work) + " && " + Quoted(s.paths.cli) +
                                         " embed " + Quoted(model) + " --ids " + Quoted(list) +
                                         " --out-dir out --jobs 1" + StlBinaryFlag(format) +
                                         " > batch.log 2>&1");
                    });
      };
      const double one = batch(1);
      // Has to come after the batch of one: both use the same out folder, and the cp measurement
      // below takes its file from what this batch leaves there.
      const double many = batch(1 + s.copies);
      // The subtraction drops what both batches pay once, such as starting the program and making
      // the first copy. With 2.0 s for one ID, 2.8 s for five and copies = 4, a copy costs 0.8 / 4
      // = 0.2 s.
      row.perCopy = one < 0 || many < 0 ? -1 : (many - one) / s.copies;
      // cp of one copy's bytes, from the page cache (the copy was just written).
      std::string copyPath;
      vtksys::Directory out;
      if (out.Load(work + "/out"))
      {
        for (unsigned long f = 0; f < out.GetNumberOfFiles(); ++f)
        {
          const std::string name = out.GetFile(f);
          // The comparison covers four characters, a dot and a three-letter extension, which fits
          // stl, ply and obj. Of several matching copies the last one listed is used.
          if (name.size() > 4 && name.compare(name.size() - 4, 4, "." + format.ext) == 0)
          {
            copyPath = work + "/out/" + name;
          }
        }
      }
      // Without a copy to read there is nothing to time, and the -1 makes the goal fail instead of
      // dividing by a made-up figure.
      row.cp = copyPath.empty() ? -1
                                : Best(s.repeat,
                                       [&] {
                                         return TimeCommand("cp " + Quoted(copyPath) + " " +
                                                            Quoted(work + "/cp.bin"));
                                       });
      vtksys::SystemTools::RemoveFile(work + "/cp.bin");
      rows.push_back(row);
      // The first model measured serves until the 1M PLY comes along and replaces it. Sizes and
      // formats are walked in the order of kSizes and kFormats, not of the command line. The flag
      // is kept with the model because an STL batch needs it.
      if (jobsModel.empty() || (size.label == "1M" && format.format == emw::ModelFormat::Ply))
      {
        jobsModel = model;
        jobsFlag = StlBinaryFlag(format);
      }
    }
  }

  std::cout << std::left << std::setw(22) << "model" << std::right << std::setw(9) << "out MiB"
            << std::setw(10) << "single s" << std::setw(9) << "floor s" << std::setw(12)
            << "per copy s" << std::setw(8) << "cp s" << std::setw(9) << "threads"
            << "\n";
  for (const Row& r : rows)
  {
    std::cout << std::left << std::setw(22) << r.label << std::right << std::fixed
              << std::setprecision(1) << std::setw(9) << r.outMiB << std::setprecision(3)
              << std::setw(10) << r.single << std::setw(9) << r.floor << std::setw(12) << r.perCopy
              << std::setw(8) << r.cp << std::setprecision(0) << std::setw(9) << r.threads << "\n";
  }
  std::cout << "(threads: worker threads one single call started)\n\nGoals\n";
  for (const Row& r : rows)
  {
    // The test of the divisor turns a failed or zero cp time into -1, which Goal counts as a
    // failure. At 0.2 s per copy and 0.1 s for cp the ratio is 2.0 and passes.
    Goal("per copy / cp of its bytes, " + r.label, r.cp > 0 ? r.perCopy / r.cp : -1, 3.0, true);
    Goal("single call / floor, " + r.label, r.floor > 0 ? r.single / r.floor : -1, 3.0, true);
    // The label holds the extension, so this picks the PLY rows; the other formats have no goal
    // against the single call.
    if (r.label.find("ply") != std::string::npos)
    {
      Goal("per copy / single call, " + r.label, r.single > 0 ? r.perCopy / r.single : -1, 0.1,
           true);
    }
  }

  // --jobs K against one job, on the 1M model (or the one there is).
  if (!jobsModel.empty())
  {
    const std::string list = work + "/ids-jobs.txt";
    {
      std::ofstream out(list);
      for (int i = 0; i < s.jobsIds; ++i)
      {
        out << IdText(i) << "\n";
      }
    }
    std::vector<int> counts = {1};
    // Doubles up to the processor count: 8 processors give 1, 2, 4, 8, and 6 give 1, 2, 4.
    for (unsigned k = 2; k <= processors; k *= 2)
    {
      counts.push_back(static_cast<int>(k));
    }
    // Adds the full processor count when it is no power of two, so 6 processors end with 1, 2, 4,
    // 6. The test on the last entry keeps 8 from being listed twice.
    if (counts.back() != static_cast<int>(processors) && processors > 1)
    {
      counts.push_back(static_cast<int>(processors));
    }
    double oneJob = -1;
    std::cout << "\n--jobs on " << vtksys::SystemTools::GetFilenameName(jobsModel) << ", "
              << s.jobsIds << " IDs\n";
    for (int k : counts)
    {
      const double t =
          Best(s.repeat,
               [&]
               {
                 vtksys::SystemTools::RemoveADirectory(work + "/out");
                 return TimeCommand("cd " + Quoted(work) + " && " + Quoted(s.paths.cli) +
                                    " embed " + Quoted(jobsModel) + " --ids " + Quoted(list) +
                                    " --out-dir out --jobs " + std::to_string(k) + jobsFlag +
                                    " > jobs.log 2>&1");
               });
      // One job stands first in counts, so this time is known before a speed-up is worked out from
      // it.
      if (k == 1)
      {
        oneJob = t;
      }
      std::cout << "  --jobs " << k << ": " << std::setprecision(3) << t << " s\n";
      if (k > 1)
      {
        // The share of the ideal speed-up that is reached. If one job takes 8 s and four take 2.5
        // s, 8 / 2.5 / 4 = 0.8, which passes the lower limit of 0.7. A failed run on either side
        // gives -1.
        Goal("--jobs " + std::to_string(k) + " speed-up / " + std::to_string(k),
             t > 0 && oneJob > 0 ? oneJob / t / k : -1, 0.7, false);
      }
    }
    vtksys::SystemTools::RemoveADirectory(work + "/out");
  }
  std::cout << "\n"
            << (failures == 0 ? "all goals met" : std::to_string(failures) + " goals FAIL") << "\n";
  return failures == 0 ? 0 : 1;
}
