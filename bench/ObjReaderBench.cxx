// Reading speed of vtkOBJReader2 beside tinyobjloader (and the literal fgets + sscanf reading)
// on one generated model of about a million triangles.
//   emw_obj_reader_bench [FILE.obj]   (generated into a temporary folder when not given)
#include "ModelGenerators.h"
#include "ObjReferenceReader.h"
#include "vtkOBJReader2.h"

#include <vtkNew.h>
#include <vtkPolyData.h>

#include <tiny_obj_loader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Times two OBJ readers on the same file and checks one of them against a literal fgets + sscanf
// reading. The program takes or generates the file, runs both readers once unmeasured, then
// alternates timed runs whose seconds collect in two Timing records. Speeds are the file's
// megabytes divided by those seconds. The exit code is 0 only when the output matches the literal
// reading and both readers found the same number of points.
double Seconds(const std::function<void()>& run)
{
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one reader's runs; best starts so high that the first run replaces it.
struct Timing
{
  double best = 1e30;
  std::vector<double> all;
  // Sorts a copy, so the runs stay in their order. It needs at least one entry; with seven runs it
  // takes index 3, the exact middle, while an even count would give the upper of the two middle
  // values.
  double Median() const
  {
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

} // namespace

int main(int argc, char** argv)
{
  std::string path;
  std::string tempDir;
  if (argc > 1)
  {
    path = argv[1];
  }
  else
  {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/emw-objbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
      std::perror("mkdtemp");
      return 1;
    }
    tempDir = pattern;
    path = tempDir + "/terrain-1m.obj";
    // 709 x 709 samples: 502681 points, 1002528 triangles.
    const auto mesh = emwtest::MakeTerrainScan(709, 709);
    if (!emwtest::WriteObj(mesh, path))
    {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
  {
    std::perror(path.c_str());
    return 1;
  }
  const double megabytes = static_cast<double>(info.st_size) / 1e6;

  vtkIdType ourPoints = 0, ourPolys = 0;
  auto readOurs = [&]
  {
    // A new reader for each call: one that is already up to date would not read the file again on
    // Update.
    vtkNew<vtkOBJReader2> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    ourPoints = reader->GetOutput()->GetNumberOfPoints();
    ourPolys = reader->GetOutput()->GetNumberOfPolys();
  };
  std::size_t theirPoints = 0, theirFaces = 0;
  auto readTheirs = [&]
  {
    tinyobj::ObjReaderConfig config;
    // Faces stay as the file has them, so their count can be set beside our polygon count.
    config.triangulate = false;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config))
    {
      std::fprintf(stderr, "tinyobjloader: %s\n", reader.Error().c_str());
      std::exit(1);
    }
    // The coordinates lie in one flat array, three to a point.
    theirPoints = reader.GetAttrib().vertices.size() / 3;
    theirFaces = 0;
    for (const auto& shape : reader.GetShapes())
    {
      theirFaces += shape.mesh.num_face_vertices.size();
    }
  };

  // Warm the page cache and both code paths, then alternate.
  readOurs();
  readTheirs();
  constexpr int kRuns = 7;
  Timing ours, theirs;
  for (int run = 0; run < kRuns; ++run)
  {
    const double a = Seconds(readOurs);
    const double b = Seconds(readTheirs);
    ours.all.push_back(a);
    theirs.all.push_back(b);
    ours.best = std::min(ours.best, a);
    theirs.best = std::min(theirs.best, b);
  }
  emwtest::ObjReference literal;
  const double literalSeconds = Seconds([&] { literal = emwtest::ReadObjLiterally(path.c_str()); });

  vtkNew<vtkOBJReader2> check;
  check->SetFileName(path.c_str());
  check->Update();
  const std::string difference = emwtest::CompareWithReference(check->GetOutput(), literal);

  std::printf("file: %s, %.1f MB, %lld points, %lld polygons (tinyobjloader: %zu, %zu)\n",
              path.c_str(), megabytes, static_cast<long long>(ourPoints),
              static_cast<long long>(ourPolys), theirPoints, theirFaces);
  std::printf("vtkOBJReader2       median %7.1f MB/s  best %7.1f MB/s\n", megabytes / ours.Median(),
              megabytes / ours.best);
  std::printf("tinyobjloader       median %7.1f MB/s  best %7.1f MB/s\n",
              megabytes / theirs.Median(), megabytes / theirs.best);
  std::printf("fgets + sscanf      once   %7.1f MB/s\n", megabytes / literalSeconds);
  // The file size cancels out, so a ratio of speeds is the inverse ratio of times: 0.2 s for
  // tinyobjloader and 0.1 s for ours gives 2.00.
  std::printf("ratio vtkOBJReader2 / tinyobjloader: median %.2f  best %.2f\n",
              theirs.Median() / ours.Median(), theirs.best / ours.best);
  std::printf("output identical to fgets + sscanf reading: %s\n",
              difference.empty() ? "yes" : difference.c_str());

  // Only a generated file is deleted; for a file given as argument tempDir is empty. The file goes
  // first because rmdir removes only empty directories.
  if (!tempDir.empty())
  {
    unlink(path.c_str());
    rmdir(tempDir.c_str());
  }
  return difference.empty() && ourPoints == static_cast<vtkIdType>(theirPoints) ? 0 : 1;
}
