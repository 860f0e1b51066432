// vtkOBJReader2 on small hand-written files: points, cells, attached arrays and messages.
#include "ObjReaderRun.h"
#include "TestSupport.h"
#include "vtkOBJReader2.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using emwtest::ObjReaderRun;
using emwtest::RunObjReader;
using emwtest::ScratchDir;
using Cells = std::vector<std::vector<vtkIdType>>;

// Small OBJ texts are written to a scratch folder and read through vtkOBJReader2, and points,
// cells, attached arrays and messages are compared with values worked out by hand. The main part
// is the table in RecordsFromSmallFiles, run by one loop; helpers turn VTK output into plain
// vectors and counts that can be compared and printed. Further tests cover array names and values,
// unusable file names, reading again after a change of name, and memory running out in a child
// process. Bad contents leave the output empty but let the request succeed, whereas a missing name
// or file fails it.
constexpr int kRejected = -1; // expected point count of an output left empty
constexpr int kNone = -1;     // expected tuple count of an array that is not attached

// Builds records in bulk, from four equal normals to the two million faces of the memory test;
// zero times gives an empty text.
std::string Repeat(const std::string& text, int times)
{
  std::string all;
  for (int i = 0; i < times; ++i)
  {
    all += text;
  }
  return all;
}

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// A null array gives an empty list, so an output without such cells equals the {} of a table row.
// Cells keep their order, and the ids count from 0.
Cells CellsOf(vtkCellArray* cells)
{
  Cells all;
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType c = 0; cells != nullptr && c < cells->GetNumberOfCells(); ++c)
  {
    // ids points to memory that the cell array controls and that may change with the next call, so
    // the ids are copied into the result at once.
    cells->GetCellAtId(c, size, ids);
    all.emplace_back(ids, ids + size);
  }
  return all;
}

// Two triangles come out as ( 0 1 2 )( 2 1 0 ), for use in failure messages.
std::string Show(const Cells& cells)
{
  std::ostringstream text;
  for (const auto& cell : cells)
  {
    text << "(";
    for (vtkIdType id : cell)
    {
      text << " " << id;
    }
    text << " )";
  }
  return text.str();
}

// Keeps a missing array, -1, apart from one that is attached but has no tuples, 0.
int TuplesOf(vtkDataArray* array)
{
  return array != nullptr ? static_cast<int>(array->GetNumberOfTuples()) : kNone;
}

// One row of the table. text holds OBJ indices, which count from 1 or back from the newest vertex,
// while the cells hold point ids from 0. When points is kRejected, the expected cells, arrays and
// coordinates are not consulted, and the output must simply be empty.
struct Case
{
  const char* name;
  std::string text;
  int points;
  Cells verts, lines, polys;
  int tcoords, normals;
  // Compared as a whole: order and number must match, and an empty list means that the reader must
  // report nothing.
  std::vector<std::string> messages;
  // The default lets a row end after its messages.
  std::vector<float> coordinates = {}; // checked when given
};

// Checks are EXPECT where the loop can go on, so one bad row does not hide the rows after it.
// ASSERT guards what the following lines dereference or index.
TEST(ObjReader, RecordsFromSmallFiles)
{
  // One # and 99997 x make 99998 characters, which together with the NUL fill a buffer of 99999.
  // No newline follows, so the v record put behind it starts the second piece and is read as a
  // line of its own.
  const std::string longComment = "#" + std::string(99997, 'x'); // exactly one fgets piece
  const Case cases[] = {
      {"empty file", "", 0, {}, {}, {}, kNone, kNone, {}},
      {"comments, skipped statements and upper-case keywords",
       "# comment\n\ng group\no object\ns 1\nusemtl red\nmtllib a.mtl\nV 1 2 3\nVT 1 2\n"
       "VN 0 0 1\nF 1 2 3\nP 1\nL 1 2\n",
       0,
       {},
       {},
       {},
       kNone,
       kNone,
       {}},
      {"vertex with two numbers on line 7",
       "# 1\n# 2\n" + kTriangle + "# 6\nv 1 2\nv 3 4 5\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading 'v' at line 7"}},
      {"vertex with five numbers keeps three, inline comment ignored",
       "v 1 2 3 4 5\nv 6 7 8 # note\n",
       2,
       {},
       {},
       {},
       kNone,
       kNone,
       {},
       {1, 2, 3, 6, 7, 8}},
      {"glued, signed, exponent and hex numbers",
       "v 1-2+3\nv 1e1 -2.5E-1 0x1p1\nv .5 5. -0\n",
       3,
       {},
       {},
       {},
       kNone,
       kNone,
       {},
       {1, -2, 3, 10, -0.25f, 2, 0.5f, 5, -0.0f}},
      {"face with two corners",
       kTriangle + "f 1 2\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 4 while processing the 'f' command"}},
      {"quad stays one polygon",
       kTriangle + "v 1 1 0\nf 1 2 4 3\n",
       4,
       {},
       {},
       {{0, 1, 3, 2}},
       kNone,
       kNone,
       {}},
      {"negative indices after three vertices",
       kTriangle + "f -3 -2 -1\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"negative and positive after ten vertices",
       Repeat("v 0 0 0\n", 10) + "f -1 1 2\n",
       10,
       {},
       {},
       {{9, 0, 1}},
       kNone,
       kNone,
       {}},
      {"negative indices count only the vertices read so far",
       kTriangle + "f -1 -2 -3\nv 1 1 1\nf -1 -2 -3\n",
       4,
       {},
       {},
       {{2, 1, 0}, {3, 2, 1}},
       kNone,
       kNone,
       {}},
      {"texture indices equal to vertex indices",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       3,
       kNone,
       {}},
      {"one texture index differs",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/1\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"negative vertex with positive texture index differs",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nf -3/1 -2/2 -1/3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"normal index differing from the vertex index",
       kTriangle + "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//1 3//1\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"full corners matching",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 0 1\n"
                   "vn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       3,
       3,
       {}},
      {"normals without normal indices are attached",
       kTriangle + "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nf 1 2 3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       3,
       {}},
      {"texture coordinates without texture indices are not",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nf 1 2 3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      // Arrays with another count than the points would be read past their end downstream.
      {"fewer normals than points",
       kTriangle + "vn 0 0 1\nvn 0 1 0\nf 1 2 3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"more normals than points",
       kTriangle + Repeat("vn 0 0 1\n", 4) + "f 1 2 3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"fewer texture coordinates than points",
       kTriangle + "vt 0 0\nvt 1 0\nf 1/1 2/2 3/3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"more texture coordinates than points",
       kTriangle + Repeat("vt 0 0\n", 4) + "f 1/1 2/2 3/3\n",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"mixed corner forms",
       kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2 3/3\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 7 while processing the 'f' command"}},
      {"signs after slashes become vertex references",
       kTriangle + "vt 0 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf -3/-3/-3 -2/-2/-2 -1/-1/-1\n",
       3,
       {},
       {},
       {{0, 0, 0, 1, 1, 1, 2, 2, 2}},
       kNone,
       3,
       {}},
      {"double slashes before blanks read across corners",
       kTriangle + "f 1// 2// 3//\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 4 while processing the 'f' command"}},
      {"trailing slashes are dropped",
       Repeat("v 0 0 0\n", 6) + Repeat("vt 0 0\n", 6) + "f 1/2/ 3/4/ 5/6/\n",
       6,
       {},
       {},
       {{0, 2, 4}},
       kNone,
       kNone,
       {}},
      {"continuation line", kTriangle + "f 1 2 \\\n3\n", 3, {}, {}, {{0, 1, 2}}, kNone, kNone, {}},
      {"continuation advances the line counter",
       kTriangle + "f 1 2 \\\n3\nf 1 2\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 6 while processing the 'f' command"}},
      {"continuation at the end of the file",
       kTriangle + "f 1 2 \\\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading continuation line at line 4",
        "Error reading file near line 4 while processing the 'f' command"}},
      {"backslash and blank is no continuation",
       kTriangle + "f 1 2 \\ \n3\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading 'f' at line 4",
        "Error reading file near line 4 while processing the 'f' command"}},
      {"CR LF line ends, continuation included",
       "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3\r\nl 1 2\r\n",
       3,
       {},
       {{0, 1}},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"CR LF line numbers",
       "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3\r\nf 1 2\r\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 6 while processing the 'f' command"}},
      {"lone CR at the end of the last line",
       kTriangle + "f 1 2 3\r",
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      {"inline comment after a face",
       kTriangle + "f 1 2 3 # note\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading 'f' at line 4"}},
      {"point and line records",
       kTriangle + "p 1 -1\nl 1/7 3/9 2\n",
       3,
       {{0, 2}},
       {{0, 2, 1}},
       {},
       kNone,
       kNone,
       {}},
      {"point record without indices",
       kTriangle + "p\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 4 while processing the 'p' command"}},
      {"line record with one index",
       kTriangle + "l 2\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading file near line 4 while processing the 'l' command"}},
      {"a line longer than the buffer is read in pieces",
       longComment + "v 4 5 6\np 1\n",
       1,
       {{0}},
       {},
       {},
       kNone,
       kNone,
       {},
       {4, 5, 6}},
      {"each piece counts as a line",
       longComment + "v 4 5 6\nv 1\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"Error reading 'v' at line 3"}},
      {"vertices may follow the faces that use them",
       "f 1 2 3\n" + kTriangle,
       3,
       {},
       {},
       {{0, 1, 2}},
       kNone,
       kNone,
       {}},
      // Ids outside the point list never leave the reader.
      {"index 0",
       kTriangle + "f 0 1 2\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"顶点索引超出范围：第4行的顶点索引0"}},
      {"negative index before the first vertex",
       kTriangle + "l -4 1\nf 1 2 3\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"顶点索引超出范围：第4行的顶点索引-4"}},
      {"index one past the last vertex",
       kTriangle + "f 1 2 3\np 5\nf 4 1 2\nf 5 5 5\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"顶点索引超出范围：第5行的顶点索引5"}},
      {"bad index and a failed size check",
       kTriangle + "f 0 1\n",
       kRejected,
       {},
       {},
       {},
       kNone,
       kNone,
       {"顶点索引超出范围：第4行的顶点索引0",
        "Error reading file near line 4 while processing the 'f' command"}},
  };
  ScratchDir dir;
  int index = 0;
  for (const Case& c : cases)
  {
    // The counter gives each row a file of its own; the number in the name is the row's place in
    // the table, from 0.
    const std::string path = dir / ("case" + std::to_string(index++) + ".obj");
    ASSERT_TRUE(emwtest::WriteFile(path, c.text));
    const ObjReaderRun run = RunObjReader(path.c_str());
    vtkPolyData* out = run.output;
    ASSERT_NE(out, nullptr) << c.name;
    // This holds for rejected rows too: an error in the contents shows in the messages and the
    // empty output, not in the return value.
    EXPECT_EQ(run.returned, 1) << c.name;
    EXPECT_EQ(run.messages, c.messages) << c.name;
    if (c.points == kRejected)
    {
      // Nothing read before the bad line may remain. The row with a two-corner face has three good
      // vertices in front of it, yet 0 points are expected.
      EXPECT_EQ(out->GetNumberOfPoints(), 0) << c.name;
      EXPECT_EQ(out->GetNumberOfCells(), 0) << c.name;
      EXPECT_EQ(out->GetPointData()->GetNumberOfArrays(), 0) << c.name;
      continue;
    }
    ASSERT_NE(out->GetPoints(), nullptr) << c.name; // set even when there are none
    // The coordinate loop below reads the points as raw floats, which fits this type alone.
    EXPECT_EQ(out->GetPoints()->GetDataType(), VTK_FLOAT) << c.name;
    EXPECT_EQ(out->GetNumberOfPoints(), c.points) << c.name;
    // A p record is one cell however many points it names: p 1 -1 after three vertices gives the
    // single cell 0 2.
    EXPECT_EQ(CellsOf(out->GetVerts()), c.verts)
        << c.name << ": " << Show(CellsOf(out->GetVerts()));
    // l 1/7 3/9 2 gives 0 2 1: the numbers after the slashes are dropped, although the file has no
    // texture coordinates they could name.
    EXPECT_EQ(CellsOf(out->GetLines()), c.lines)
        << c.name << ": " << Show(CellsOf(out->GetLines()));
    // Polygons are not split into triangles, so f 1 2 4 3 stays 0 1 3 2. Where a sign follows a
    // slash, the corner falls apart: -3/-3/-3 becomes three references to id 0, and the face of
    // that row has nine corners instead of three.
    EXPECT_EQ(CellsOf(out->GetPolys()), c.polys)
        << c.name << ": " << Show(CellsOf(out->GetPolys()));
    // Texture coordinates are expected when there are as many as points and each corner's texture
    // index equals its vertex index as written. -3/1 does not count as equal, even though -3 names
    // the first vertex there.
    EXPECT_EQ(TuplesOf(out->GetPointData()->GetTCoords()), c.tcoords) << c.name;
    // Normals follow the same rule with one difference: they are also expected when the faces give
    // no normal indices at all, provided that their count equals that of the points.
    EXPECT_EQ(TuplesOf(out->GetPointData()->GetNormals()), c.normals) << c.name;
    if (!c.coordinates.empty())
    {
      // There are three floats per point. The sizes have to agree before the loop, which indexes
      // c.coordinates by the number of values read.
      ASSERT_EQ(out->GetNumberOfPoints() * 3, static_cast<vtkIdType>(c.coordinates.size()))
          << c.name;
      for (vtkIdType i = 0; i < out->GetNumberOfPoints() * 3; ++i)
      {
        // The values lie as x, y, z of one point after another, so i = 4 is the y of the second
        // point.
        const float got = static_cast<const float*>(out->GetPoints()->GetVoidPointer(0))[i];
        EXPECT_EQ(got, c.coordinates[i]) << c.name << " coordinate " << i;
        // 0 and -0 compare equal, so the sign needs a check of its own; the row with glued and hex
        // numbers ends in a -0 that must keep it.
        EXPECT_EQ(std::signbit(got), std::signbit(c.coordinates[i])) << c.name << " " << i;
      }
    }
  }
}

TEST(ObjReader, AttachedArraysKeepTheirValuesAndNames)
{
  ScratchDir dir;
  const std::string path = dir / "arrays.obj";
  // The text meets the conditions for attaching both arrays: three entries of each kind for three
  // points, and texture and normal indices equal to the vertex indices. If one of them were
  // broken, the null checks below would stop the test.
  ASSERT_TRUE(emwtest::WriteFile(path, kTriangle + "vt 0.25 0.5\nvt 1 0\nvt 0 1\n"
                                                   "vn 0 0 2\nvn 0 1 0\nvn 1 0 0\n"
                                                   "f 1/1/1 2/2/2 3/3/3\n"));
  const ObjReaderRun run = RunObjReader(path.c_str());
  vtkDataArray* tcoords = run.output->GetPointData()->GetTCoords();
  vtkDataArray* normals = run.output->GetPointData()->GetNormals();
  ASSERT_NE(tcoords, nullptr);
  ASSERT_NE(normals, nullptr);
  // Other filters can look up an array by its name, so the names are checked as well as the
  // values.
  EXPECT_STREQ(tcoords->GetName(), "TCoords");
  EXPECT_STREQ(normals->GetName(), "Normals");
  EXPECT_EQ(tcoords->GetNumberOfComponents(), 2);
  // 0.25 and 0.5 are exact in binary, so they survive storage as float and the return as double,
  // and no tolerance is needed.
  EXPECT_EQ(tcoords->GetComponent(0, 0), 0.25);
  EXPECT_EQ(tcoords->GetComponent(0, 1), 0.5);
  // Stored as written, not normalised.
  EXPECT_EQ(normals->GetComponent(0, 2), 2.0);
}

TEST(ObjReader, FileNameProblemsFailTheRequest)
{
  ScratchDir dir;
  const std::string missing = dir / "missing.obj";
  // A missing name and a missing file both return 0 but have different messages. With no name the
  // output object still exists and is empty.
  const ObjReaderRun noName = RunObjReader(nullptr);
  EXPECT_EQ(noName.returned, 0);
  EXPECT_EQ(noName.messages, std::vector<std::string>{"A FileName must be specified."});
  EXPECT_EQ(noName.output->GetNumberOfPoints(), 0);
  const ObjReaderRun notFound = RunObjReader(missing.c_str());
  EXPECT_EQ(notFound.returned, 0);
  EXPECT_EQ(notFound.messages, std::vector<std::string>{"File " + missing + " not found"});
  // A folder opens on POSIX but reads no line: an empty model.
  const ObjReaderRun folder = RunObjReader(dir.Path().c_str());
  // The return value and the messages are left open, since a system that refuses to open a folder
  // gives others.
  EXPECT_EQ(folder.output->GetNumberOfCells(), 0);
}

TEST(ObjReader, ReadsAgainWhenTheFileNameChanges)
{
  ScratchDir dir;
  const std::string one = dir / "one.obj", two = dir / "two.obj";
  ASSERT_TRUE(emwtest::WriteFile(one, kTriangle + "f 1 2 3\n"));
  ASSERT_TRUE(emwtest::WriteFile(two, kTriangle + "v 1 1 0\nf 1 2 4 3\n"));
  // One reader serves the whole test, because the subject is how it reacts to a second name after
  // it has already read a file.
  vtkNew<vtkOBJReader2> reader;
  EXPECT_EQ(reader->GetFileName(), nullptr);
  EXPECT_EQ(reader->GetNumberOfInputPorts(), 0);
  EXPECT_EQ(reader->GetNumberOfOutputPorts(), 1);
  EXPECT_TRUE(reader->IsA("vtkOBJReader2"));
  EXPECT_TRUE(reader->IsA("vtkPolyDataAlgorithm"));
  std::ostringstream printed;
  reader->Print(printed);
  // This has to come before the first SetFileName, since (none) is printed for a name that is not
  // set.
  EXPECT_NE(printed.str().find("File Name: (none)\n"), std::string::npos);

  reader->SetFileName(one.c_str());
  reader->Update();
  EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 3);
  // Taken after the first Update, so that the comparisons below show the effect of the SetFileName
  // calls alone.
  const vtkMTimeType before = reader->GetMTime();
  // A raised modification time would make the next Update read an unchanged file again.
  reader->SetFileName(one.c_str()); // the same name changes nothing
  EXPECT_EQ(reader->GetMTime(), before);
  reader->SetFileName(two.c_str());
  // The pipeline runs the reader again when its modification time is newer than the last run.
  // Without this rise, Update would keep the three points of the first file.
  EXPECT_GT(reader->GetMTime(), before);
  reader->Update();
  EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 4);
  // The outer parentheses keep the macro from taking the commas inside the braces as separators
  // between its arguments.
  EXPECT_EQ(CellsOf(reader->GetOutput()->GetPolys()), (Cells{{0, 1, 3, 2}}));
  EXPECT_STREQ(reader->GetFileName(), two.c_str());
}

TEST(ObjReader, RunningOutOfMemoryRejectsTheFile)
{
#if defined(EMW_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#elif defined(_WIN32)
  GTEST_SKIP() << "Windows has no address-space limit for a process to set on itself";
#else
  ScratchDir dir;
  const std::string path = dir / "large.obj";
  // Six million indices want 48 MB of ids; the limit leaves about 32 MB.
  ASSERT_TRUE(emwtest::WriteFile(path, kTriangle + Repeat("f 1 2 3\n", 2000000)));
  // An address-space limit would stay in force for the tests that follow, so it is set in a child
  // process. The text file of about 16 MB is written beforehand, outside the limit.
  const emwtest::ChildResult r = emwtest::RunInChild(
      [&]
      {
        const ObjReaderRun run = RunObjReader(path.c_str());
        // The child reports through its output: the return value and the cell count on the first
        // line, then the messages. The checks below rely on this order.
        std::printf("%d %lld\n", run.returned,
                    static_cast<long long>(run.output->GetNumberOfCells()));
        for (const std::string& message : run.messages)
        {
          std::printf("%s\n", message.c_str());
        }
        return 0;
      },
      [] { emwtest::LimitAddressSpace(32); });
  // The child must end by itself. An allocation failure that escaped as an exception would abort
  // the process with a signal.
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  // The request succeeds with 1, and none of the cells read before memory ran out may remain.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1 0");
  // Just the start of the message is searched, since the line number after it depends on how far
  // the memory lasted. The newline in front ties the match to the beginning of a line.
  EXPECT_NE(r.out.find("\n内存不足，无法读取第"), std::string::npos) << r.out;
#endif
}

} // namespace
