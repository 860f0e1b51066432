// Times the writing of a watermarked model with our writers and with VTK's, the normals with
// and without the filter's pass, and the whole run, each with one thread and with all. Prints
// figures only; it asserts nothing.
//   emw_writer_timing DIR SIDE    (a terrain of SIDE x SIDE samples, 2 (SIDE-1)^2 triangles)
#include "EMwatermark.h"
#include "ModelGenerators.h"
#include "entry/WatermarkRun.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"
#include "io/WriterChoice.h"
#include "normals/OutputNormals.h"
#include "platform/OrderedChunks.h"

#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace
{

// The steady clock never runs backwards, so a change of the system time during a run cannot skew a
// figure. Each figure comes from a single call, neither repeated nor averaged.
double Seconds(const std::function<void()>& run)
{
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 32 characters of 0 and 1, the form IsWatermarkText accepts.
const char* kWatermark = "10110011100011110000111110000011";

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::fprintf(stderr, "usage: emw_writer_timing DIR SIDE\n");
    return 2;
  }
  const std::string dir = vtksys::SystemTools::CollapseFullPath(argv[1]);
  const int side = std::atoi(argv[2]);
  vtksys::SystemTools::MakeDirectory(dir);
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the second
  // pass at one thread or more.
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::printf("terrain %dx%d, all = %u threads\n", side, side, all);
  std::printf("%-4s %-8s %10s %10s %10s %10s %10s\n", "fmt", "threads", "write-vtk", "write-ours",
              "normals+f", "normals", "run");
  for (emw::ModelFormat format :
       {emw::ModelFormat::Stl, emw::ModelFormat::Ply, emw::ModelFormat::Obj})
  {
    const char* ext = format == emw::ModelFormat::Stl   ? "stl"
                      : format == emw::ModelFormat::Ply ? "ply"
                                                        : "obj";
    const std::string input = dir + "/terrain-" + std::to_string(side) + "." + ext;
    // Made once per side and format, then reused by later runs: SIDE 500 gives terrain-500.stl,
    // terrain-500.ply and terrain-500.obj. After a change to the generator, delete these files, or
    // the old terrain is timed.
    if (!vtksys::SystemTools::FileExists(input))
    {
      auto mesh = emwtest::MakeTerrainScan(side, side);
      format == emw::ModelFormat::Stl   ? emwtest::WriteStl(mesh, input)
      : format == emw::ModelFormat::Ply ? emwtest::WritePly(mesh, input)
                                        : emwtest::WriteObj(mesh, input);
    }
    for (unsigned threads : {1u, all})
    {
      emw::SetWorkerThreads(threads);
      // Read anew for each thread count, because the steps below change the mesh in place. This
      // reading is outside every timed call.
      emw::CleanModel model = emw::ReadCleanModel(input, format);
      vtkPolyData* mesh = model.mesh;
      vtkSmartPointer<vtkPolyData> copy = vtkSmartPointer<vtkPolyData>::New();
      // The filter's pass gets its own copy, so that both normals passes start from the same mesh
      // and neither sees the other's result.
      copy->DeepCopy(mesh);
      const double withFilter = Seconds([&] { emw::RecomputePointNormalsWithFilter(copy); });
      const double normals = Seconds([&] { emw::RecomputePointNormals(mesh); });
      mesh->GetPointData()->SetTCoords(nullptr);
      const std::string vtkOut = dir + "/out-vtk." + ext, ours = dir + "/out-ours." + ext;
      // The switch stays set between calls: it must be back to false before our writer is timed,
      // and before the whole run further down.
      emw::UseVtkWritersOnly(true);
      const double writeVtk = Seconds([&] { emw::WriteModel(mesh, format, vtkOut); });
      emw::UseVtkWritersOnly(false);
      const double writeOurs = Seconds([&] { emw::WriteModel(mesh, format, ours); });
      const bool same = vtksys::SystemTools::FilesDiffer(vtkOut, ours) == false;
      emw::RunOutputOptions runOutput;
      runOutput.logFolder = dir; // the run's logs land there
      runOutput.quiet = true;
      emw::RunSink sink(runOutput);
      const double run = Seconds(
          [&]
          {
            // Starts from the input's path and not from the mesh in memory, so this figure stands
            // apart from the steps timed above and is not their sum.
            emw::WatermarkModelFile(sink, emw::InputPath{input, input}, std::string(kWatermark),
                                    dir + "/run." + ext);
          });
      // The columns follow the heading, not the order of measuring: the normals are timed before
      // the writes. Differing bytes show only in this row; the exit code stays 0.
      std::printf("%-4s %-8u %10.3f %10.3f %10.3f %10.3f %10.3f %s\n", ext, threads, writeVtk,
                  writeOurs, withFilter, normals, run, same ? "same bytes" : "BYTES DIFFER");
    }
  }
  emw::SetWorkerThreads(0);
  return 0;
}
