// The benchmark of a whole watermarking run, stage by stage, on terrain scans of about 100
// thousand, 1 million and 4 million triangles in STL, binary PLY and OBJ; it checks the speed
// and memory goals and prints PASS or FAIL with the figures.
//
//   emw_bench [--cache DIR] [--work DIR] [--sizes 100k,1M,4M] [--formats stl,ply,obj]
//             [--repeat N] [--copies K]
#include "EMwatermark.h"
#include "entry/WatermarkCopies.h"
#include "MeasuredChild.h"
#include "ModelGenerators.h"
#include "io/ModelFormat.h"
#include "ObjReaderThroughput.h"
#include "StagedPipeline.h"
#include "platform/TextEncoding.h"

#include <vtkPolyData.h>
#include <vtkVersion.h>
#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef EMW_BENCH_DEFAULT_CACHE
#define EMW_BENCH_DEFAULT_CACHE "bench-models"
#endif

namespace
{

using emw::ModelFormat;
using emwbench::ChildResult;
using emwbench::Report;

const std::string kWatermark = "10110011100011110000111110000011";

// Goals.
constexpr double kOwnToMandatedLimit = 0.15; // binary PLY of 4 million triangles
constexpr double kPeakRatioLimit = 1.5;      // against a plain read-clean-write run
constexpr double kObjReaderSpeedup = 3.0;    // vtkOBJReader2 over tinyobjloader

struct SizeSpec
{
  std::string label;
  int side; // the terrain scan is side x side samples: 2 (side - 1)^2 triangles
  // Staged runs at least: a stage of a small model takes a millisecond or two, so its best
  // time needs more runs to settle.
  int minStagedRuns;
};

const SizeSpec kSizes[] = {{"100k", 225, 10}, {"1M", 708, 5}, {"4M", 1415, 1}};

struct FormatSpec
{
  ModelFormat format;
  std::string ext, title, reader, writer;
};

const FormatSpec kFormats[] = {
    {ModelFormat::Stl, "stl", "STL (binary)", "read (vtkSTLReader)", "write (vtkSTLWriter)"},
    {ModelFormat::Ply, "ply", "PLY (binary)", "read (vtkPLYReader)",
     "write (vtkPLYWriter, binary)"},
    {ModelFormat::Obj, "obj", "OBJ", "read: OBJ parsing (vtkOBJReader2)", "write (vtkOBJWriter)"},
};

struct Options
{
  std::string cache = EMW_BENCH_DEFAULT_CACHE;
  std::string work;
  std::vector<std::string> sizes = {"100k", "1M", "4M"};
  std::vector<std::string> formats = {"stl", "ply", "obj"};
  int repeat = 3;
  int copies = 4;
};

struct Measurement
{
  bool ok = false;
  std::string failure;
  std::map<std::string, double> stages;   // the staged run with the smallest total
  std::map<std::string, double> stageMin; // each stage's best over all staged runs
  std::map<std::string, double> coldMin;  // the same with the caches emptied before each stage
  double triangles = 0, points = 0;
  double call = 0;      // fastest whole AddWatermarkToModel32 call, seconds
  double callPeak = 0;  // its peak resident memory, MiB
  double plainPeak = 0; // plain read-clean-write
  double plain = 0;
  double startMiB = 0; // resident memory of a child before it starts working
  double copiesTotal = 0;
  double copiesPeak = 0; // the whole WatermarkCopies run
  int copies = 0;
  bool sameBytes = false; // the staged run wrote what the call wrote
  std::string peakStage;  // the stage of the staged run that raised its peak to the top
  double stagedPeak = 0;
};

std::vector<std::string> SplitList(const std::string& text)
{
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
  {
    if (!item.empty())
    {
      items.push_back(item);
    }
  }
  return items;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
    {
      return false;
    }
    const std::string value = argv[++i];
    if (arg == "--cache")
    {
      options.cache = value;
    }
    else if (arg == "--work")
    {
      options.work = value;
    }
    else if (arg == "--sizes")
    {
      options.sizes = SplitList(value);
    }
    else if (arg == "--formats")
    {
      options.formats = SplitList(value);
    }
    else if (arg == "--repeat")
    {
      options.repeat = std::max(1, std::atoi(value.c_str()));
    }
    else if (arg == "--copies")
    {
      options.copies = std::max(1, std::atoi(value.c_str()));
    }
    else
    {
      return false;
    }
  }
  if (options.work.empty())
  {
    options.work = options.cache + "/work";
  }
  return true;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string ModelPath(const Options& options, const SizeSpec& size, const FormatSpec& format)
{
  return options.cache + "/terrain-" + std::to_string(size.side) + "." + format.ext;
}

// Generates the three files of one size once; later runs find them in the cache.
bool EnsureModels(const Options& options, const SizeSpec& size)
{
  bool missing = false;
  for (const FormatSpec& format : kFormats)
  {
    missing = missing || !vtksys::SystemTools::FileExists(ModelPath(options, size, format));
  }
  if (!missing)
  {
    return true;
  }
  std::cerr << "[bench] generating the " << size.label << " terrain scan in " << options.cache
            << "\n";
  const ChildResult made = emwbench::RunMeasured(
      [&](Report& report)
      {
        const auto mesh = emwtest::MakeTerrainScan(size.side, size.side);
        for (const FormatSpec& format : kFormats)
        {
          const std::string path = ModelPath(options, size, format);
          const std::string partial = path + ".partial." + format.ext;
          const bool written = format.format == ModelFormat::Stl ? emwtest::WriteStl(mesh, partial)
                               : format.format == ModelFormat::Ply
                                   ? emwtest::WritePly(mesh, partial)
                                   : emwtest::WriteObj(mesh, partial);
          if (!written || std::rename(partial.c_str(), path.c_str()) != 0)
          {
            report.Fail("cannot write " + path);
            return;
          }
        }
      },
      options.work, options.work + "/generate.log");
  if (!made.ok)
  {
    std::cerr << "[bench] generating failed: " << made.failure << "\n";
  }
  return made.ok;
}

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

// Reading an OBJ file is our own vtkOBJReader2; every other reader is VTK's.
bool IsOwn(const emwbench::Stage& stage, const FormatSpec& format)
{
  return stage.own || (std::string(stage.name) == "read" && format.format == ModelFormat::Obj);
}

double OwnTotal(const Measurement& m, const FormatSpec& format)
{
  double total = 0;
  for (int i = 0; i < emwbench::kStageCount; ++i)
  {
    const emwbench::Stage& stage = emwbench::kStages[i];
    const bool own = IsOwn(stage, format);
    const auto it = m.stages.find(stage.name);
    if (own && it != m.stages.end())
    {
      total += it->second;
    }
  }
  return total;
}

double MandatedTotal(const Measurement& m, const FormatSpec& format)
{
  double total = 0;
  for (const auto& entry : m.stages)
  {
    total += entry.second;
  }
  return total - OwnTotal(m, format);
}

Measurement Measure(const Options& options, const SizeSpec& size, const FormatSpec& format)
{
  Measurement m;
  const std::string input = ModelPath(options, size, format);
  const std::string tag = format.ext + "-" + size.label;
  const std::string stagedOut = options.work + "/staged." + format.ext;
  const std::string callOut = options.work + "/call." + format.ext;
  const std::string log = options.work + "/" + tag;
  double bestStaged = 0;

  const int stagedRuns = std::max(options.repeat, size.minStagedRuns);
  for (int run = 0; run < stagedRuns; ++run)
  {
    const bool withCall = run < options.repeat;
    std::cerr << "[bench] " << tag << ": run " << run + 1 << "/" << stagedRuns
              << (withCall ? " (staged, staged with cold caches, whole call)\n"
                           : " (staged, staged with cold caches)\n");
    const ChildResult cold = emwbench::RunMeasured(
        [&](Report& report)
        { emwbench::RunStagedPipeline(input, format.format, kWatermark, stagedOut, true, report); },
        options.work, log + "-staged-cold.log");
    if (!cold.ok)
    {
      m.failure = "cold staged run: " + cold.failure + " (see " + log + "-staged-cold.log)";
      return m;
    }
    for (int i = 0; i < emwbench::kStageCount; ++i)
    {
      const auto it = cold.figures.find(emwbench::kStages[i].name);
      if (it != cold.figures.end())
      {
        auto best = m.coldMin.emplace(it->first, it->second).first;
        best->second = std::min(best->second, it->second);
      }
    }
    const ChildResult staged = emwbench::RunMeasured(
        [&](Report& report) {
          emwbench::RunStagedPipeline(input, format.format, kWatermark, stagedOut, false, report);
        },
        options.work, log + "-staged.log");
    if (!staged.ok)
    {
      m.failure = "staged run: " + staged.failure + " (see " + log + "-staged.log)";
      return m;
    }
    double total = 0;
    std::map<std::string, double> stages;
    for (int i = 0; i < emwbench::kStageCount; ++i)
    {
      const auto it = staged.figures.find(emwbench::kStages[i].name);
      if (it != staged.figures.end())
      {
        stages[it->first] = it->second;
        total += it->second;
      }
    }
    for (const auto& stage : stages)
    {
      auto best = m.stageMin.emplace(stage.first, stage.second).first;
      best->second = std::min(best->second, stage.second);
    }
    if (run == 0 || total < bestStaged)
    {
      bestStaged = total;
      m.stages = stages;
      m.stagedPeak = 0;
      for (const std::string& name : staged.order)
      {
        if (name.rfind("hwm_", 0) == 0 && staged.figures.at(name) > m.stagedPeak + 0.5)
        {
          m.stagedPeak = staged.figures.at(name);
          m.peakStage = name.substr(4);
        }
      }
    }
    m.triangles = staged.figures.at("triangles");
    m.points = staged.figures.at("points");
    if (!withCall)
    {
      std::remove(stagedOut.c_str());
      continue;
    }

    const ChildResult call = emwbench::RunMeasured(
        [&](Report& report)
        {
          const std::u16string in = emw::Utf16FromUtf8(input),
                               mark = emw::Utf16FromUtf8(kWatermark),
                               out = emw::Utf16FromUtf8(callOut);
          const auto start = std::chrono::steady_clock::now();
          const int code = AddWatermarkToModel32(in.c_str(), mark.c_str(), out.c_str());
          report.Add("call", Seconds(start));
          if (code != EMWATERMARK_OK)
          {
            report.Fail("AddWatermarkToModel32 returned " + std::to_string(code));
          }
        },
        options.work, log + "-call.log");
    if (!call.ok)
    {
      m.failure = "whole call: " + call.failure;
      return m;
    }
    if (run == 0 || call.figures.at("call") < m.call)
    {
      m.call = call.figures.at("call");
    }
    m.callPeak = std::max(m.callPeak, call.peakMiB);
    m.startMiB = call.startMiB;
    if (run == 0)
    {
      m.sameBytes = SameFileBytes(stagedOut, callOut);
    }
    std::remove(stagedOut.c_str());
    std::remove(callOut.c_str());
  }

  const std::string plainOut = options.work + "/plain." + format.ext;
  const std::string copiesDir = options.work + "/copies";
  std::vector<std::string> ids;
  for (int i = 0; i < options.copies; ++i)
  {
    ids.push_back(CopyId(i));
  }
  for (int run = 0; run < options.repeat; ++run)
  {
    std::cerr << "[bench] " << tag << ": plain read-clean-write and WatermarkCopies of "
              << options.copies << ", run " << run + 1 << "/" << options.repeat << "\n";
    const ChildResult plain = emwbench::RunMeasured(
        [&](Report& report) { emwbench::RunPlainPipeline(input, format.format, plainOut, report); },
        options.work, log + "-plain.log");
    std::remove(plainOut.c_str());
    if (!plain.ok)
    {
      m.failure = "plain run: " + plain.failure;
      return m;
    }
    const double plainSeconds = plain.figures.at("read_clean") + plain.figures.at("write");
    if (run == 0 || plainSeconds < m.plain)
    {
      m.plain = plainSeconds;
    }
    m.plainPeak = run == 0 ? plain.peakMiB : std::min(m.plainPeak, plain.peakMiB);

    const ChildResult copies = emwbench::RunMeasured(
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
    for (const std::string& id : ids)
    {
      std::remove(emw::CopyOutputPath(input, id, copiesDir).c_str());
    }
    if (!copies.ok)
    {
      m.failure = "copies: " + copies.failure;
      return m;
    }
    if (run == 0 || copies.figures.at("copies") < m.copiesTotal)
    {
      m.copiesTotal = copies.figures.at("copies");
    }
    m.copiesPeak = std::max(m.copiesPeak, copies.peakMiB);
  }
  m.copies = options.copies;
  m.ok = true;
  return m;
}

// --- Printing -------------------------------------------------------------------------------

std::string Time(double seconds)
{
  char text[32];
  if (seconds < 1.0)
  {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
  }
  else
  {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

std::string Fixed(double value, const char* format)
{
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double NLogN(double n)
{
  return n * std::log(n);
}

using Row = std::vector<std::string>;

void PrintRow(const Row& cells)
{
  std::cout << "|";
  for (const std::string& cell : cells)
  {
    std::cout << " " << cell << " |";
  }
  std::cout << "\n";
}

struct SizeResult
{
  const SizeSpec* size;
  Measurement m;
};

// The growth columns: each size to the next, and first to last.
std::vector<std::pair<int, int>> GrowthPairs(size_t count)
{
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 1; i < count; ++i)
  {
    pairs.emplace_back(static_cast<int>(i - 1), static_cast<int>(i));
  }
  if (count > 2)
  {
    pairs.emplace_back(0, static_cast<int>(count - 1));
  }
  return pairs;
}

void PrintFormatTable(const FormatSpec& format, const std::vector<SizeResult>& results)
{
  const auto pairs = GrowthPairs(results.size());
  std::cout << "\n### " << format.title << "\n\n";
  Row header = {"stage"};
  for (const SizeResult& r : results)
  {
    header.push_back(r.size->label);
  }
  for (const auto& p : pairs)
  {
    header.push_back("growth " + results[p.first].size->label + "→" +
                     results[p.second].size->label);
  }
  PrintRow(header);
  Row rule = {"---"};
  for (size_t i = 1; i < header.size(); ++i)
  {
    rule.push_back("--:");
  }
  PrintRow(rule);

  auto figureRow = [&](const std::string& label,
                       const std::function<double(const Measurement&)>& get,
                       const std::function<std::string(double)>& show, bool growth)
  {
    Row row = {label};
    for (const SizeResult& r : results)
    {
      row.push_back(show(get(r.m)));
    }
    for (const auto& p : pairs)
    {
      const double a = get(results[p.first].m), b = get(results[p.second].m);
      row.push_back(growth && a > 0 ? Fixed(b / a, "%.1fx") : "");
    }
    PrintRow(row);
  };
  auto count = [](double v) { return Fixed(v, "%.0f"); };
  figureRow(
      "triangles", [](const Measurement& m) { return m.triangles; }, count, true);
  figureRow(
      "n log n (n = triangles)", [](const Measurement& m) { return NLogN(m.triangles); },
      [](double) { return std::string(); }, true);

  auto stageRows = [&](bool own)
  {
    for (int i = 0; i < emwbench::kStageCount; ++i)
    {
      const emwbench::Stage& stage = emwbench::kStages[i];
      const std::string name = stage.name;
      if (IsOwn(stage, format) != own || results.front().m.stages.count(name) == 0)
      {
        continue;
      }
      const std::string label = name == "read"    ? format.reader
                                : name == "write" ? format.writer
                                                  : stage.label;
      figureRow(
          label, [&](const Measurement& m) { return m.stages.at(name); }, Time, true);
    }
  };
  PrintRow({"**VTK steps the pipeline mandates**"});
  stageRows(false);
  figureRow(
      "mandated total", [&](const Measurement& m) { return MandatedTotal(m, format); }, Time, true);
  PrintRow({"**the library's own steps**"});
  stageRows(true);
  figureRow(
      "own total", [&](const Measurement& m) { return OwnTotal(m, format); }, Time, true);
  figureRow(
      "own / mandated (same run)",
      [&](const Measurement& m) { return OwnTotal(m, format) / MandatedTotal(m, format); },
      [](double v) { return Fixed(v, "%.3f"); }, false);
  PrintRow({"**whole run**"});
  figureRow(
      "AddWatermarkToModel32, whole call", [](const Measurement& m) { return m.call; }, Time, true);
  {
    Row row = {"staged run writes the call's bytes"};
    for (const SizeResult& r : results)
    {
      row.push_back(r.m.sameBytes ? "yes" : "**no**");
    }
    PrintRow(row);
  }
  auto mib = [](double v) { return Fixed(v, "%.0f MiB"); };
  figureRow(
      "peak memory, watermark call", [](const Measurement& m) { return m.callPeak; }, mib, true);
  figureRow(
      "peak memory, plain read-clean-write", [](const Measurement& m) { return m.plainPeak; }, mib,
      true);
  {
    Row row = {"stage that sets the staged run's peak"};
    for (const SizeResult& r : results)
    {
      row.push_back(r.m.peakStage + " (" + mib(r.m.stagedPeak) + ")");
    }
    PrintRow(row);
  }
  figureRow(
      "peak ratio", [](const Measurement& m) { return m.callPeak / m.plainPeak; },
      [](double v) { return Fixed(v, "%.2f"); }, false);
  figureRow(
      "plain read-clean-write time", [](const Measurement& m) { return m.plain; }, Time, true);
  figureRow(
      "per copy, WatermarkCopies of " + std::to_string(results.front().m.copies) + " IDs",
      [](const Measurement& m) { return m.copiesTotal / m.copies; }, Time, true);
  figureRow(
      "per copy / single call",
      [](const Measurement& m) { return m.copiesTotal / m.copies / m.call; },
      [](double v) { return Fixed(v, "%.2f"); }, false);
  figureRow(
      "peak memory, WatermarkCopies", [](const Measurement& m) { return m.copiesPeak; }, mib, true);
}

std::string CpuName()
{
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
  {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
    {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown CPU";
}

std::string Verdict(bool pass)
{
  return pass ? "PASS" : "FAIL";
}

} // namespace

int main(int argc, char** argv)
{
  Options options;
  if (!ParseOptions(argc, argv, options))
  {
    std::cerr << "usage: emw_bench [--cache DIR] [--work DIR] [--sizes 100k,1M,4M]\n"
                 "                 [--formats stl,ply,obj] [--repeat N] [--copies K]\n";
    return 2;
  }
  vtksys::SystemTools::MakeDirectory(options.cache);
  vtksys::SystemTools::MakeDirectory(options.work);

  std::vector<const SizeSpec*> sizes;
  for (const SizeSpec& size : kSizes)
  {
    if (Contains(options.sizes, size.label))
    {
      sizes.push_back(&size);
      if (!EnsureModels(options, size))
      {
        return 1;
      }
    }
  }
  std::map<std::string, std::vector<SizeResult>> byFormat;
  bool allOk = true;
  for (const FormatSpec& format : kFormats)
  {
    if (!Contains(options.formats, format.ext))
    {
      continue;
    }
    for (const SizeSpec* size : sizes)
    {
      Measurement m = Measure(options, *size, format);
      if (!m.ok)
      {
        std::cerr << "[bench] " << format.ext << " " << size->label << " failed: " << m.failure
                  << "\n";
        allOk = false;
        continue;
      }
      byFormat[format.ext].push_back({size, m});
    }
  }

  emwbench::ObjReaderFigures obj;
  const SizeSpec* largest = sizes.empty() ? nullptr : sizes.back();
  if (largest != nullptr && Contains(options.formats, "obj"))
  {
    std::cerr << "[bench] OBJ readers on the " << largest->label
              << " file (emw_obj_reader_bench)\n";
    obj = emwbench::MeasureObjReaders(ModelPath(options, *largest, kFormats[2]));
  }

  std::cout << "## EMwatermark pipeline benchmark\n\n"
            << "Terrain scans (tests/fixtures MakeTerrainScan), VTK " << vtkVersion::GetVTKVersion()
            << ". Every run is a process of its own. Stage times are those of the staged run with "
            << "the smallest total, of " << std::max(options.repeat, kSizes[0].minStagedRuns)
            << " / " << std::max(options.repeat, kSizes[1].minStagedRuns) << " / "
            << std::max(options.repeat, kSizes[2].minStagedRuns)
            << " runs (100k / 1M / 4M); whole calls, plain runs and copies are the best of "
            << options.repeat << ". Peak memory: the largest of the whole calls against the "
            << "smallest of the plain runs. A child process holds "
            << Fixed(byFormat.empty() ? 0.0 : byFormat.begin()->second.front().m.startMiB, "%.0f")
            << " MiB before it starts (included in the peaks). Machine: " << CpuName() << ", "
            << std::thread::hardware_concurrency() << " threads.\n";
  for (const FormatSpec& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    if (it != byFormat.end())
    {
      PrintFormatTable(format, it->second);
    }
  }

  std::cout << "\n### Goals\n\n";
  // (a) own steps against the mandated VTK steps, binary PLY of 4 million triangles.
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
    }
    else
    {
      const double ratio = OwnTotal(big->m, kFormats[1]) / MandatedTotal(big->m, kFormats[1]);
      std::cout << "- (a) own / mandated, binary PLY 4M: " << Time(OwnTotal(big->m, kFormats[1]))
                << " / " << Time(MandatedTotal(big->m, kFormats[1])) << " = "
                << Fixed(ratio, "%.3f") << " (limit " << kOwnToMandatedLimit
                << "): " << Verdict(ratio <= kOwnToMandatedLimit) << "\n";
      allOk = allOk && ratio <= kOwnToMandatedLimit;
    }
  }
  // (b) growth of every own stage from the smallest to the largest size, against n log n:
  // as the pipeline runs (a small model stays in the caches from stage to stage, a large one
  // does not), and with the caches emptied before every stage.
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
      for (const FormatSpec& format : kFormats)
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
        for (int i = 0; i < emwbench::kStageCount; ++i)
        {
          const emwbench::Stage& stage = emwbench::kStages[i];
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
    allOk = allOk && checks[0].pass && checks[1].pass;
  }
  // (c) peak memory against the plain read-clean-write run, 4 million triangles.
  {
    bool measured = false;
    for (const FormatSpec& format : kFormats)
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
      allOk = allOk && ratio <= kPeakRatioLimit;
    }
    if (!measured)
    {
      std::cout << "- (c) peak memory at 4M: not measured\n";
    }
  }
  // (d) vtkOBJReader2 against tinyobjloader on the same file.
  if (obj.ok)
  {
    std::cout << "- (d) OBJ reading, " << largest->label << " file ("
              << Fixed(obj.megabytes, "%.0f") << " MB), emw_obj_reader_bench, median of 7 runs: "
              << "vtkOBJReader2 " << Fixed(obj.ours, "%.0f") << " MB/s, tinyobjloader "
              << Fixed(obj.tinyobj, "%.0f") << " MB/s = " << Fixed(obj.ratio, "%.2fx")
              << " (best runs " << Fixed(obj.bestRatio, "%.2fx") << "; output "
              << (obj.sameAsLiteral ? "identical to" : "DIFFERENT from")
              << " fgets + sscanf reading) (at least " << kObjReaderSpeedup
              << "x): " << Verdict(obj.ratio >= kObjReaderSpeedup && obj.sameAsLiteral) << "\n";
    allOk = allOk && obj.ratio >= kObjReaderSpeedup && obj.sameAsLiteral;
  }
  else
  {
    std::cout << "- (d) OBJ readers: not measured"
              << (obj.failure.empty() ? "" : ": " + obj.failure) << "\n";
  }
  return allOk ? 0 : 1;
}
