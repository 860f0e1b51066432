// The watermark sequence from end to end: models watermarked through the exported function,
// read back from the written files, and compared with the plain step-by-step coding.
#include "embedding/WatermarkSequence.h"

#include "EMwatermark.h"
#include "EmbedCalls.h"
#include "LiteralWatermark.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "SmallMeshes.h"
#include "TestSupport.h"
#include "WatermarkReadBack.h"
#include "cleaning/MeshCleaning.h"
#include "code/HammingCode.h"
#include "embedding/RunLayout.h"
#include "entry/WatermarkRun.h"
#include "extraction/WatermarkExtraction.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"
#include "marks/Valences.h"
#include "normals/OutputNormals.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>

namespace
{

using emwtest::ChildResult;
using emwtest::CodeOf;
using emwtest::EmbedInChild;
using emwtest::FileExists;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::RunInChild;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;

// Counts overlapping matches too, because the search resumes one byte after each hit: "aa" occurs
// twice in "aaa". The piece must not be empty, since an empty one would match at every position.
size_t Count(const std::string& text, const std::string& piece)
{
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
  {
    ++n;
  }
  return n;
}

// The result of FormatFromPath is dereferenced unchecked, so the path must end in an extension it
// recognises, as the .stl and .ply names used here do.
emw::ModelFormat FormatOf(const std::string& path)
{
  return *emw::FormatFromPath(path);
}

// The extension decides the writer, and the tests later derive the reader from the same path, so
// the two agree. Anything but STL is written as PLY.
bool WriteModelFixture(vtkPolyData* mesh, const std::string& path)
{
  return FormatOf(path) == emw::ModelFormat::Stl ? emwtest::WriteStl(mesh, path)
                                                 : emwtest::WritePly(mesh, path);
}

// Goes straight to VTK's reader instead of ReadCleanModel, so point ids, arrays and face order are
// the file's own and not the result of another cleaning. The returned smart pointer keeps the data
// alive after the reader is gone.
vtkSmartPointer<vtkPolyData> ReadPlyAsWritten(const std::string& path)
{
  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

using Position = std::array<double, 3>;

// Positions are compared exactly, with no tolerance. Counting them instead of collecting a set
// shows the loss of one of several coincident points. Coordinates must not be NaN, which has no
// place in the map's ordering.
std::map<Position, int> PositionCounts(vtkPolyData* mesh)
{
  std::map<Position, int> counts;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    ++counts[emwtest::PointOf(mesh, i)];
  }
  return counts;
}

TEST(WatermarkSequence, ModelsCarryTheCodewordAroundEveryMarkedVertex)
{
  ScratchDir dir;
  const std::string codeword = emw::EncodeHamming(kSampleId, 32);
  struct Case
  {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    std::string file;
  };
  // Each shape goes through both formats, as the file name selects the reader and writer. PLY
  // keeps shared point ids, while STL repeats the corner positions for each triangle, so the two
  // runs reach the embedding by different routes.
  const Case cases[] = {
      {"terrain scan, STL", emwtest::MakeTerrainScan(90, 90), "terrain.stl"},
      {"terrain scan, PLY", emwtest::MakeTerrainScan(90, 90, 11), "terrain.ply"},
      {"CAD cylinder, STL", emwtest::MakeCylinderPart(100, 60), "cylinder.stl"},
      {"CAD cylinder, PLY", emwtest::MakeCylinderPart(96, 64), "cylinder.ply"},
      {"organic torus, STL", emwtest::MakeBumpyTorus(90, 80), "torus.stl"},
      {"organic torus, PLY", emwtest::MakeBumpyTorus(100, 72), "torus.ply"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string input = dir / c.file, output = dir / ("marked-" + c.file);
    ASSERT_TRUE(WriteModelFixture(c.mesh, input));
    const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, output);
    ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;
    // The summary is printed once per marked vertex and includes the number of groups, so three
    // matches mean three vertices that each used 38 groups, one per codeword character.
    const size_t summaries = Count(r.out, "水印嵌入完成，使用了 38 个分组，总三角形数: ");
    EXPECT_EQ(summaries, 3u) << r.out;
    EXPECT_EQ(Count(r.out, "顶点 "), 3u) << r.out;

    // Both files pass through the same reading, which makes their counts comparable even for STL,
    // where the file itself has no shared points.
    const emw::CleanModel original = emw::ReadCleanModel(input, FormatOf(input));
    const emw::CleanModel marked = emw::ReadCleanModel(output, FormatOf(output));
    const vtkIdType addedPoints =
        marked.mesh->GetNumberOfPoints() - original.mesh->GetNumberOfPoints();
    const vtkIdType addedTriangles =
        marked.mesh->GetNumberOfPolys() - original.mesh->GetNumberOfPolys();
    EXPECT_GT(addedPoints, 0);
    // A fan splits one triangle by placing points on the edge opposite the raised vertex. Two new
    // points turn that triangle into three, a gain of two points and two triangles, so the totals
    // have to match.
    EXPECT_EQ(addedPoints, addedTriangles);

    // Every point of the cleaned model is still there, unmoved; PLY keeps their ids too.
    const std::map<Position, int> before = PositionCounts(original.mesh);
    const std::map<Position, int> after = PositionCounts(marked.mesh);
    size_t missing = 0;
    for (const auto& [p, n] : before)
    {
      auto found = after.find(p);
      // A position fails if it has vanished or occurs fewer times than before. Extra positions are
      // allowed, since the fans add points.
      missing += (found == after.end() || found->second < n);
    }
    EXPECT_EQ(missing, 0u);
    if (FormatOf(output) == emw::ModelFormat::Ply)
    {
      auto written = ReadPlyAsWritten(output);
      size_t moved = 0;
      // Comparing equal ids over the original range also shows that the new points were appended
      // behind the old ones. STL stores no ids, so this check is limited to PLY.
      for (vtkIdType i = 0; i < original.mesh->GetNumberOfPoints(); ++i)
      {
        moved += emwtest::PointOf(written, i) != emwtest::PointOf(original.mesh, i);
      }
      EXPECT_EQ(moved, 0u);
    }

    const std::vector<emwtest::VertexReadBack> readBack = emwtest::ReadWatermarkBack(marked.mesh);
    EXPECT_EQ(readBack.size(), summaries);
    for (const emwtest::VertexReadBack& v : readBack)
    {
      EXPECT_EQ(v.majorities, codeword) << "vertex " << v.pointId;
      // A triangle in the groups of two vertices keeps the rotation of the one embedded
      // later: that is the only way a bit may read wrong.
      std::set<vtkIdType> elsewhere;
      // Collects the polygon ids grouped around the other marked vertices. The test for the vertex
      // itself sits in the inner loop's condition, so its own groups contribute nothing.
      for (const emwtest::VertexReadBack& other : readBack)
      {
        for (size_t i = 0; &other != &v && i < other.groups.size(); ++i)
        {
          elsewhere.insert(other.groups[i].begin(), other.groups[i].end());
        }
      }
      // These sizes are asserted before the indexing below relies on them. With 38 groups of 30
      // triangles, each marked vertex covers 1140 triangles.
      ASSERT_EQ(v.groups.size(), 38u);
      for (size_t i = 0; i < v.groups.size(); ++i)
      {
        ASSERT_EQ(v.groups[i].size(), 30u) << "vertex " << v.pointId << ", group " << i;
        for (size_t k = 0; k < v.groups[i].size(); ++k)
        {
          const char bit = v.groupBits[i][k];
          // A single triangle may differ from the codeword if it reads as '-' or is shared with
          // another vertex's groups. The majority over each group, checked above, must still be
          // exact.
          EXPECT_TRUE(bit == codeword[i] || bit == '-' || elsewhere.count(v.groups[i][k]))
              << "vertex " << v.pointId << ", group " << i << ", polygon " << v.groups[i][k];
        }
      }
    }
  }
}

TEST(WatermarkSequence, NewPointsGetColoursInterpolatedAlongTheirEdge)
{
  // Colour (3x, 3y, 100) on a unit grid: a new point's colour is its position's, rounded.
  ScratchDir dir;
  auto grid = emwtest::MakeGrid(80, 80);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  // The colour is linear in the position, so interpolating along an edge gives the colour of the
  // new position itself. The largest channel value, 3 * 79 = 237, still fits a byte.
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i)
  {
    double p[3];
    grid->GetPoint(i, p);
    colours->InsertNextTuple3(3 * p[0], 3 * p[1], 100);
  }
  grid->GetPointData()->SetScalars(colours);
  const std::string input = dir / "coloured.ply", output = dir / "coloured-out.ply";
  ASSERT_TRUE(emwtest::WritePly(grid, input));
  const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;

  auto written = ReadPlyAsWritten(output);
  vtkDataArray* outColours = written->GetPointData()->GetScalars();
  ASSERT_NE(outColours, nullptr);
  ASSERT_EQ(outColours->GetNumberOfTuples(), written->GetNumberOfPoints());
  // Without added points the loop below would check nothing but copied colours, so their presence
  // is asserted first.
  ASSERT_GT(written->GetNumberOfPoints(), grid->GetNumberOfPoints());
  for (vtkIdType i = 0; i < written->GetNumberOfPoints(); ++i)
  {
    double p[3], c[3];
    written->GetPoint(i, p);
    outColours->GetTuple(i, c);
    // Old points must keep their colour exactly. A new point may be off by half a step from
    // rounding, plus a little for coordinate precision: at x = 10.5 the exact value is 31.5, and
    // both 31 and 32 pass.
    const double slack = i < grid->GetNumberOfPoints() ? 0.0 : 0.5 + 1e-3;
    EXPECT_LE(std::abs(c[0] - 3 * p[0]), slack) << "point " << i;
    EXPECT_LE(std::abs(c[1] - 3 * p[1]), slack) << "point " << i;
    // Both ends of every edge have 100 here, so interpolation has nothing to round and the match
    // is exact.
    EXPECT_EQ(c[2], 100.0) << "point " << i;
  }
}

// Unique per-cell colours named like the point colours, so that the PLY writer keeps both.
void AddFaceColours(vtkPolyData* mesh)
{
  vtkNew<vtkUnsignedCharArray> faceColours;
  faceColours->SetName("RGB");
  faceColours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfCells(); ++i)
  {
    // The first two channels are the low and high byte of the cell index, so colours are unique up
    // to 65536 cells: cell 1000 gets (232, 3, 7).
    faceColours->InsertNextTuple3(i % 256, (i / 256) % 256, 7);
  }
  mesh->GetCellData()->SetScalars(faceColours);
}

TEST(WatermarkSequence, FaceColoursStayWithTheirFacesAndFillTheFans)
{
  ScratchDir dir;
  auto grid = emwtest::MakeGrid(80, 80, 0.01);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i)
  {
    // One colour for all points, with a third channel of 3 where face colours have 7. A face that
    // took its colour from a point would therefore match no face colour.
    colours->InsertNextTuple3(1, 2, 3);
  }
  grid->GetPointData()->SetScalars(colours);
  AddFaceColours(grid);
  const std::string input = dir / "faces.ply", output = dir / "faces-out.ply";
  ASSERT_TRUE(emwtest::WritePly(grid, input));
  const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;

  using Face = std::array<vtkIdType, 3>;
  // Keys each face by its sorted point ids, so the corner rotations made by the embedding do not
  // make it look like a different face. Polygon i is paired with cell tuple i, which holds because
  // these meshes consist of polygons alone. Without cell colours the map stays empty.
  auto coloursByFace = [](vtkPolyData* mesh)
  {
    std::map<Face, std::array<double, 3>> byFace;
    vtkDataArray* c = mesh->GetCellData()->GetScalars();
    const auto faces = emwtest::CellsOf(mesh->GetPolys());
    for (size_t i = 0; c != nullptr && i < faces.size(); ++i)
    {
      Face f = {faces[i][0], faces[i][1], faces[i][2]};
      std::sort(f.begin(), f.end());
      // The subscript creates the entry if needed, and GetTuple writes the three components
      // straight into it.
      c->GetTuple(static_cast<vtkIdType>(i), byFace[f].data());
    }
    return byFace;
  };
  // Point ids as cleaning numbers them, which is how they are written.
  auto in = emw::ReadCleanModel(input, emw::ModelFormat::Ply).mesh;
  auto out = ReadPlyAsWritten(output);
  ASSERT_NE(out->GetCellData()->GetScalars(), nullptr);
  ASSERT_EQ(out->GetCellData()->GetScalars()->GetNumberOfTuples(), out->GetNumberOfPolys());
  const auto before = coloursByFace(in), after = coloursByFace(out);
  std::vector<std::pair<Face, std::array<double, 3>>> removed;
  for (const auto& [face, colour] : before)
  {
    auto found = after.find(face);
    if (found == after.end())
    {
      removed.emplace_back(face, colour);
    }
    else
    {
      EXPECT_EQ(found->second, colour) << face[0] << " " << face[1] << " " << face[2];
    }
  }
  // One face is replaced per marked vertex. All others must reappear with the same three points
  // and the same colour.
  ASSERT_EQ(removed.size(), 3u);
  size_t fanFaces = 0;
  for (const auto& [face, colour] : after)
  {
    if (before.count(face))
    {
      continue;
    }
    ++fanFaces;
    // A fan face holds its vertex and the replaced face's colour.
    bool matched = false;
    for (const auto& [gone, goneColour] : removed)
    {
      // After sorting, face[0] is the smallest id. New points have ids above all old ones, so the
      // smallest corner of a fan face is an old point and must belong to the face it replaced.
      matched = matched || (std::find(gone.begin(), gone.end(), face[0]) != gone.end() &&
                            goneColour == colour);
    }
    EXPECT_TRUE(matched) << face[0] << " " << face[1] << " " << face[2];
  }
  // The output has lost three faces and gained the fans, so fans = out - in + 3. If each of three
  // vertices gains two points, six triangles are added and nine fan faces are found. Since the map
  // holds distinct faces, a duplicated triangle would make the count fall short.
  EXPECT_EQ(fanFaces, static_cast<size_t>(out->GetNumberOfPolys() - in->GetNumberOfPolys() + 3));
}

TEST(WatermarkSequence, CoordinatesThatAreNotNumbersKeepTheWatermarkReadable)
{
  // NaN at the vertex that would be chosen first and at a few others: their triangles have
  // no distance, yet the groups around the marked vertices are ordered and read back.
  ScratchDir dir;
  const std::string codeword = emw::EncodeHamming(kSampleId, 32);
  auto grid = emwtest::MakeGrid(80, 80, 0.01);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ids include two neighbours, 2000 and 2001, so some triangles have more than one NaN
  // corner.
  for (vtkIdType id : {81, 2000, 2001, 4321, 6318})
  {
    grid->GetPoints()->SetPoint(id, nan, nan, nan);
  }
  for (const char* name : {"nan.ply", "nan.stl"})
  {
    const std::string file = name;
    SCOPED_TRACE(file);
    const std::string input = dir / file, output = dir / ("out-" + file);
    ASSERT_TRUE(WriteModelFixture(grid, input));
    const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, output);
    ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "水印嵌入完成"), 3u) << r.out;
    // Positions are not compared before and after in this test, because NaN is unequal even to
    // itself. The check rests on the codeword read back.
    const emw::CleanModel marked = emw::ReadCleanModel(output, FormatOf(output));
    const std::vector<emwtest::VertexReadBack> readBack = emwtest::ReadWatermarkBack(marked.mesh);
    ASSERT_EQ(readBack.size(), 3u);
    for (const emwtest::VertexReadBack& v : readBack)
    {
      EXPECT_EQ(v.majorities, codeword) << "vertex " << v.pointId;
    }
  }
}

// Points without any triangle leave no vertex to choose. The call runs in this process, hence the
// scoped working directory: a log written under a relative name would land in the scratch
// directory, where its absence is checked.
TEST(WatermarkSequence, NoReferenceVertexEndsTheRunWithoutWriting)
{
  ScratchDir dir;
  ScopedWorkingDir cwd(dir.Path());
  std::vector<Position> points;
  for (int i = 0; i < 6000; ++i)
  {
    // The integer division gives the row before the conversion to double, so the points form 60
    // rows of 100, the last being (99, 59, 0).
    points.push_back({double(i % 100), double(i / 100), 0});
  }
  auto mesh = emwtest::MakeMesh(points, {});
  const std::string output = dir / "o.stl";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  emw::RunSink sink;
  EXPECT_EQ(emw::WatermarkAndWrite(sink, mesh, emwtest::kSampleId, emw::ModelFormat::Stl, output),
            EMWATERMARK_NO_REFERENCE);
  // The failure is reported on the error stream alone, and standard output must stay empty.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "分组不成功，请调整参数再试！\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(FileExists(output));
  EXPECT_FALSE(FileExists(dir / "emNormal.txt"));
  // The caller's mesh keeps its point count when the run ends early.
  EXPECT_EQ(mesh->GetNumberOfPoints(), 6000);
}

// Centroid distances around a vertex, sorted; the fast grouping sorts only the grouped front,
// which gives the full sort's groups when no two of the first 1141 distances are equal.
bool GroupingHasNoTies(vtkPolyData* mesh, vtkIdType reference)
{
  double r[3];
  mesh->GetPoint(reference, r);
  std::vector<double> d;
  for (const emwtest::Cell& c : emwtest::CellsOf(mesh->GetPolys()))
  {
    double s[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
    {
      double p[3];
      mesh->GetPoint(c[k], p);
      s[0] += p[0];
      s[1] += p[1];
      s[2] += p[2];
    }
    const double dx = s[0] / 3 - r[0], dy = s[1] / 3 - r[1], dz = s[2] / 3 - r[2];
    // Squared distances order the triangles as distances would. The bracketing fixes the order of
    // the additions, which matters because a tie here means two exactly equal doubles.
    d.push_back((dx * dx + dy * dy) + dz * dz);
  }
  std::sort(d.begin(), d.end());
  // The range is the 38 * 30 = 1140 grouped triangles plus the next one. A tie between numbers
  // 1140 and 1141 would leave open which of them enters the last group. A smaller mesh is checked
  // in full.
  return std::adjacent_find(d.begin(), d.begin() + std::min<size_t>(d.size(), 1141)) ==
         d.begin() + std::min<size_t>(d.size(), 1141);
}

// The plain coding's run, shaped as the frame's: sequence, normals, no texture coordinates,
// only arrays that hold one tuple per point, the writer.
int WatermarkLiterally(const std::string& input, const std::string& codeword,
                       const std::string& output)
{
  const emw::ModelFormat format = FormatOf(input);
  vtkSmartPointer<vtkPolyData> mesh = emw::ReadCleanModel(input, format).mesh;
  const int code = emwref::WatermarkMesh(mesh, codeword);
  if (code != 0)
  {
    return code;
  }
  // Has to follow the marking, because the fans add points that need normals and change the
  // triangles around the old ones.
  emw::RecomputePointNormals(mesh);
  mesh->GetPointData()->SetTCoords(nullptr);
  vtkPointData* pointData = mesh->GetPointData();
  // Runs from the last array to the first, because removing one shifts the indices of those behind
  // it.
  for (int i = pointData->GetNumberOfArrays() - 1; i >= 0; --i)
  {
    // An array that was not extended for the added points has fewer tuples than the mesh has
    // points and can no longer be matched to them.
    if (pointData->GetAbstractArray(i)->GetNumberOfTuples() != mesh->GetNumberOfPoints())
    {
      pointData->RemoveArray(i);
    }
  }
  return emw::WriteModel(mesh, format, output) ? 0 : -6;
}

TEST(WatermarkSequence, FastPassesWriteWhatThePlainCodingWrites)
{
  ScratchDir dir;
  const std::string codeword = emw::EncodeHamming(kSampleId, 32);
  // A coloured scan as PLY, another as STL (the writer's ASCII form).
  auto coloured = emwtest::MakeTerrainScan(110, 100, 3);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < coloured->GetNumberOfPoints(); ++i)
  {
    colours->InsertNextTuple3(i % 251, (i * 7) % 256, (i * 13) % 256);
  }
  coloured->GetPointData()->SetScalars(colours);
  AddFaceColours(coloured);
  struct Case
  {
    vtkSmartPointer<vtkPolyData> mesh;
    std::string file;
  };
  const Case cases[] = {{coloured, "scan.ply"}, {emwtest::MakeTerrainScan(100, 95, 5), "scan.stl"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string input = dir / c.file;
    ASSERT_TRUE(WriteModelFixture(c.mesh, input));

    // The comparison is only exact where the grouping has no distance ties.
    {
      // The rehearsal gets a directory of its own, so that any log it leaves under a relative name
      // stays apart from the files compared below.
      const std::string checkDir = dir / ("check-" + c.file);
      ASSERT_EQ(mkdir(checkDir.c_str(), 0777), 0);
      ScopedWorkingDir cwd(checkDir);
      auto mesh = emw::ReadCleanModel(input, FormatOf(input)).mesh;
      testing::internal::CaptureStdout();
      // The plain coding's steps are repeated here one by one, so that the tie check sees the mesh
      // just as each grouping sees it. The captured output is discarded.
      const auto references = emwref::SelectReferenceVertices(mesh, 3);
      ASSERT_EQ(references.size(), 3u);
      // The target is two above the first reference's valence, so that the raised vertices are the
      // ones the next search finds: with a valence of 8 there, they are raised to 10.
      emwref::RaiseVertexValence(mesh, references, references.front().valence + 2);
      for (const emw::VertexValence& top : emwref::FindTopValenceVertices(mesh, 3))
      {
        // The check comes before this vertex's embedding and after the previous one's. Rotating
        // corners changes the order in which a centroid is summed, which can alter the last bits
        // of a distance and so create or remove a tie.
        EXPECT_TRUE(GroupingHasNoTies(mesh, top.pointId)) << "vertex " << top.pointId;
        emwref::EmbedCodeword(mesh, codeword,
                              emwref::GroupTrianglesByDistance(mesh, top.pointId, 30, 38),
                              top.pointId);
      }
      testing::internal::GetCapturedStdout();
    }

    // Both runs write logs under the same fixed names, so each needs its own directory.
    const std::string fastDir = dir / ("fast-" + c.file), plainDir = dir / ("plain-" + c.file);
    ASSERT_EQ(mkdir(fastDir.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(plainDir.c_str(), 0777), 0);
    const ChildResult fast = EmbedInChild(fastDir, input, kSampleId, fastDir + "/out-" + c.file);
    const ChildResult plain = RunInChild(
        [&]
        {
          ScopedWorkingDir cwd(plainDir);
          // The sign is turned because a process exit status cannot be negative: a writer failure
          // of -6 is reported as 6.
          return -WatermarkLiterally(input, codeword, plainDir + "/out-" + c.file);
        });
    ASSERT_EQ(CodeOf(fast), 0) << fast.out << fast.err;
    ASSERT_EQ(CodeOf(plain), 0) << plain.out << plain.err;
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.err, plain.err);
    for (const std::string& name :
         {"out-" + c.file, std::string("emNormal.txt"), std::string("empts.txt")})
    {
      const std::string a = ReadFile(fastDir + "/" + name), b = ReadFile(plainDir + "/" + name);
      // Two empty results would compare equal and prove nothing, so the model and empts.txt must
      // have content. For emNormal.txt an empty result is accepted.
      EXPECT_FALSE(name != "emNormal.txt" && a.empty()) << name;
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole model files.
      EXPECT_TRUE(a == b) << name << " differs";
    }
  }
}

// The layout is computed once for the embedding and the trace: with and without the embedding's
// corner rotations between the marks it is the same here, and neither writes a line or a file.
TEST(RunLayout, TheEmbeddingAndTheTraceGetOneLayoutAndNothingIsWritten)
{
  ScratchDir dir;
  ScopedWorkingDir cwd(dir.Path());
  auto model = emwtest::MakeTerrainScan(100, 95, 5);
  // Both calls add fans to the mesh they are given, so each gets its own deep copy of the same
  // model.
  auto alone = vtkSmartPointer<vtkPolyData>::New(), embedded = vtkSmartPointer<vtkPolyData>::New();
  alone->DeepCopy(model);
  embedded->DeepCopy(model);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const emw::RunLayout layout = emw::ComputeRunLayout(alone);
  const emw::WatermarkedMesh marked =
      emw::WatermarkMesh(embedded, emw::EncodeHamming(kSampleId, 32));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (const char* log : {"EMwatermark.txt", "emNormal.txt", "empts.txt"})
  {
    EXPECT_FALSE(FileExists(dir / log)) << log;
  }

  ASSERT_EQ(layout.code, 0);
  ASSERT_EQ(marked.code, 0);
  // Reduces the vertices to pairs of id and valence, which can be compared with == in order.
  const auto ids = [](const std::vector<emw::VertexValence>& vertices)
  {
    std::vector<std::pair<vtkIdType, int>> out;
    for (const emw::VertexValence& v : vertices)
    {
      out.emplace_back(v.pointId, v.valence);
    }
    return out;
  };
  ASSERT_EQ(layout.references.size(), 3u);
  EXPECT_EQ(ids(layout.references), ids(marked.layout.references));
  EXPECT_EQ(ids(layout.marked), ids(marked.layout.marked));
  EXPECT_EQ(layout.marked.size(), 3u);
  // Compares polygon ids group by group and in order, so the same triangles in another sequence
  // would also fail.
  EXPECT_EQ(layout.groups, marked.layout.groups);
  ASSERT_EQ(layout.groups.size(), 3u);
  EXPECT_EQ(layout.groups[0].size(), 38u);
  EXPECT_EQ(layout.groups[0][0].size(), 30u);
  // One fan step per reference, each raised two above the largest valence.
  ASSERT_EQ(layout.fans.steps.size(), 3u);
  for (const emw::FanStep& step : layout.fans.steps)
  {
    EXPECT_EQ(step.after, layout.references.front().valence + 2);
  }
  ASSERT_EQ(marked.corners.size(), 3u);
  // One rotation is reported for each grouped triangle, 30 * 38 = 1140 for a vertex.
  EXPECT_EQ(marked.corners[0].rotations.size(), 30u * 38u);

  // Without a reference vertex: no fans, no groups, the mesh as it was.
  auto bare = emwtest::MakeMesh({{0, 0, 0}, {1, 0, 0}}, {});
  const emw::RunLayout none = emw::ComputeRunLayout(bare);
  EXPECT_EQ(none.code, EMWATERMARK_NO_REFERENCE);
  EXPECT_FALSE(none.fanned);
  EXPECT_TRUE(none.groups.empty());
  EXPECT_EQ(bare->GetNumberOfPoints(), 2);
}

// A batch raises the marks once: each copy made from the template is the mesh and the report
// the whole sequence makes on the cleaned mesh, its valences are the template's, and a reading
// given them decides as one that counts them.
TEST(WatermarkSequence, CopiesFromTheTemplateAreTheSequencesMeshes)
{
  emwtest::ScratchDir dir;
  const emwtest::ScopedWorkingDir cwd(dir.Path());
  const auto cleaned = emw::CleanMesh(emwtest::MakeBumpyTorus(90, 60),
                                      emw::CleaningChoice{emw::CleaningPath::Standard, true});
  // The unmarked mesh is kept aside because marking changes its argument. Every full run below
  // starts from a fresh copy of it.
  vtkNew<vtkPolyData> kept;
  kept->DeepCopy(cleaned);
  auto marked = vtkSmartPointer<vtkPolyData>::New();
  marked->DeepCopy(cleaned);
  const emw::MarkedTemplate marks = emw::MarkTemplate(marked);
  ASSERT_EQ(marks.layout.code, 0);
  // The template remembers the point count from before the fans, which can no longer be read off
  // the marked mesh.
  EXPECT_EQ(marks.cleanedPoints, kept->GetNumberOfPoints());
  // Besides the sample, an id of ones and an alternating one, so the same template has to serve
  // quite different codewords.
  for (const std::string& id : {emwtest::kSampleId, std::string("11111111111111111111111111111111"),
                                std::string("01010101010101010101010101010101")})
  {
    SCOPED_TRACE(id);
    const std::string codeword = emw::EncodeHamming(id, 32);
    vtkNew<vtkPolyData> whole;
    whole->DeepCopy(kept);
    const emw::WatermarkedMesh expected = emw::WatermarkMesh(whole, codeword);
    vtkNew<vtkPolyData> copy;
    // Each id embeds into its own copy. Writing into the template itself would leave one id's
    // corner rotations in place for the next.
    copy->DeepCopy(marks.marked);
    const emw::WatermarkedMesh made = emw::WatermarkFromTemplate(copy, marks, codeword);
    ASSERT_EQ(made.code, expected.code);
    ASSERT_EQ(made.corners.size(), expected.corners.size());
    for (size_t m = 0; m < made.corners.size(); ++m)
    {
      ASSERT_EQ(made.corners[m].rotations.size(), expected.corners[m].rotations.size());
      EXPECT_EQ(made.corners[m].groupsUsed, expected.corners[m].groupsUsed);
    }
    // The corner order is kept in this comparison, and the rotations are what carry the bits, so
    // equal cells mean equally embedded codewords. The size checks above do not show that.
    EXPECT_EQ(emwtest::CellsOf(copy->GetPolys()), emwtest::CellsOf(whole->GetPolys()));
    EXPECT_EQ(copy->GetNumberOfPoints(), whole->GetNumberOfPoints());
    // Rotating a triangle's corners leaves its edges as they were, so the valences counted once
    // for the template hold for every copy.
    EXPECT_EQ(emw::ComputeValences(copy), marks.valences);
    const emw::WatermarkReading counted = emw::ExtractWatermark(copy);
    // Passing the valences spares the reading its own count. The verdict, the number of marks and
    // the runner-up must come out as they do without them.
    const emw::WatermarkReading given = emw::ExtractWatermark(copy, &marks.valences);
    EXPECT_EQ(counted.verdict, emw::ExtractionVerdict::Found);
    EXPECT_EQ(given.verdict, counted.verdict);
    EXPECT_EQ(given.watermark, id);
    EXPECT_EQ(given.marks.size(), counted.marks.size());
    EXPECT_EQ(given.runnerUpValence, counted.runnerUpValence);
  }
}

} // namespace
