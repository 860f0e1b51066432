// Generating the terrain scans into the cache, in a child process, once per size.
#include "ModelCache.h"

#include "MeasuredChild.h"
#include "ModelGenerators.h"

#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <cstdio>
#include <iostream>

namespace emwbench
{

using emw::ModelFormat;

// Keeps one terrain scan per size and format as files in the cache folder and generates them when
// one is missing. ModelPath is the one rule for a file's name, so the existence check, the
// generator and the later measurements agree on it. EnsureModels builds the mesh once in a forked
// child and writes every format from that same mesh.
std::string ModelPath(const Options& options, const BenchSize& size, const BenchFormat& format)
{
  return options.cache + "/terrain-" + std::to_string(size.side) + "." + format.ext;
}

bool EnsureModels(const Options& options, const BenchSize& size)
{
  bool missing = false;
  // One missing format is enough to have all of them written again.
  for (const BenchFormat& format : kFormats)
  {
    missing = missing || !vtksys::SystemTools::FileExists(ModelPath(options, size, format));
  }
  if (!missing)
  {
    return true;
  }
  std::cerr << "[bench] generating the " << size.label << " terrain scan in " << options.cache
            << "\n";
  // In a child, so the parent stays small for the measured children it forks later.
  const ChildResult made = RunMeasured(
      [&](Report& report)
      {
        const auto mesh = emwtest::MakeTerrainScan(size.side, size.side);
        for (const BenchFormat& format : kFormats)
        {
          const std::string path = ModelPath(options, size, format);
          // The file gets its final name only once it is complete, so an interrupted run leaves
          // nothing the existence check would accept.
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

} // namespace emwbench
