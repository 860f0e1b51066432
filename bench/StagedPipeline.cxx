#include "StagedPipeline.h"

#include "Embedding.h"
#include "HammingCode.h"
#include "OutputNormals.h"
#include "ReferenceVertices.h"
#include "RunFrame.h"
#include "WatermarkSequence.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cstdio>

namespace emwbench
{

const Stage kStages[] = {
    {"read", "read", false},
    {"triangulate", "triangulate (vtkTriangleFilter)", false},
    {"clean", "clean (vtkCleanPolyData)", false},
    {"compact", "32-bit cell ids (CompactCellStorage)", true},
    {"vtk_normals", "normals pass 1 (vtkPolyDataNormals)", false},
    {"write", "write", false},
    {"refs", "reference vertices (SelectReferenceVertices)", true},
    {"fans", "fans (RaiseVertexValence)", true},
    {"top", "top-valence search (FindTopValenceVertices)", true},
    {"group", "grouping (GroupTrianglesByDistance, all marked vertices)", true},
    {"embed", "embedding (EmbedCodeword, all marked vertices)", true},
    {"relink", "links rebuilt after the sequence", true},
    {"avg_normals", "normals pass 2 (averaged face normals)", true},
};
const int kStageCount = static_cast<int>(sizeof kStages / sizeof kStages[0]);

namespace
{

class Stopwatch
{
public:
  // Seconds since the last lap (or since construction).
  double Lap()
  {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
  }

private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A stage's seconds, and the process's peak memory so far: the stage whose step raises the
// peak to its final value is the one that sets it.
void Step(Report& report, Stopwatch& watch, const char* stage)
{
  const double seconds = watch.Lap();
  const double peak = ProcStatusMiB("VmHWM"), now = ProcStatusMiB("VmRSS");
  report.Add(stage, seconds);
  report.Add(std::string("hwm_") + stage, peak);
  // The child's log gets the memory trace, for finding where the peak comes from.
  std::printf("[stage] %-12s %9.4f s  peak %8.1f MiB  now %8.1f MiB\n", stage, seconds, peak, now);
  std::fflush(stdout);
  watch.Lap();
}

} // namespace

void RunStagedPipeline(const std::string& inputPath, emw::ModelFormat format,
                       const std::string& watermark, const std::string& outputPath, Report& report)
{
  const std::string codeword = emw::EncodeHamming(watermark, emw::kWatermarkLength);
  Stopwatch watch;
  vtkSmartPointer<vtkPolyData> mesh = emw::ReadModelFile(inputPath, format);
  Step(report, watch, "read");
  if (emw::IsTriangulatedOnRead(format))
  {
    mesh = emw::Triangulate(mesh);
    Step(report, watch, "triangulate");
  }
  report.Add("triangles", static_cast<double>(mesh->GetNumberOfPolys()));
  watch.Lap();
  mesh = emw::CleanMesh(mesh);
  Step(report, watch, "clean");
  emw::CompactCellStorage(mesh);
  Step(report, watch, "compact");
  report.Add("points", static_cast<double>(mesh->GetNumberOfPoints()));
  if (mesh->GetNumberOfPoints() < emw::kMinimumPoints)
  {
    report.Fail("too few points after cleaning");
    return;
  }

  // WatermarkMesh, one step at a time.
  watch.Lap();
  const std::vector<emw::VertexValence> references =
      emw::SelectReferenceVertices(mesh, emw::kReferenceCount);
  Step(report, watch, "refs");
  if (references.empty())
  {
    report.Fail("no reference vertex");
    return;
  }
  emw::RaiseVertexValence(mesh, references, references.front().valence + 2);
  Step(report, watch, "fans");
  const std::vector<emw::VertexValence> top =
      emw::FindTopValenceVertices(mesh, emw::kReferenceCount);
  Step(report, watch, "top");
  for (const emw::VertexValence& vertex : top)
  {
    const emw::TriangleGroups groups =
        emw::GroupTrianglesByDistance(mesh, vertex.pointId, emw::kGroupSize, emw::kGroupCount);
    Step(report, watch, "group");
    if (groups.empty())
    {
      report.Fail("no triangle groups");
      return;
    }
    emw::EmbedCodeword(mesh, codeword, groups, vertex.pointId);
    Step(report, watch, "embed");
  }
  mesh->Modified();
  mesh->BuildLinks(0);
  Step(report, watch, "relink");

  // RecomputePointNormals, one pass at a time, then the rest of WatermarkAndWrite.
  const vtkSmartPointer<vtkFloatArray> averaged = emw::AveragedFaceNormals(mesh);
  Step(report, watch, "avg_normals");
  mesh->DeleteCells();
  emw::TakeFilterPointNormals(mesh);
  Step(report, watch, "vtk_normals");
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
  mesh->GetPointData()->SetTCoords(nullptr);
  if (!emw::WriteModel(mesh, format, outputPath))
  {
    report.Fail("write failed");
    return;
  }
  Step(report, watch, "write");
}

void RunPlainPipeline(const std::string& inputPath, emw::ModelFormat format,
                      const std::string& outputPath, Report& report)
{
  Stopwatch watch;
  const emw::CleanModel model = emw::ReadCleanModel(inputPath, format);
  Step(report, watch, "read_clean");
  if (!emw::WriteModel(model.mesh, format, outputPath))
  {
    report.Fail("write failed");
    return;
  }
  Step(report, watch, "write");
}

} // namespace emwbench
