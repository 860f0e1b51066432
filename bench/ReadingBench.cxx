// The reading, triangle passing and cleaning of model files, fast paths against VTK's classes,
// on one thread and on all; the whole call on one thread and on all; and the plain VTK
// pipeline (VTK's reader, triangle filter, cleaning, normals filter and writer, no watermark):
// best of a few runs of each, in seconds.
//
//   emw_reading_bench [--repeat N] MODEL...
#include "EMwatermark.h"
#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "entry/WatermarkRun.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "io/ModelReadingStages.h"
#include "platform/WorkerThreads.h"

#include <vtkNew.h>
#include <vtkOBJReader2.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

// Keeps the smallest time, since other work on the machine can only lengthen a run: runs of 0.30,
// 0.25 and 0.27 s give 0.25. With repeat below 1 nothing runs and the starting 1e300 comes back,
// so main holds repeat at 1 or more.
double BestOf(int repeat, const std::function<void()>& run)
{
  double best = 1e300;
  for (int i = 0; i < repeat; ++i)
  {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Gives the mesh that CleanMesh takes: PLY and OBJ polygons pass through VTK's triangle filter,
// while STL facets are triangles already. The filter's time therefore counts as reading. The
// returned smart pointer holds its own reference, which keeps the mesh alive once the local reader
// is gone.
vtkSmartPointer<vtkPolyData> ReadWithVtk(const std::string& path, emw::ModelFormat format)
{
  switch (format)
  {
  case emw::ModelFormat::Stl:
  {
    vtkNew<vtkSTLReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    return reader->GetOutput();
  }
  case emw::ModelFormat::Ply:
  {
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(path.c_str());
    // Keeps the file's own vertices at texture seams; duplicating them would give the later steps
    // more points to work on.
    reader->SetDuplicatePointsForFaceTexture(false);
    reader->Update();
    return emw::Triangulate(reader->GetOutput(), emw::TriangulationPath::VtkFilter);
  }
  // OBJ is handled after the switch, so every path through the function ends in a return.
  case emw::ModelFormat::Obj:
    break;
  }
  vtkNew<vtkOBJReader2> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return emw::Triangulate(reader->GetOutput(), emw::TriangulationPath::VtkFilter);
}

// The plain VTK pipeline: read, triangulate (PLY, OBJ), clean, normals and write with VTK's
// own classes (OBJ is read by the library's reader, there being no other).
void PlainVtkPipeline(const std::string& path, emw::ModelFormat format)
{
  vtkSmartPointer<vtkPolyData> cleaned =
      emw::CleanMesh(ReadWithVtk(path, format), {emw::CleaningPath::VtkFilter});
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputData(cleaned);
  normals->Update();
  // The path's last three characters serve as the ending, so "bunny.ply" is written to
  // "reading-bench-vtk.ply" in the working directory. The path must have at least three
  // characters, or substr throws.
  const std::string out = "reading-bench-vtk." + path.substr(path.size() - 3);
  switch (format)
  {
  case emw::ModelFormat::Stl:
  {
    vtkNew<vtkSTLWriter> writer;
    writer->SetInputData(normals->GetOutput());
    writer->SetFileName(out.c_str());
    writer->Write();
    break;
  }
  case emw::ModelFormat::Ply:
  {
    vtkNew<vtkPLYWriter> writer;
    writer->SetInputData(normals->GetOutput());
    writer->SetFileName(out.c_str());
    writer->SetFileTypeToBinary();
    writer->Write();
    break;
  }
  case emw::ModelFormat::Obj:
  {
    vtkNew<vtkOBJWriter> writer;
    writer->SetInputData(normals->GetOutput());
    writer->SetFileName(out.c_str());
    writer->Write();
    break;
  }
  }
  // BestOf times this whole function, so the removal is part of the pipeline's figure.
  std::remove(out.c_str());
}

// The whole call with its console lines kept off the table.
double WholeCall(const std::string& path, int repeat)
{
  const std::string ext = path.substr(path.size() - 3);
  const std::string out = "reading-bench-out." + ext;
  std::ostringstream sink;
  // Both streams write into the local sink, so their own buffers must be put back before it is
  // destroyed on return. The table goes through printf and is not affected.
  std::streambuf* const out0 = std::cout.rdbuf(sink.rdbuf());
  std::streambuf* const err0 = std::cerr.rdbuf(sink.rdbuf());
  const double seconds = BestOf(repeat,
                                [&]
                                {
                                  emw::RunSink runSink;
                                  emw::WatermarkModelFile(runSink, emw::InputPath{path, path},
                                                          "10110011100011110000111110000011", out);
                                });
  std::cout.rdbuf(out0);
  std::cerr.rdbuf(err0);
  std::remove(out.c_str());
  return seconds;
}

} // namespace

int main(int argc, char** argv)
{
  int repeat = 3;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
    {
      // atoi gives 0 for text that is not a number, so "--repeat x" measures one run.
      repeat = std::max(1, std::atoi(argv[++i]));
    }
    else
    {
      models.push_back(arg);
    }
  }
  if (models.empty())
  {
    std::cerr << "usage: emw_reading_bench [--repeat N] MODEL...\n";
    return 2;
  }
  // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("%-20s %9s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s\n", "model", "vtk read",
              "vtk clean", "vtk pipe", "read 1", "clean 1", "read all", "clean all", "call 1",
              "call all", "1/pipe", "all/pipe");
  for (const std::string& path : models)
  {
    const std::optional<emw::ModelFormat> format = emw::FormatFromPath(path);
    if (!format)
    {
      std::cerr << path << ": unknown ending\n";
      return 2;
    }
    // Shared by the lambdas below: each read replaces it, and the cleaning timed next works on the
    // mesh of the last read.
    vtkSmartPointer<vtkPolyData> read;
    const double vtkRead = BestOf(repeat, [&] { read = ReadWithVtk(path, *format); });
    const double vtkClean =
        BestOf(repeat, [&] { emw::CleanMesh(read, {emw::CleaningPath::VtkFilter}); });
    const double vtkPipeline = BestOf(repeat, [&] { PlainVtkPipeline(path, *format); });
    // The first index is the thread setting (0: one thread, 1: all cores), the second the step (0:
    // read, 1: clean).
    double fast[2][2], call[2];
    const unsigned threads[2] = {1, static_cast<unsigned>(cores)};
    for (int t = 0; t < 2; ++t)
    {
      emw::SetWorkerThreads(threads[t]);
      // From here on the mesh comes from the library's reading, so "clean 1" and "clean all" do
      // not clean the mesh that VTK read.
      fast[t][0] = BestOf(repeat, [&] { read = emw::ReadModel(path, *format).mesh; });
      fast[t][1] = BestOf(repeat, [&] { emw::CleanMesh(read); });
      call[t] = WholeCall(path, repeat);
    }
    // Back to one thread per processor, so the next model's VTK columns start under the same
    // setting as the first's.
    emw::SetWorkerThreads(0);
    // The last two columns divide the call by the VTK pipeline: 0.6 s against 1.2 s prints 0.500,
    // and below 1 the call is faster. For a path without a slash, find_last_of gives npos, which
    // plus 1 wraps to 0, so the whole path is the name.
    std::printf("%-20s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7.3f %7.3f\n",
                path.substr(path.find_last_of('/') + 1).c_str(), vtkRead, vtkClean, vtkPipeline,
                fast[0][0], fast[0][1], fast[1][0], fast[1][1], call[0], call[1],
                call[0] / vtkPipeline, call[1] / vtkPipeline);
    // Shows each row as soon as its model is done, even when the output goes to a file or pipe.
    std::fflush(stdout);
  }
  std::printf("threads: 1 and %d (all cores); best of %d runs each\n", cores, repeat);
  return 0;
}
