#include "ObjReaderThroughput.h"

#include "MeasuredChild.h"

#include <vtkNew.h>
#include <vtkOBJReader2.h>
#include <vtkPolyData.h>

#include <tiny_obj_loader.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace emwbench
{
namespace
{

double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ObjReaderFigures MeasureObjReaders(const std::string& path, const std::string& workDir, int repeat)
{
  ObjReaderFigures figures;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    figures.failure = "no file " + path;
    return figures;
  }
  figures.megabytes = static_cast<double>(st.st_size) / 1e6;
  double oursBest = 0, tinyBest = 0;
  for (int run = 0; run < repeat; ++run)
  {
    const ChildResult ours = RunMeasured(
        [&](Report& report)
        {
          const auto start = std::chrono::steady_clock::now();
          vtkNew<vtkOBJReader2> reader;
          reader->SetFileName(path.c_str());
          reader->Update();
          report.Add("seconds", Seconds(start));
          if (reader->GetOutput()->GetNumberOfPolys() == 0)
          {
            report.Fail("vtkOBJReader2 read no faces");
          }
        },
        workDir, workDir + "/obj-reader.log");
    // The same work for tinyobjloader: positions and polygons as written, no triangulation.
    const ChildResult tiny = RunMeasured(
        [&](Report& report)
        {
          const auto start = std::chrono::steady_clock::now();
          tinyobj::ObjReaderConfig config;
          config.triangulate = false;
          config.vertex_color = false;
          tinyobj::ObjReader reader;
          const bool parsed = reader.ParseFromFile(path, config);
          report.Add("seconds", Seconds(start));
          if (!parsed || reader.GetShapes().empty())
          {
            report.Fail("tinyobjloader: " + reader.Error());
          }
        },
        workDir, workDir + "/obj-tinyobj.log");
    if (!ours.ok || !tiny.ok)
    {
      figures.failure = ours.ok ? tiny.failure : ours.failure;
      return figures;
    }
    const double a = ours.figures.at("seconds"), b = tiny.figures.at("seconds");
    oursBest = run == 0 ? a : std::min(oursBest, a);
    tinyBest = run == 0 ? b : std::min(tinyBest, b);
  }
  figures.ours = figures.megabytes / oursBest;
  figures.tinyobj = figures.megabytes / tinyBest;
  figures.ok = true;
  return figures;
}

} // namespace emwbench
