// The benchmark of a whole watermarking run, stage by stage, on terrain scans of about 100
// thousand, 1 million and 4 million triangles in STL, binary PLY and OBJ; it checks the speed
// and memory goals and prints PASS or FAIL with the figures. This file holds only the order of
// the work: options, models, measurements, tables, goals.
//
//   emw_bench [--cache DIR] [--work DIR] [--sizes 100k,1M,4M] [--formats stl,ply,obj]
//             [--repeat N] [--copies K]
#include "BenchGoals.h"
#include "BenchOptions.h"
#include "ModelCache.h"
#include "ObjReaderThroughput.h"
#include "PipelineMeasurement.h"
#include "ResultTable.h"

#include <vtksys/SystemTools.hxx>

#include <iostream>
#include <string>
#include <vector>

using namespace emwbench;

int main(int argc, char** argv)
{
  Options options;
  if (!ParseOptions(argc, argv, options))
  {
    std::cerr << kUsage;
    return 2;
  }
  vtksys::SystemTools::MakeDirectory(options.cache);
  vtksys::SystemTools::MakeDirectory(options.work);

  std::vector<const BenchSize*> sizes;
  for (const BenchSize& size : kSizes)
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
  ResultsByFormat byFormat;
  bool allOk = true;
  for (const BenchFormat& format : kFormats)
  {
    if (!Contains(options.formats, format.ext))
    {
      continue;
    }
    for (const BenchSize* size : sizes)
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

  ObjReaderFigures obj;
  const BenchSize* largest = sizes.empty() ? nullptr : sizes.back();
  if (largest != nullptr && Contains(options.formats, "obj"))
  {
    std::cerr << "[bench] OBJ readers on the " << largest->label
              << " file (emw_obj_reader_bench)\n";
    obj = MeasureObjReaders(ModelPath(options, *largest, kFormats[2]));
  }

  PrintIntro(options, byFormat);
  for (const BenchFormat& format : kFormats)
  {
    const auto it = byFormat.find(format.ext);
    if (it != byFormat.end())
    {
      PrintFormatTable(format, it->second);
    }
  }
  const bool goalsMet = PrintGoals(byFormat, obj, largest != nullptr ? largest->label : "");
  return allOk && goalsMet ? 0 : 1;
}
