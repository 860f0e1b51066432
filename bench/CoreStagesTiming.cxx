// Times every stage of one watermarking run on a generated model of about a million
// triangles, for STL and PLY, next to the plain step-by-step coding of the core stages, and
// the whole exported call. Prints figures only; it asserts nothing.
//   emw_core_stages_timing [terrain|torus] [size]
#include "EMwatermark.h"
#include "LiteralWatermark.h"
#include "ModelGenerators.h"
#include "cleaning/MeshCleaning.h"
#include "code/HammingCode.h"
#include "embedding/CornerOrder.h"
#include "embedding/TriangleGroups.h"
#include "embedding/WatermarkSequence.h"
#include "io/ModelReading.h"
#include "io/ModelReadingStages.h"
#include "io/ModelWriting.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"
#include "normals/OutputNormals.h"
#include "platform/TextEncoding.h"

#include <vtkCellData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Runs the watermarking stages one at a time on a generated model, once with the library's
// functions and once with the plain ones from emwref, and prints both times side by side. main
// writes the model as STL and then as PLY into a scratch folder, reads and cleans it, and gives
// the two codings separate copies of the cleaned mesh. TimeSequence does the timing for both
// through this stopwatch, which returns the wall-clock seconds of one call. Normals, writing and
// the whole exported call follow with the library alone. The stages change the mesh they are
// given, so their order is part of the measurement.
double Seconds(const std::function<void()>& run)
{
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row
{
  std::string stage;
  std::optional<double> fast = std::nullopt, plain = std::nullopt; // empty: that path lacks it
  bool inSum = true; // a stage of the run, not a figure beside one
};

// The watermark sequence stage by stage, with the fast passes or the plain ones. Only the plain
// coding rebuilds the links at its end; the library leaves them, since nothing after reads them.
template <typename Select, typename Raise, typename Find, typename Group, typename Embed>
void TimeSequence(vtkPolyData* mesh, const std::string& codeword, std::vector<double>& t,
                  Select select, Raise raise, Find find, Group group, Embed embed, bool finalLinks)
{
  // Times are appended in the order select, raise, find, group, embed and, if asked for, final
  // links. main pairs them with its stage names by position, so a stage added here needs a name at
  // the same place there.
  std::vector<emw::VertexValence> references, top;
  t.push_back(Seconds([&] { references = select(mesh, emw::kReferenceCount); }));
  // The target is two above the valence of the first reference vertex, so select must return at
  // least one vertex.
  t.push_back(Seconds([&] { raise(mesh, references, references.front().valence + 2); }));
  t.push_back(Seconds([&] { top = find(mesh, emw::kReferenceCount); }));
  // Grouping and embedding alternate, vertex by vertex, so that the groups of one vertex are
  // formed on the mesh as the embedding at the vertex before left it. Their times are summed
  // separately over all vertices and appended after the loop.
  double grouping = 0, embedding = 0;
  for (const emw::VertexValence& v : top)
  {
    emw::TriangleGroups groups;
    grouping +=
        Seconds([&] { groups = group(mesh, v.pointId, emw::kGroupSize, emw::kGroupCount); });
    embedding += Seconds([&] { embed(mesh, codeword, groups, v.pointId); });
  }
  t.push_back(grouping);
  t.push_back(embedding);
  if (finalLinks)
  {
    t.push_back(Seconds([&] { mesh->BuildLinks(0); }));
  }
}

} // namespace

int main(int argc, char** argv)
{
  const std::string kind = argc > 1 ? argv[1] : "terrain";
  const int size = argc > 2 ? std::atoi(argv[2]) : 708;
  char folder[] = "/tmp/emw-core-timing-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
  {
    std::perror("scratch folder");
    return 1;
  }
  const std::string watermark = "10110011100011110000111110000011";
  const std::string codeword = emw::EncodeHamming(watermark, 32);
  vtkSmartPointer<vtkPolyData> model =
      kind == "torus" ? emwtest::MakeBumpyTorus(size, size) : emwtest::MakeTerrainScan(size, size);
  std::printf("model: %s %d, %lld points, %lld triangles (in %s, removed afterwards)\n",
              kind.c_str(), size, static_cast<long long>(model->GetNumberOfPoints()),
              static_cast<long long>(model->GetNumberOfPolys()), folder);

  // The library's console output would drown the table.
  std::ostringstream console;
  std::streambuf* realCout = std::cout.rdbuf(console.rdbuf());

  for (const std::string file : {"model.stl", "model.ply"})
  {
    const emw::ModelFormat format = *emw::FormatFromPath(file);
    if (format == emw::ModelFormat::Stl ? !emwtest::WriteStl(model, file)
                                        : !emwtest::WritePly(model, file))
    {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    std::vector<Row> rows;
    vtkSmartPointer<vtkPolyData> read, mesh;
    rows.push_back({"read", Seconds([&] { read = emw::ReadModel(file, format).mesh; })});
    rows.push_back({"clean", Seconds([&] { mesh = emw::CleanMesh(read); })});
    {
      // One NaN and one huge coordinate: once they sent cleaning to vtkCleanPolyData, whose
      // point bins collapse under the huge one. Both copies are made alike; the goal is at
      // most twice the untouched one's time.
      vtkNew<vtkPolyData> untouched, hostile;
      untouched->DeepCopy(read);
      hostile->DeepCopy(read);
      double p[3];
      hostile->GetPoint(0, p);
      p[0] = std::numeric_limits<double>::quiet_NaN();
      hostile->GetPoints()->SetPoint(0, p);
      hostile->GetPoint(5, p);
      p[1] = 1e37;
      hostile->GetPoints()->SetPoint(5, p);
      rows.push_back(
          {"clean, a copy", Seconds([&] { emw::CleanMesh(untouched); }), std::nullopt, false});
      rows.push_back({"clean, a copy with NaN and 1e37", Seconds([&] { emw::CleanMesh(hostile); }),
                      std::nullopt, false});
    }
    read = nullptr;
    vtkNew<vtkPolyData> plainMesh;
    plainMesh->DeepCopy(mesh);

    std::vector<double> fast, plain;
    TimeSequence(mesh, codeword, fast, emw::SelectReferenceVertices, emw::RaiseVertexValence,
                 emw::FindTopValenceVertices, emw::GroupTrianglesByDistance, emw::EmbedCodeword,
                 false);
    TimeSequence(plainMesh, codeword, plain, emwref::SelectReferenceVertices,
                 emwref::RaiseVertexValence, emwref::FindTopValenceVertices,
                 emwref::GroupTrianglesByDistance, emwref::EmbedCodeword, true);
    const char* stages[] = {
        "select", "raise", "find", "group (3 vertices)", "embed (3 vertices)", "final links"};
    for (size_t i = 0; i < plain.size(); ++i)
    {
      rows.push_back(
          {stages[i], i < fast.size() ? std::optional<double>(fast[i]) : std::nullopt, plain[i]});
    }

    const double pass1 = Seconds([&] { emw::TakeFilterPointNormals(mesh); });
    const double both = Seconds([&] { emw::RecomputePointNormals(mesh); });
    rows.push_back({"normals pass 1", pass1});
    rows.push_back({"normals pass 2 (both - pass 1)", both - pass1});
    mesh->GetPointData()->SetTCoords(nullptr);
    rows.push_back({"write", Seconds([&] { emw::WriteModel(mesh, format, "written-" + file); })});

    const std::u16string in = emw::Utf16FromUtf8(file), mark = emw::Utf16FromUtf8(watermark),
                         out = emw::Utf16FromUtf8("exported-" + file);
    int code = 0;
    const double whole =
        Seconds([&] { code = AddWatermarkToModel32(in.c_str(), mark.c_str(), out.c_str()); });

    std::cout.rdbuf(realCout);
    std::printf("\n%s (%lld points, %lld triangles after the run)\n", file.c_str(),
                static_cast<long long>(mesh->GetNumberOfPoints()),
                static_cast<long long>(mesh->GetNumberOfPolys()));
    std::printf("  %-32s %10s %10s\n", "stage", "fast ms", "plain ms");
    double total = 0;
    for (const Row& r : rows)
    {
      total += r.inSum ? r.fast.value_or(0.0) : 0.0;
      if (!r.fast)
      {
        std::printf("  %-32s %10s %10.1f\n", r.stage.c_str(), "-", 1e3 * *r.plain);
      }
      else if (r.plain)
      {
        std::printf("  %-32s %10.1f %10.1f\n", r.stage.c_str(), 1e3 * *r.fast, 1e3 * *r.plain);
      }
      else
      {
        std::printf("  %-32s %10.1f\n", r.stage.c_str(), 1e3 * *r.fast);
      }
    }
    std::printf("  %-32s %10.1f\n", "sum of stages", 1e3 * total);
    std::printf("  %-32s %10.1f   (result %d)\n", "AddWatermarkToModel32, whole", 1e3 * whole,
                code);
    std::fflush(stdout);
    std::cout.rdbuf(console.rdbuf());
  }
  std::cout.rdbuf(realCout);
  // The models and their outputs are large; nothing is kept.
  if (chdir("/") == 0)
  {
    vtksys::SystemTools::RemoveADirectory(folder);
  }
  return 0;
}
