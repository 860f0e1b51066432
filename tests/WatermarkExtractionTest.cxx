// Over 650 lines: the reading's cases share the fixture, the model table and the expectations
// at the top; split, each part would need its own copy of them.
// Reading a watermark back: the marks, the votes around them and the decision, on meshes
// watermarked in memory the way a run does it, and attacked the way copies are.
#include "extraction/WatermarkExtraction.h"

#include "MeshAttacks.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "SmallMeshes.h"
#include "TestSupport.h"
#include "cleaning/CellKeepingMerge.h"
#include "cleaning/MeshCleaning.h"
#include "code/HammingCode.h"
#include "embedding/CornerOrder.h"
#include "embedding/TriangleGroups.h"
#include "embedding/WatermarkSequence.h"
#include "entry/ExtractionRun.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"
#include "marks/Fan.h"
#include "marks/ReferenceVertexSelection.h"
#include "marks/TopValenceVertices.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using emw::ExtractionReason;
using emw::ExtractionVerdict;
using emw::WatermarkReading;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;

vtkSmartPointer<vtkPolyData> Copy(vtkPolyData* mesh)
{
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  return copy;
}

struct Model
{
  const char* name;
  std::function<vtkSmartPointer<vtkPolyData>()> make;
};

const Model kModels[] = {
    {"terrain scan", [] { return emwtest::MakeTerrainScan(80, 80); }},
    {"noisy grid", [] { return emwtest::MakeGrid(80, 80, 0.01); }},
    {"bumpy torus", [] { return emwtest::MakeBumpyTorus(120, 60); }},
    {"cylinder part", [] { return emwtest::MakeCylinderPart(96, 80); }},
};

// The embedding writes its logs into the working directory: each test runs in a scratch one.
class Extraction : public ::testing::Test
{
protected:
  emwtest::ScratchDir dir_;
  emwtest::ScopedWorkingDir cwd_{dir_.Path()};

  // Watermarks a copy of mesh as a run does between cleaning and the final normals.
  static vtkSmartPointer<vtkPolyData> Watermarked(vtkPolyData* mesh, const std::string& id)
  {
    vtkSmartPointer<vtkPolyData> marked = Copy(mesh);
    EXPECT_EQ(emw::WatermarkMesh(marked, emw::EncodeHamming(id, 32)).code, 0);
    return marked;
  }
};

void ExpectFound(const WatermarkReading& r, const std::string& id, const std::string& what)
{
  EXPECT_EQ(r.status, 0) << what;
  EXPECT_EQ(r.verdict, ExtractionVerdict::Found) << what << ": " << emw::ReasonKey(r.reason);
  EXPECT_EQ(r.watermark, id) << what;
  EXPECT_EQ(r.codeword, emw::EncodeHamming(id, 32)) << what;
}

void ExpectNoWatermark(const WatermarkReading& r, const std::string& what)
{
  EXPECT_NE(r.verdict, ExtractionVerdict::Found) << what << " read " << r.watermark;
  EXPECT_TRUE(r.watermark.empty()) << what;
  EXPECT_TRUE(r.codeword.empty()) << what;
  EXPECT_EQ(r.confidence, 0.0) << what;
}

TEST_F(Extraction, ReadsBackWhatWasEmbeddedInEveryKindOfModel)
{
  for (const Model& model : kModels)
  {
    for (const std::string& id : {kSampleId, std::string(32, '1'), "1" + std::string(31, '0')})
    {
      const std::string what = std::string(model.name) + " with " + id;
      const WatermarkReading r = emw::ExtractWatermark(Watermarked(model.make(), id));
      ExpectFound(r, id, what);
      EXPECT_EQ(r.codewordRead, r.codeword) << what;
      EXPECT_EQ(r.correctedPosition, 0) << what;
      EXPECT_TRUE(r.uncertainGroups.empty()) << what;
      EXPECT_EQ(r.confidence, 1.0) << what;
      ASSERT_EQ(r.marks.size(), 3u) << what;
      for (const emw::MarkReading& mark : r.marks)
      {
        EXPECT_TRUE(mark.used) << what;
        EXPECT_GE(mark.fanPoints, 2) << what;
        EXPECT_GE(mark.valence, r.runnerUpValence + 2) << what;
      }
    }
  }
}

TEST_F(Extraction, UnmarkedModelsAreNotFound)
{
  struct Case
  {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    ExtractionReason reason;
  };
  const Case cases[] = {
      // Regular meshes read as all zeros around any vertex near a corner: only the missing
      // marks keep them from reading as a watermark.
      {"flat grid", emwtest::MakeGrid(80, 80), ExtractionReason::TooManyTopVertices},
      {"terrain scan", emwtest::MakeTerrainScan(80, 80), ExtractionReason::TooManyTopVertices},
      {"bumpy torus", emwtest::MakeBumpyTorus(120, 60), ExtractionReason::TooManyTopVertices},
      // The two cap centres stand out by valence like marks, but carry no fan.
      {"cylinder part", emwtest::MakeCylinderPart(96, 80), ExtractionReason::NoFan},
      // A disc fanned from its centre: the centre stands out by valence, and every rim point
      // is used by two triangles around it, in a closed ring rather than a fan's open run.
      {"wheel", emwtest::MakeWheel(200000), ExtractionReason::NoFan},
      // Smoothing bends the rims towards the centres; they are still no fans.
      {"cylinder part, smoothed",
       emwtools::SmoothUniformLaplacian(emwtest::MakeCylinderPart(96, 80), 3),
       ExtractionReason::NoFan},
      {"wheel, smoothed", emwtools::SmoothUniformLaplacian(emwtest::MakeWheel(200000), 3),
       ExtractionReason::NoFan},
      {"empty mesh", vtkSmartPointer<vtkPolyData>::New(), ExtractionReason::NoTopVertex},
  };
  for (const Case& c : cases)
  {
    const WatermarkReading r = emw::ExtractWatermark(c.mesh);
    ExpectNoWatermark(r, c.name);
    EXPECT_EQ(r.verdict, ExtractionVerdict::NotFound) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name << ": " << emw::ReasonKey(r.reason);
    EXPECT_TRUE(r.codewordRead.empty()) << c.name;
  }
  EXPECT_EQ(emw::ExtractWatermark(nullptr).verdict, ExtractionVerdict::NotFound);
}

// A triangle list whose every triangle starts at its smallest point id, as some tools write it.
vtkSmartPointer<vtkPolyData> WithCanonicalCornerOrder(vtkPolyData* mesh)
{
  vtkSmartPointer<vtkPolyData> copy = Copy(mesh);
  vtkNew<vtkCellArray> polys;
  vtkNew<vtkIdList> cell;
  for (vtkIdType c = 0; c < mesh->GetPolys()->GetNumberOfCells(); ++c)
  {
    mesh->GetPolys()->GetCellAtId(c, cell);
    vtkIdType ids[3] = {cell->GetId(0), cell->GetId(1), cell->GetId(2)};
    std::rotate(ids, std::min_element(ids, ids + 3), ids + 3);
    polys->InsertNextCell(3, ids);
  }
  copy->SetPolys(polys);
  return copy;
}

TEST_F(Extraction, MarksWithoutTheirCornerOrderNeverReadAsAWatermark)
{
  // Fans but no embedding: the mesh's own corner order reads as all zeros on a grid.
  vtkSmartPointer<vtkPolyData> grid = emwtest::MakeGrid(80, 80, 0.01);
  const std::vector<emw::VertexValence> references = emw::SelectReferenceVertices(grid, 3);
  ASSERT_FALSE(references.empty());
  emw::RaiseVertexValence(grid, references, references.front().valence + 2);
  WatermarkReading r = emw::ExtractWatermark(grid);
  ExpectNoWatermark(r, "fans only");
  EXPECT_EQ(r.reason, ExtractionReason::NaturalOrder);
  EXPECT_EQ(r.codewordRead, std::string(38, '0'));
  // Read under the other corner maps, the mesh's own order is still no watermark.
  for (const emwtools::FaceInversion inversion :
       {emwtools::FaceInversion::SwapFirstTwo, emwtools::FaceInversion::SwapOuter})
  {
    ExpectNoWatermark(emw::ExtractWatermark(emwtools::InvertFaces(grid, inversion)),
                      "fans only, inverted");
  }

  // A watermarked scan whose corner order a tool reset keeps its marks, not its watermark.
  r = emw::ExtractWatermark(
      WithCanonicalCornerOrder(Watermarked(emwtest::MakeTerrainScan(80, 80), kSampleId)));
  ExpectNoWatermark(r, "canonical corner order");
  EXPECT_EQ(r.verdict, ExtractionVerdict::Damaged);

  // So the all-zero watermark cannot be read back either.
  r = emw::ExtractWatermark(Watermarked(emwtest::MakeBumpyTorus(120, 60), std::string(32, '0')));
  ExpectNoWatermark(r, "all-zero watermark");
  EXPECT_EQ(r.reason, ExtractionReason::NaturalOrder);
}

// Every group of every mark votes one way only: a triangle shared by two marks' groups voted
// for the mark whose rotation it shows.
void ExpectUnanimousGroups(const WatermarkReading& r, const std::string& what)
{
  for (const emw::MarkReading& mark : r.marks)
  {
    for (const emw::GroupVotes& g : mark.groups)
    {
      EXPECT_EQ(std::min(g.zeros, g.ones), 0) << what;
    }
  }
}

TEST_F(Extraction, ATriangleInTheGroupsOfTwoMarksVotesForTheLaterOne)
{
  // Small enough that each mark's 1140 grouped triangles overlap the others'.
  const vtkSmartPointer<vtkPolyData> small =
      Watermarked(emwtest::MakeTerrainScan(30, 30), kSampleId);
  const vtkIdType polygons = small->GetNumberOfPolys();
  ASSERT_LT(polygons, 2 * 38 * 30);
  for (const auto& [what, mesh] :
       {std::make_pair("as embedded", small),
        std::make_pair("renumbered", emwtools::RenumberPoints(small, 7)),
        std::make_pair("shuffled", emwtools::ShuffleTriangles(small, 7))})
  {
    const WatermarkReading r = emw::ExtractWatermark(mesh);
    ExpectFound(r, kSampleId, what);
    ExpectUnanimousGroups(r, what);
    long votes = 0;
    for (const emw::MarkReading& mark : r.marks)
    {
      for (const emw::GroupVotes& g : mark.groups)
      {
        votes += g.zeros + g.ones;
      }
    }
    // No triangle votes twice, so the marks together hold fewer votes than triangles.
    EXPECT_LE(votes, polygons) << what;
  }
}

TEST_F(Extraction, TheReadIsGeometricAndSurvivesRenumberingShufflingAndSimilarity)
{
  struct Attack
  {
    const char* name;
    std::function<vtkSmartPointer<vtkPolyData>(vtkPolyData*)> apply;
  };
  const Attack attacks[] = {
      {"renumbered points", [](vtkPolyData* m) { return emwtools::RenumberPoints(m, 3); }},
      {"shuffled triangles", [](vtkPolyData* m) { return emwtools::ShuffleTriangles(m, 3); }},
      {"similarity", [](vtkPolyData* m) { return emwtools::TransformBySimilarity(m); }},
      {"16-bit coordinates", [](vtkPolyData* m) { return emwtools::QuantizeCoordinates(m, 16); }},
  };
  for (const Model& model : kModels)
  {
    const vtkSmartPointer<vtkPolyData> marked = Watermarked(model.make(), kSampleId);
    for (const Attack& attack : attacks)
    {
      const std::string what = std::string(model.name) + ", " + attack.name;
      const WatermarkReading r = emw::ExtractWatermark(attack.apply(marked));
      ExpectFound(r, kSampleId, what);
      EXPECT_EQ(r.codewordRead, r.codeword) << what; // no bit lost
    }
  }
}

TEST_F(Extraction, FaceInversionAndSmoothingKeepTheWatermark)
{
  using emwtools::FaceInversion;
  struct Attack
  {
    const char* name;
    std::function<vtkSmartPointer<vtkPolyData>(vtkPolyData*)> apply;
    int firstCorner; // where the corner the embedding put first ends up
    // The cylinder part's side mark carries the watermark alone, and its fan of 93 thin
    // triangles pulls it onto them at the first full step of smoothing; after three such steps
    // its neighbours have followed it and it is read as damaged (or not at all), never as
    // another ID.
    bool cylinderToo = true;
  };
  const Attack attacks[] = {
      {"inverted as (b, a, c)",
       [](vtkPolyData* m) { return emwtools::InvertFaces(m, FaceInversion::SwapFirstTwo); }, 1},
      {"inverted as (c, b, a)",
       [](vtkPolyData* m) { return emwtools::InvertFaces(m, FaceInversion::SwapOuter); }, 2},
      {"inverted as (a, c, b)",
       [](vtkPolyData* m) { return emwtools::InvertFaces(m, FaceInversion::SwapLastTwo); }, 0},
      {"smoothed once", [](vtkPolyData* m) { return emwtools::SmoothUniformLaplacian(m, 1); }, 0},
      {"smoothed three times",
       [](vtkPolyData* m) { return emwtools::SmoothUniformLaplacian(m, 3); }, 0},
      // Full steps, with the fan's T-junction smoothed by itself: the mark lands on its fan.
      {"smoothed once as MeshLab does",
       [](vtkPolyData* m) { return emwtools::SmoothLikeMeshLab(m, 1); }, 0},
      {"smoothed three times as MeshLab does",
       [](vtkPolyData* m) { return emwtools::SmoothLikeMeshLab(m, 3); }, 0, false},
      {"inverted as (b, a, c) and smoothed once",
       [](vtkPolyData* m)
       {
         return emwtools::SmoothUniformLaplacian(
             emwtools::InvertFaces(m, FaceInversion::SwapFirstTwo), 1);
       },
       1},
      {"renumbered, shuffled and inverted as (c, b, a)",
       [](vtkPolyData* m)
       {
         return emwtools::InvertFaces(emwtools::ShuffleTriangles(emwtools::RenumberPoints(m, 5), 5),
                                      FaceInversion::SwapOuter);
       },
       2},
  };
  for (const Model& model : kModels)
  {
    const vtkSmartPointer<vtkPolyData> marked = Watermarked(model.make(), kSampleId);
    for (const Attack& attack : attacks)
    {
      const std::string what = std::string(model.name) + ", " + attack.name;
      const WatermarkReading r = emw::ExtractWatermark(attack.apply(marked));
      if (!attack.cylinderToo && model.name == kModels[3].name)
      {
        EXPECT_TRUE(r.verdict != ExtractionVerdict::Found || r.watermark == kSampleId) << what;
        continue;
      }
      ExpectFound(r, kSampleId, what);
      EXPECT_EQ(r.firstCorner, attack.firstCorner) << what;
    }
  }
}

TEST_F(Extraction, AMeshAboutToBeWrittenReadsAsItsWrittenFileReadsBack)
{
  struct Case
  {
    const char* name;
    vtkSmartPointer<vtkPolyData> marked;
  };
  // Far from the origin, single precision resolves a thousandth: the cylinder's side fan of 93
  // triangles over an edge of 0.05 has points that coincide, which reading the file merges (and
  // the STL reader drops the triangles that lose a corner).
  vtkSmartPointer<vtkPolyData> far = emwtest::MakeCylinderPart(96, 80);
  for (vtkIdType i = 0; i < far->GetNumberOfPoints(); ++i)
  {
    double p[3];
    far->GetPoint(i, p);
    far->GetPoints()->SetPoint(i, p[0] + 1e4, p[1] + 1e4, p[2] + 1e4);
  }
  const Case cases[] = {
      {"terrain scan", Watermarked(emwtest::MakeTerrainScan(80, 80), kSampleId)},
      {"cylinder part far from the origin", Watermarked(far, kSampleId)},
      {"cylinder part", Watermarked(emwtest::MakeCylinderPart(96, 80), kSampleId)},
  };
  for (const Case& c : cases)
  {
    for (const char* name : {"m.stl", "m.ply", "m.obj"})
    {
      const std::string what = std::string(c.name) + " as " + name;
      const std::string path = dir_ / name;
      const emw::ModelFormat format = *emw::FormatFromPath(path);
      const WatermarkReading asWritten = emw::ExtractWatermarkAsWritten(c.marked, format);
      ASSERT_TRUE(emw::WriteModel(c.marked, format, path)) << what;
      const WatermarkReading fromFile = emw::ReadWatermarkOfModel(path);
      EXPECT_EQ(asWritten.verdict, fromFile.verdict) << what;
      EXPECT_EQ(asWritten.reason, fromFile.reason) << what;
      EXPECT_EQ(asWritten.watermark, fromFile.watermark) << what;
      EXPECT_EQ(asWritten.codewordRead, fromFile.codewordRead) << what;
      ASSERT_EQ(asWritten.marks.size(), fromFile.marks.size()) << what;
      for (size_t m = 0; m < fromFile.marks.size(); ++m)
      {
        EXPECT_EQ(asWritten.marks[m].valence, fromFile.marks[m].valence) << what;
        EXPECT_EQ(asWritten.marks[m].fanPoints, fromFile.marks[m].fanPoints) << what;
      }
    }
  }
  EXPECT_EQ(emw::ExtractWatermarkAsWritten(cases[0].marked, emw::ModelFormat::Stl).watermark,
            kSampleId);
}

TEST_F(Extraction, AFanEndSmoothedOntoTheFansFirstPointStaysApartInPlyAndObjFiles)
{
  // A full step with the T-junction smoothed by itself puts the end of a two-point fan exactly
  // on the fan's first point. Merging the two, as cleaning does, takes the fan and the mark.
  const vtkSmartPointer<vtkPolyData> smoothed =
      emwtools::SmoothLikeMeshLab(Watermarked(emwtest::MakeBumpyTorus(120, 60), kSampleId), 1);
  ASSERT_TRUE(emw::MergingJoinsCellCorners(smoothed));
  ExpectNoWatermark(emw::ExtractWatermark(emw::CleanMesh(smoothed)), "cleaned as embedding does");
  for (const char* name : {"s.ply", "s.obj", "s.stl"})
  {
    const std::string path = dir_ / name;
    ASSERT_TRUE(emw::WriteModel(smoothed, *emw::FormatFromPath(path), path)) << name;
    const WatermarkReading r = emw::ReadWatermarkOfModel(path);
    if (std::string(name) == "s.stl")
    {
      // STL keeps no point apart from another at its position: never another ID, though.
      EXPECT_TRUE(r.verdict != ExtractionVerdict::Found || r.watermark == kSampleId) << name;
      continue;
    }
    ExpectFound(r, kSampleId, name);
  }
}

TEST_F(Extraction, CuttingOneMarkAwayLeavesTheOthersReadable)
{
  const vtkSmartPointer<vtkPolyData> marked =
      Watermarked(emwtest::MakeTerrainScan(120, 120), kSampleId);
  const vtkSmartPointer<vtkPolyData> cropped = emwtools::CropNearestMark(marked);
  ASSERT_TRUE(cropped);
  const WatermarkReading r = emw::ExtractWatermark(cropped);
  ExpectFound(r, kSampleId, "cropped");
  // On this scan the marks line up along one edge, and the cut takes the nearest two.
  EXPECT_LT(r.marks.size(), 3u);
  EXPECT_GE(r.marks.size(), 1u);
}

TEST_F(Extraction, HeavyAttacksNeverGiveAWrongWatermark)
{
  for (const Model& model : {kModels[0], kModels[3]})
  {
    const vtkSmartPointer<vtkPolyData> marked = Watermarked(model.make(), kSampleId);
    std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> copies;
    for (double percent : {0.2, 0.5, 1.0, 2.0, 5.0})
    {
      for (unsigned seed : {1u, 2u, 3u})
      {
        copies.emplace_back("noise " + std::to_string(percent) + "% seed " + std::to_string(seed),
                            emwtools::AddUniformNoise(marked, percent, seed));
      }
    }
    for (int bits : {12, 10, 8, 6})
    {
      copies.emplace_back(std::to_string(bits) + "-bit coordinates",
                          emwtools::QuantizeCoordinates(marked, bits));
    }
    copies.emplace_back("cropped twice",
                        emwtools::CropNearestMark(emwtools::CropNearestMark(marked)));
    for (double fraction : {1e-4, 1e-3, 1e-2})
    {
      copies.emplace_back("merged by distance " + std::to_string(fraction),
                          emwtools::MergeByDistance(marked, fraction));
    }
    copies.emplace_back(
        "noise 0.2% and smoothed",
        emwtools::SmoothUniformLaplacian(emwtools::AddUniformNoise(marked, 0.2, 4), 3));
    // Inverted faces: every corner map is open to the reading, none may give a wrong ID.
    for (size_t i = 0, n = copies.size(); i < n; ++i)
    {
      for (const auto& [name, inversion] :
           {std::make_pair(", inverted as (b, a, c)", emwtools::FaceInversion::SwapFirstTwo),
            std::make_pair(", inverted as (c, b, a)", emwtools::FaceInversion::SwapOuter)})
      {
        copies.emplace_back(copies[i].first + name,
                            emwtools::InvertFaces(copies[i].second, inversion));
      }
    }
    int refused = 0;
    for (const auto& [what, copy] : copies)
    {
      const WatermarkReading r = emw::ExtractWatermark(copy);
      if (r.verdict == ExtractionVerdict::Found)
      {
        EXPECT_EQ(r.watermark, kSampleId) << model.name << ", " << what;
      }
      else
      {
        ExpectNoWatermark(r, std::string(model.name) + ", " + what);
        ++refused;
      }
    }
    EXPECT_GT(refused, 0) << model.name << ": the attacks never defeated the reading";
    EXPECT_NE(emw::ExtractWatermark(emwtools::AddUniformNoise(marked, 5.0, 1)).verdict,
              ExtractionVerdict::Found)
        << model.name << ": 5% noise leaves nothing readable";
  }
}

// Rotates the triangles of group `group` around every mark to show `bit`, `count` of them
// (all when count < 0), with the embedding's own rotation.
void ForceGroupBit(vtkPolyData* mesh, int group, char bit, int count)
{
  for (const emw::VertexValence& mark : emw::FindTopValenceVertices(mesh, 3))
  {
    const emw::TriangleGroups groups = emw::GroupTrianglesByDistance(mesh, mark.pointId, 30, 38);
    emw::TriangleGroups only(groups.size());
    const std::vector<vtkIdType>& chosen = groups[static_cast<size_t>(group)];
    only[static_cast<size_t>(group)].assign(chosen.begin(),
                                            count < 0 ? chosen.end() : chosen.begin() + count);
    emw::EmbedCodeword(mesh, std::string(38, bit), only, mark.pointId);
  }
}

TEST_F(Extraction, OnlyAnUncertainGroupIsEverCorrected)
{
  const vtkSmartPointer<vtkPolyData> torus = emwtest::MakeBumpyTorus(120, 60);
  const std::string codeword = emw::EncodeHamming(kSampleId, 32);
  const int one = static_cast<int>(codeword.find('1'));      // a group that carries "1"
  const int zero = static_cast<int>(codeword.find('0', 10)); // and one that carries "0"

  // Half of a group's triangles turned: an even vote, which the code settles.
  vtkSmartPointer<vtkPolyData> mesh = Watermarked(torus, kSampleId);
  ForceGroupBit(mesh, one, '0', 15);
  WatermarkReading r = emw::ExtractWatermark(mesh);
  ExpectFound(r, kSampleId, "one even group");
  EXPECT_EQ(r.uncertainGroups, std::vector<int>{one + 1});
  EXPECT_EQ(r.correctedPosition, one + 1);
  EXPECT_LT(r.confidence, 1.0);

  // A whole group turned: a clear vote for the wrong bit, which the code would have to
  // overrule. That is not done: two such groups would make a wrong watermark.
  mesh = Watermarked(torus, kSampleId);
  ForceGroupBit(mesh, one, '0', -1);
  r = emw::ExtractWatermark(mesh);
  ExpectNoWatermark(r, "one group turned");
  EXPECT_EQ(r.verdict, ExtractionVerdict::Damaged);
  EXPECT_EQ(r.reason, ExtractionReason::ReliableGroupWrong);

  // Two even groups: too much for the code.
  mesh = Watermarked(torus, kSampleId);
  ForceGroupBit(mesh, one, '0', 15);
  ForceGroupBit(mesh, zero, '1', 15);
  r = emw::ExtractWatermark(mesh);
  ExpectNoWatermark(r, "two even groups");
  EXPECT_EQ(r.reason, ExtractionReason::UncertainGroups);
  EXPECT_EQ(r.uncertainGroups.size(), 2u);
}

TEST_F(Extraction, MarksThatReadDifferentWatermarksAreDamaged)
{
  vtkSmartPointer<vtkPolyData> mesh = Watermarked(emwtest::MakeBumpyTorus(120, 60), kSampleId);
  // One mark rewritten with another watermark.
  const std::vector<emw::VertexValence> marks = emw::FindTopValenceVertices(mesh, 3);
  ASSERT_EQ(marks.size(), 3u);
  emw::EmbedCodeword(mesh, emw::EncodeHamming(kOtherSampleId, 32),
                     emw::GroupTrianglesByDistance(mesh, marks[1].pointId, 30, 38),
                     marks[1].pointId);
  const WatermarkReading r = emw::ExtractWatermark(mesh);
  ExpectNoWatermark(r, "two watermarks");
  EXPECT_EQ(r.reason, ExtractionReason::MarksDisagree);
}

// A grouped triangle's corners as its cell holds them, and which of them lies nearest the
// mark, which farthest and which between, by squared distance.
struct RankedCorners
{
  std::array<vtkIdType, 3> ids{};
  std::array<double, 3> d{};
  int nearest = 0, middle = 1, farthest = 2;
};

RankedCorners RankCorners(vtkPolyData* mesh, vtkIdType polygon, const double mark[3])
{
  vtkNew<vtkIdList> cell;
  mesh->GetPolys()->GetCellAtId(polygon, cell);
  RankedCorners c;
  for (int i = 0; i < 3; ++i)
  {
    c.ids[static_cast<size_t>(i)] = cell->GetId(i);
    double p[3];
    mesh->GetPoint(cell->GetId(i), p);
    c.d[static_cast<size_t>(i)] = vtkMath::Distance2BetweenPoints(p, mark);
  }
  std::array<int, 3> order{0, 1, 2};
  std::sort(order.begin(), order.end(),
            [&](int a, int b)
            { return c.d[static_cast<size_t>(a)] < c.d[static_cast<size_t>(b)]; });
  c.nearest = order[0];
  c.middle = order[1];
  c.farthest = order[2];
  return c;
}

// Rewrites every triangle grouped around the mark so that its corner at position `shows` is
// the one that shows the group's bit of codeword (the nearest for "0", the farthest for "1"),
// the opposite extreme stands at `opposite` and the middle corner at the third position. The
// corner map of `shows` then reads codeword, that of `opposite` its complement, each with
// every group unanimous.
void ShowCodeword(vtkPolyData* mesh, vtkIdType mark, const emw::TriangleGroups& groups,
                  const std::string& codeword, int shows, int opposite)
{
  double r[3];
  mesh->GetPoint(mark, r);
  for (size_t g = 0; g < groups.size(); ++g)
  {
    for (vtkIdType polygon : groups[g])
    {
      const RankedCorners c = RankCorners(mesh, polygon, r);
      const bool one = codeword[g] == '1';
      vtkIdType cell[3];
      cell[shows] = c.ids[static_cast<size_t>(one ? c.farthest : c.nearest)];
      cell[opposite] = c.ids[static_cast<size_t>(one ? c.nearest : c.farthest)];
      cell[3 - shows - opposite] = c.ids[static_cast<size_t>(c.middle)];
      mesh->GetPolys()->ReplaceCellAtId(polygon, 3, cell);
    }
  }
  mesh->GetPolys()->Modified();
  mesh->Modified();
}

// Makes the corner map of `kept` clearer than that of `weakened` by one triangle around the
// mark: one whose middle corner lies much nearer (in squared distance) the corner at `kept`
// than the one at `weakened` gets its middle corner at `weakened`, where it now votes like the
// corner at `kept`, against its group under the map of `weakened`. A triangle in the middle of
// its group is taken, never one that could be as far as a neighbouring group's. False when
// none fits.
bool WeakenCornerMap(vtkPolyData* mesh, vtkIdType mark, const emw::TriangleGroups& groups,
                     int weakened, int kept)
{
  double r[3];
  mesh->GetPoint(mark, r);
  for (const std::vector<vtkIdType>& group : groups)
  {
    for (size_t i = group.size() / 3; i < 2 * group.size() / 3; ++i)
    {
      const RankedCorners c = RankCorners(mesh, group[i], r);
      const int third = 3 - weakened - kept;
      if (c.middle != third)
      {
        continue;
      }
      const double toKept =
          std::fabs(c.d[static_cast<size_t>(third)] - c.d[static_cast<size_t>(kept)]);
      const double toWeakened =
          std::fabs(c.d[static_cast<size_t>(weakened)] - c.d[static_cast<size_t>(third)]);
      if (!(3.0 * toKept < toWeakened))
      {
        continue;
      }
      std::array<vtkIdType, 3> cell = c.ids;
      std::swap(cell[static_cast<size_t>(weakened)], cell[static_cast<size_t>(third)]);
      mesh->GetPolys()->ReplaceCellAtId(group[i], 3, cell.data());
      mesh->GetPolys()->Modified();
      mesh->Modified();
      return true;
    }
  }
  return false;
}

TEST_F(Extraction, CornerMapsThatReadDifferentlyAndAreEquallyClearReadNothing)
{
  const std::string codeword = emw::EncodeHamming(kSampleId, 32);
  const std::string otherCodeword = emw::EncodeHamming(kOtherSampleId, 32);
  const vtkSmartPointer<vtkPolyData> marked =
      Watermarked(emwtest::MakeBumpyTorus(120, 60), kSampleId);
  const std::vector<emw::VertexValence> marks = emw::FindTopValenceVertices(marked, 3);
  ASSERT_EQ(marks.size(), 3u);
  std::vector<emw::TriangleGroups> groups;
  std::set<vtkIdType> grouped;
  for (const emw::VertexValence& mark : marks)
  {
    groups.push_back(emw::GroupTrianglesByDistance(marked, mark.pointId, 30, 38));
    for (const std::vector<vtkIdType>& group : groups.back())
    {
      for (vtkIdType polygon : group)
      {
        // Each triangle is rewritten for one mark only.
        ASSERT_TRUE(grouped.insert(polygon).second) << "groups overlap at " << polygon;
      }
    }
  }

  struct Pair
  {
    int first, second; // the positions whose corner maps read the two watermarks
  };
  // One triangle voting against its group under one of the two maps leaves the other the
  // clearer by two votes: that map is read.
  enum class Clearer
  {
    Neither,
    First,
    Second
  };
  for (const Pair pair : {Pair{0, 1}, Pair{0, 2}, Pair{1, 2}})
  {
    for (const Clearer clearer : {Clearer::Neither, Clearer::First, Clearer::Second})
    {
      const std::string what = "maps " + std::to_string(pair.first) + " and " +
                               std::to_string(pair.second) +
                               (clearer == Clearer::Neither ? ", equally clear"
                                : clearer == Clearer::First ? ", the first clearer"
                                                            : ", the second clearer");
      // Two marks carry the sample ID under the first map, the third carries the other ID
      // under the second. Every triangle shows one extreme to each map, so both maps read
      // every group unanimously: the first reads the sample ID's codeword around two marks and
      // the other's complement (which never decodes) around the third, the second the other
      // way round. The middle corners, left to the remaining map, lean either way.
      const vtkSmartPointer<vtkPolyData> mesh = Copy(marked);
      ShowCodeword(mesh, marks[0].pointId, groups[0], codeword, pair.first, pair.second);
      ShowCodeword(mesh, marks[1].pointId, groups[1], codeword, pair.first, pair.second);
      ShowCodeword(mesh, marks[2].pointId, groups[2], otherCodeword, pair.second, pair.first);
      if (clearer == Clearer::First)
      {
        ASSERT_TRUE(WeakenCornerMap(mesh, marks[0].pointId, groups[0], pair.second, pair.first))
            << what;
      }
      else if (clearer == Clearer::Second)
      {
        ASSERT_TRUE(WeakenCornerMap(mesh, marks[2].pointId, groups[2], pair.first, pair.second))
            << what;
      }

      const WatermarkReading r = emw::ExtractWatermark(mesh);
      ASSERT_EQ(r.marks.size(), 3u) << what;
      switch (clearer)
      {
      case Clearer::Neither:
        ExpectNoWatermark(r, what);
        EXPECT_EQ(r.verdict, ExtractionVerdict::Damaged) << what;
        EXPECT_EQ(r.reason, ExtractionReason::CornerMapTied)
            << what << ": " << emw::ReasonKey(r.reason);
        EXPECT_STREQ(emw::ReasonKey(r.reason), "corner-map-tied") << what;
        EXPECT_EQ(r.firstCorner, -1) << what;
        break;
      case Clearer::First:
        ExpectFound(r, kSampleId, what);
        EXPECT_EQ(r.firstCorner, pair.first) << what;
        break;
      case Clearer::Second:
        ExpectFound(r, kOtherSampleId, what);
        EXPECT_EQ(r.firstCorner, pair.second) << what;
        break;
      }
    }
  }
}

TEST_F(Extraction, AModelWatermarkedTwiceReadsAsTheLaterWatermark)
{
  const vtkSmartPointer<vtkPolyData> twice =
      Watermarked(Watermarked(emwtest::MakeTerrainScan(80, 80), kSampleId), kOtherSampleId);
  ExpectFound(emw::ExtractWatermark(twice), kOtherSampleId, "watermarked twice");
}

} // namespace
