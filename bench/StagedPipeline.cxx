// The stages in pipeline order, the watermarking run taken apart into them (warm or with the
// caches emptied before each), and the plain read-clean-write run.
#include "StagedPipeline.h"

#include "PlainVtkPipeline.h"

#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "code/HammingCode.h"
#include "embedding/CornerOrder.h"
#include "embedding/TriangleGroups.h"
#include "embedding/WatermarkSequence.h"
#include "entry/WatermarkRun.h"
#include "extraction/WatermarkExtraction.h"
#include "io/CellCheck.h"
#include "io/ModelReadingStages.h"
#include "io/WriterChoice.h"
#include "io/ply/PlyFileCheck.h"
#include "io/ply/PlyOutputCheck.h"
#include "io/stl/StlTriangleCount.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"
#include "normals/OutputNormals.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace emwbench
{

const Stage kStages[] = {
    {"read", "read", false},
    {"input_check", "checks of the file and the cells read (io/CellCheck and each format's checks)",
     true},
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
    {"read_back", "read-back check (ExtractWatermarkAsWritten)", true},
    {"avg_normals", "normals pass 2 (averaged face normals)", true},
    {"ply_check", "check of the written PLY (IsCompleteBinaryPly)", true},
};
const int kStageCount = static_cast<int>(sizeof kStages / sizeof kStages[0]);

namespace
{

// Reading a buffer three times the size of the last-level cache between stages leaves every
// stage to start with the mesh out of the caches, at every model size. A small model otherwise
// stays cached from one stage to the next while a large one never does, which hides how a
// stage's cost grows with its size.
class CacheEvictor
{
public:
  CacheEvictor() : buffer_(size_t(96) << 20, 1) {}
  void Evict()
  {
    unsigned sum = 0;
    for (size_t i = 0; i < buffer_.size(); i += 64)
    {
      sum += static_cast<unsigned char>(buffer_[i]);
    }
    sink_ = sum;
  }

private:
  std::vector<char> buffer_;
  volatile unsigned sink_ = 0;
};

// Times one stage after another. Each stage also reports the process's peak memory so far:
// the stage whose step raises the peak to its final value is the one that sets it.
class StageClock
{
public:
  StageClock(Report& report, bool coldCaches) : report_(report)
  {
    if (coldCaches)
    {
      evictor_ = std::make_unique<CacheEvictor>();
      evictor_->Evict();
    }
    Restart();
  }

  void Restart() { start_ = std::chrono::steady_clock::now(); }

  double Elapsed() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void Step(const char* stage) { Record(stage, Elapsed()); }

  void Record(const char* stage, double seconds)
  {
    const double peak = ProcStatusMiB("VmHWM"), now = ProcStatusMiB("VmRSS");
    report_.Add(stage, seconds);
    report_.Add(std::string("hwm_") + stage, peak);
    // The child's log gets the memory trace, for finding where the peak comes from.
    std::printf("[stage] %-12s %9.4f s  peak %8.1f MiB  now %8.1f MiB\n", stage, seconds, peak,
                now);
    std::fflush(stdout);
    if (evictor_)
    {
      evictor_->Evict();
    }
    Restart();
  }

private:
  Report& report_;
  std::unique_ptr<CacheEvictor> evictor_;
  std::chrono::steady_clock::time_point start_;
};

} // namespace

void RunStagedPipeline(const std::string& inputPath, emw::ModelFormat format,
                       const std::string& watermark, const std::string& outputPath, bool coldCaches,
                       Report& report)
{
  // The staged run times the VTK steps the pipeline mandates, VTK's writers among them and
  // the normals filter's pass, which the call itself no longer runs: its bytes are compared
  // with the call's, which shows that the call's own steps give what VTK's would.
  emw::UseVtkWritersOnly(true);
  const std::string codeword = emw::EncodeHamming(watermark, emw::kWatermarkLength);
  StageClock clock(report, coldCaches);
  // What ReadModelFile does with VTK's readers, apart: the file's check before the reader sees
  // it and the check of the reader's cells after, which are our code and timed as such.
  if (format == emw::ModelFormat::Stl)
  {
    emw::CheckStlTriangleCount(inputPath);
  }
  else if (format == emw::ModelFormat::Ply)
  {
    emw::CheckPlyFile(inputPath);
  }
  const double fileCheck = clock.Elapsed();
  clock.Restart();
  vtkSmartPointer<vtkPolyData> mesh = ReadWithVtkReader(inputPath, format);
  const double read = clock.Elapsed();
  clock.Restart();
  emw::FindBadCell(mesh);
  clock.Record("input_check", fileCheck + clock.Elapsed());
  clock.Record("read", read);
  if (emw::IsTriangulatedOnRead(format))
  {
    mesh = emw::Triangulate(mesh, emw::TriangulationPath::VtkFilter);
    clock.Step("triangulate");
  }
  report.Add("triangles", static_cast<double>(mesh->GetNumberOfPolys()));
  clock.Restart();
  mesh = emw::CleanMesh(mesh, {emw::CleaningPath::VtkFilter});
  clock.Step("clean");
  emw::CompactCellStorage(mesh);
  clock.Step("compact");
  report.Add("points", static_cast<double>(mesh->GetNumberOfPoints()));
  if (mesh->GetNumberOfPoints() < emw::kMinimumPoints)
  {
    report.Fail("too few points after cleaning");
    return;
  }

  const vtkIdType cleanedPoints = mesh->GetNumberOfPoints();

  // WatermarkMesh, one step at a time.
  clock.Restart();
  const std::vector<emw::VertexValence> references =
      emw::SelectReferenceVertices(mesh, emw::kReferenceCount);
  clock.Step("refs");
  if (references.empty())
  {
    report.Fail("no reference vertex");
    return;
  }
  emw::RaiseVertexValence(mesh, references, references.front().valence + 2);
  clock.Step("fans");
  const std::vector<emw::VertexValence> top =
      emw::FindTopValenceVertices(mesh, emw::kReferenceCount);
  clock.Step("top");
  for (const emw::VertexValence& vertex : top)
  {
    const emw::TriangleGroups groups =
        emw::GroupTrianglesByDistance(mesh, vertex.pointId, emw::kGroupSize, emw::kGroupCount);
    clock.Step("group");
    if (groups.empty())
    {
      report.Fail("no triangle groups");
      return;
    }
    emw::EmbedCodeword(mesh, codeword, groups, vertex.pointId);
    clock.Step("embed");
  }
  mesh->Modified();
  if (emw::ExtractWatermarkAsWritten(mesh, format, cleanedPoints).verdict !=
      emw::ExtractionVerdict::Found)
  {
    report.Fail("the watermark does not read back");
    return;
  }
  clock.Step("read_back");

  // RecomputePointNormals, one pass at a time, then the rest of WatermarkAndWrite.
  const vtkSmartPointer<vtkFloatArray> averaged = emw::AveragedFaceNormals(mesh);
  clock.Step("avg_normals");
  mesh->DeleteCells();
  emw::TakeFilterPointNormals(mesh);
  clock.Step("vtk_normals");
  mesh->GetPointData()->SetNormals(averaged);
  mesh->Modified();
  mesh->GetPointData()->SetTCoords(nullptr);
  if (!emw::WriteModel(mesh, format, outputPath))
  {
    report.Fail("write failed");
    return;
  }
  // WriteModel checks a PLY file after VTK's writer has written it; that check is our code, so
  // it is timed again on its own and taken out of the writer's time.
  const double written = clock.Elapsed();
  double check = 0;
  if (format == emw::ModelFormat::Ply)
  {
    clock.Restart();
    emw::IsCompleteBinaryPly(outputPath);
    check = clock.Elapsed();
    clock.Record("ply_check", check);
  }
  clock.Record("write", written - check);
}

void RunPlainPipeline(const std::string& inputPath, emw::ModelFormat format,
                      const std::string& outputPath, Report& report)
{
  StageClock clock(report, false);
  const emw::CleanModel model = emw::ReadCleanModel(inputPath, format);
  clock.Step("read_clean");
  if (!emw::WriteModel(model.mesh, format, outputPath))
  {
    report.Fail("write failed");
    return;
  }
  clock.Step("write");
}

} // namespace emwbench
