// Formatting of figures and the Markdown tables the benchmark prints.
#include "ResultTable.h"

#include <vtkVersion.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

namespace emwbench
{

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

// format must hold exactly one conversion, and that for a double, such as "%.1fx". snprintf cuts
// the text at 31 characters.
std::string Fixed(double value, const char* format)
{
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The logarithm is natural, but the base cancels out in the growth columns, which are quotients:
// from 100,000 to 1,000,000 triangles the growth is 12.0, against 10.0 for a linear step.
double NLogN(double n)
{
  return n * std::log(n);
}

namespace
{

using Row = std::vector<std::string>;

// Cells are written as they are, so a "|" inside one would start a new column. The section titles
// pass a single cell and leave the other columns out.
void PrintRow(const Row& cells)
{
  std::cout << "|";
  for (const std::string& cell : cells)
  {
    std::cout << " " << cell << " |";
  }
  std::cout << "\n";
}

// The growth columns: each size to the next, and first to last.
std::vector<std::pair<int, int>> GrowthPairs(size_t count)
{
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 1; i < count; ++i)
  {
    pairs.emplace_back(static_cast<int>(i - 1), static_cast<int>(i));
  }
  // With two sizes, first to last is the pair already added. Three sizes give (0,1), (1,2) and
  // (0,2); none or one give no pairs.
  if (count > 2)
  {
    pairs.emplace_back(0, static_cast<int>(count - 1));
  }
  return pairs;
}

// Takes the first "model name" line, as Linux on x86 writes one for each logical processor. Where
// the file cannot be opened, the loop ends at once and the fallback is returned.
std::string CpuName()
{
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
  {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
    {
      // The 2 skips the colon and the space after it.
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown CPU";
}

} // namespace

// The staged run counts are worked out per size: a repeat of 3 with a minimum of 5 prints 5.
// Entries 0 to 2 of kSizes must stay in the order of the "100k / 1M / 4M" text. An empty byFormat
// prints 0 MiB, but a format that is present needs at least one result, because front() is called
// on its list.
void PrintIntro(const Options& options, const ResultsByFormat& byFormat)
{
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
}

// results needs at least one entry, as front() is read below, and should run from the smallest
// size to the largest for the growth columns to mean growth. Three sizes make seven columns: the
// label, three figures and three growths.
void PrintFormatTable(const BenchFormat& format, const std::vector<SizeResult>& results)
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
  // The label column keeps the default alignment and the figures are aligned right; the loop
  // starts at 1 because the label's cell is already there.
  Row rule = {"---"};
  for (size_t i = 1; i < header.size(); ++i)
  {
    rule.push_back("--:");
  }
  PrintRow(rule);

  // get picks the figure, show turns it into text. Growth is later over earlier, so 0.2 s to 2.5 s
  // gives "12.5x"; a first figure of 0 leaves the cell empty instead of dividing by it. Without
  // growth, empty cells are still added to keep the column count.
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
  // The size columns stay empty, since only the growth matters here: it is what the growth of each
  // stage below is held against.
  figureRow(
      "n log n (n = triangles)", [](const Measurement& m) { return NLogN(m.triangles); },
      [](double) { return std::string(); }, true);

  // Called once for each value of own, so a reported stage lands in exactly one section. Stages
  // absent from the first size are skipped, as "ply_check" is for STL and OBJ. The other sizes
  // must have reported the same stages, because at() throws on a missing name.
  auto stageRows = [&](bool own)
  {
    for (int i = 0; i < kStageCount; ++i)
    {
      const Stage& stage = kStages[i];
      const std::string name = stage.name;
      if (IsOwn(stage, format) != own || results.front().m.stages.count(name) == 0)
      {
        continue;
      }
      // These two stages run a different class for each format, so their labels come from the
      // format and not from kStages.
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
  // The number of IDs in the label is that of the first size, so the sizes must share one count
  // for it to hold; the division uses each size's own.
  figureRow(
      "per copy, WatermarkCopies of " + std::to_string(results.front().m.copies) + " IDs",
      [](const Measurement& m) { return m.copiesTotal / m.copies; }, Time, true);
  // Eight copies in 4 s against a single call of 1 s give 0.50; below 1, a copy costs less than a
  // call of its own.
  figureRow(
      "per copy / single call",
      [](const Measurement& m) { return m.copiesTotal / m.copies / m.call; },
      [](double v) { return Fixed(v, "%.2f"); }, false);
  figureRow(
      "peak memory, WatermarkCopies", [](const Measurement& m) { return m.copiesPeak; }, mib, true);
}

} // namespace emwbench
