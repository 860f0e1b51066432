// OBJ models through the library: the OBJ branch of reading, the exported function from end to
// end, and the check on written OBJ files.
#include "EMwatermark.h"

#include "EmbedCalls.h"
#include "ObjReaderRun.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "WatermarkReadBack.h"
#include "code/HammingCode.h"
#include "io/ModelReading.h"
#include "io/ModelReadingStages.h"
#include "io/obj/ObjOutputCheck.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkOBJWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace
{

using emwtest::ChildResult;
using emwtest::CodeOf;
using emwtest::EmbedInChild;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::ReadLog;
using emwtest::ScratchDir;

// An n by n grid of points with texture coordinates and quad faces, written "a/a b/b c/c d/d".
std::string TexturedQuadGrid(int n)
{
  // Points are written row by row, so point (i, j) has the index j * n + i. The heights vary
  // between 0 and 0.1: (1, 1) gives 20 % 11 = 9, so 0.09. n must be at least 2, since the texture
  // coordinates divide by n - 1.
  std::string text = "# quads\n";
  char line[160];
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      const double z = 0.01 * ((i * 7 + j * 13) % 11);
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", i * 0.1, j * 0.1, z);
      text += line;
    }
  }
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      std::snprintf(line, sizeof line, "vt %.9g %.9g\n", i / (n - 1.0), j / (n - 1.0));
      text += line;
    }
  }
  for (int j = 0; j + 1 < n; ++j)
  {
    for (int i = 0; i + 1 < n; ++i)
    {
      // OBJ indices start at 1. For n = 4 the first quad is 1, 2, 6, 5, counter-clockwise seen
      // from above. One number serves both v and vt because the two lists are written in the same
      // order.
      const int a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
      text += line;
    }
  }
  return text;
}

TEST(ObjModel, ReadingTriangulatesQuadsAndKeepsThePoints)
{
  ScratchDir dir;
  const std::string path = dir / "quads.obj";
  ASSERT_TRUE(emwtest::WriteFile(path, TexturedQuadGrid(4)));
  auto mesh = emw::ReadModel(path, emw::ModelFormat::Obj).mesh;
  // Four by four points make nine quads, and so 18 triangles.
  ASSERT_EQ(mesh->GetNumberOfPoints(), 16);
  ASSERT_EQ(mesh->GetNumberOfPolys(), 18);
  EXPECT_NE(mesh->GetPointData()->GetTCoords(), nullptr); // dropped only before writing
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType c = 0; c < 18; ++c)
  {
    mesh->GetPolys()->GetCellAtId(c, size, ids);
    ASSERT_EQ(size, 3);
    // Both triangles of quad q = c / 2 lie in it, counter-clockwise like the quad.
    const vtkIdType q = c / 2, a = (q / 3) * 4 + q % 3;
    // The triangles of a quad must follow each other for c / 2 to find it. Triangle 7 belongs to
    // quad 3, whose a is 4, so its corners must be among 4, 5, 9 and 8.
    const std::set<vtkIdType> quad = {a, a + 1, a + 5, a + 4};
    double p[3][3];
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_TRUE(quad.count(ids[k])) << "triangle " << c;
      mesh->GetPoint(ids[k], p[k]);
    }
    // Twice the signed area in the xy plane, positive when the corners run counter-clockwise. The
    // heights can be ignored because the grid never folds over itself.
    EXPECT_GT((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]),
              0)
        << "triangle " << c;
  }
}

TEST(ObjModel, TexturedQuadModelComesBackAsTriangulatedObj)
{
  ScratchDir dir;
  const int n = 80; // 6400 points
  const std::string input = dir / "quads.obj", output = dir / "quads-out.obj";
  ASSERT_TRUE(emwtest::WriteFile(input, TexturedQuadGrid(n)));
  const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;
  // Equal counts before and after show that cleaning merged or dropped no point, which the
  // comparison by id below needs.
  EXPECT_EQ(ReadLog(dir / "EMwatermark.txt"), "clean前6400\nclean后6400\n");

  const emwtest::ObjReaderRun out = emwtest::RunObjReader(output.c_str());
  ASSERT_TRUE(out.messages.empty()) << out.messages.front();
  vtkPolyData* mesh = out.output;
  // The points of the cleaned model keep their ids and positions, bit for bit.
  const emw::CleanModel cleaned = emw::ReadCleanModel(input, emw::ModelFormat::Obj);
  ASSERT_EQ(cleaned.mesh->GetNumberOfPoints(), n * n);
  // The output may hold more points than the input, as the fans bring their own. Ids from n * n
  // upwards are therefore the added ones.
  ASSERT_GE(mesh->GetNumberOfPoints(), n * n);
  for (vtkIdType i = 0; i < n * n; ++i)
  {
    double a[3], b[3];
    cleaned.mesh->GetPoint(i, a);
    mesh->GetPoint(i, b);
    ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "point " << i;
  }
  // The grid position (i, j) of every original point, found from its coordinates.
  std::map<std::array<double, 2>, std::array<int, 2>> gridOf;
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      // The keys are cast to float because the points are stored as floats and the lookup is
      // exact: 0.1 as a double would not equal the stored 0.1f.
      gridOf[{static_cast<float>(i * 0.1), static_cast<float>(j * 0.1)}] = {i, j};
    }
  }
  // Triangles only; those on original points lie in one quad and face the same way.
  const vtkIdType quads = (n - 1) * (n - 1);
  ASSERT_GE(mesh->GetNumberOfPolys(), 2 * quads);
  vtkIdType onOriginalPoints = 0;
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType c = 0; c < mesh->GetNumberOfPolys(); ++c)
  {
    mesh->GetPolys()->GetCellAtId(c, size, ids);
    ASSERT_EQ(size, 3) << "polygon " << c;
    // A triangle with a corner on an added point belongs to a fan and has no grid position, so it
    // is left out.
    if (*std::max_element(ids, ids + 3) >= n * n)
    {
      continue;
    }
    ++onOriginalPoints;
    double p[3][3];
    std::array<int, 2> cell[3];
    for (int k = 0; k < 3; ++k)
    {
      mesh->GetPoint(ids[k], p[k]);
      const auto found = gridOf.find({p[k][0], p[k][1]});
      ASSERT_NE(found, gridOf.end()) << "triangle " << c;
      cell[k] = found->second;
    }
    // The lowest column and row among the corners name the quad. Corners (3, 5), (4, 5) and (4, 6)
    // pass with i0 = 3 and j0 = 5; a corner at column 5 would be two away and fail.
    const int i0 = std::min({cell[0][0], cell[1][0], cell[2][0]});
    const int j0 = std::min({cell[0][1], cell[1][1], cell[2][1]});
    for (const auto& g : cell)
    {
      ASSERT_TRUE(g[0] - i0 <= 1 && g[1] - j0 <= 1) << "triangle " << c << " leaves its quad";
    }
    ASSERT_GT((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]),
              0)
        << "triangle " << c << " turned over";
  }
  // A marked vertex gives up at most one triangle to its fan; there are at most three.
  EXPECT_GE(onOriginalPoints, 2 * quads - 3);
  // Texture coordinates are dropped; point normals are written.
  const std::string text = ReadFile(output);
  // The leading line break makes the search match only at the start of a line.
  EXPECT_EQ(text.find("\nvt "), std::string::npos);
  EXPECT_NE(text.find("\nvn "), std::string::npos);

  // The watermark reads back from the written file around every marked vertex.
  std::size_t summaries = 0;
  // Counts the completion messages in the child's output, one for each vertex it marked. The
  // number read back from the file must agree.
  for (auto at = r.out.find("水印嵌入完成"); at != std::string::npos;
       at = r.out.find("水印嵌入完成", at + 1))
  {
    ++summaries;
  }
  // The expected code is encoded afresh from the id, so the check does not depend on what the run
  // reported.
  const std::string codeword = emw::EncodeHamming(kSampleId, emw::kWatermarkLength);
  const emw::CleanModel marked = emw::ReadCleanModel(output, emw::ModelFormat::Obj);
  const std::vector<emwtest::VertexReadBack> readBack = emwtest::ReadWatermarkBack(marked.mesh);
  ASSERT_GE(summaries, 1u) << r.out;
  EXPECT_EQ(readBack.size(), summaries);
  for (const emwtest::VertexReadBack& v : readBack)
  {
    EXPECT_EQ(v.majorities, codeword) << "vertex " << v.pointId;
  }
}

TEST(ObjModel, RejectedObjEndsTheRunWithMinusThree)
{
  ScratchDir dir;
  const std::string input = dir / "bad.obj";
  // Enough points, but a face names a vertex past the last one.
  ASSERT_TRUE(emwtest::WriteFile(input, TexturedQuadGrid(80) + "f 1 2 6401\n"));
  const ChildResult r = EmbedInChild(dir.Path(), input, kSampleId, dir / "out.obj");
  EXPECT_EQ(CodeOf(r), -3);
  // The rejected file counts as a model without points, hence the two zeros, although 6400 good
  // vertices came before the bad face.
  EXPECT_EQ(ReadLog(dir / "EMwatermark.txt"), "clean前0\nclean后0\n");
  EXPECT_NE(r.err.find("顶点索引超出范围：第19043行的顶点索引6401"), std::string::npos) << r.err;
  EXPECT_FALSE(emwtest::FileExists(dir / "out.obj"));
}

TEST(ObjOutput, EveryTruncationOfAWrittenFileIsCaught)
{
  vtkNew<vtkPoints> points;
  for (int i = 0; i < 6; ++i)
  {
    points->InsertNextPoint(i, i % 2, 0.5 * i);
  }
  vtkNew<vtkCellArray> polys, lines, strips;
  // A triangle, a quad, a line and a strip, so that cuts fall within different kinds of element.
  const vtkIdType a[] = {0, 1, 2}, b[] = {2, 1, 3, 4}, c[] = {4, 5}, s[] = {0, 1, 2, 3, 4};
  polys->InsertNextCell(3, a);
  polys->InsertNextCell(4, b);
  lines->InsertNextCell(2, c);
  strips->InsertNextCell(5, s);
  vtkNew<vtkFloatArray> normals;
  normals->SetNumberOfComponents(3);
  normals->SetName("Normals");
  for (int i = 0; i < 6; ++i)
  {
    normals->InsertNextTuple3(0, 0, 1);
  }
  ScratchDir dir;
  const std::string path = dir / "written.obj", cut = dir / "cut.obj";
  // The second pass leaves out the lines, so the cuts are also tried on a file with a different
  // set of elements.
  for (const bool withLines : {true, false})
  {
    vtkNew<vtkPolyData> mesh;
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->SetStrips(strips);
    mesh->GetPointData()->SetNormals(normals);
    if (withLines)
    {
      mesh->SetLines(lines);
    }
    vtkNew<vtkOBJWriter> writer;
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    ASSERT_EQ(writer->Write(), 1);
    // The whole file must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(emw::IsCompleteObj(path, mesh));
    const std::string whole = ReadFile(path);
    // Runs from the empty file to one that lacks only its last byte.
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
      ASSERT_TRUE(emwtest::WriteFile(cut, whole.substr(0, length)));
      EXPECT_FALSE(emw::IsCompleteObj(cut, mesh)) << "cut after " << length << " bytes";
    }
  }
  // Even a mesh with nothing to write does not make a missing file complete.
  vtkNew<vtkPolyData> empty;
  EXPECT_FALSE(emw::IsCompleteObj(dir / "missing.obj", empty));
}

} // namespace
