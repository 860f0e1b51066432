// Our writers and the normals without the filter's pass, against VTK's writers and the pass:
// the same bytes in every file, on the benchmark's and the samples' shapes, on odd but valid
// meshes, and in whole runs.
#include "EMwatermark.h"
#include "ModelGenerators.h"
#include "SmallMeshes.h"
#include "TestSupport.h"
#include "code/HammingCode.h"
#include "embedding/WatermarkSequence.h"
#include "io/ModelWriting.h"
#include "io/WriterChoice.h"
#include "normals/OutputNormals.h"
#include "platform/OrderedChunks.h"

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using emw::ModelFormat;
using emwtest::ReadFile;
using emwtest::ScratchDir;

// Exactly 32 characters of 0 and 1, the length EncodeHamming is given below. The whole-run test
// passes the same text, converted to UTF-16, to the exported call.
const std::string kWatermark = "10110011100011110000111110000011";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Format
{
  ModelFormat format;
  const char* ext;
};
// The order is tied to MeshCase::covered: entry f here is judged by covered[f] there, so
// reordering or inserting a format means changing the flags of the cases as well.
const Format kFormats[] = {
    {ModelFormat::Stl, "stl"}, {ModelFormat::Ply, "ply"}, {ModelFormat::Obj, "obj"}};

// Fills the array with a byte pattern instead of one colour, so that a swapped, dropped or shifted
// component changes the file. The component count is set before the tuple count because the
// allocation is their product.
vtkSmartPointer<vtkUnsignedCharArray> Colours(const char* name, int components, vtkIdType tuples)
{
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName(name);
  colours->SetNumberOfComponents(components);
  colours->SetNumberOfTuples(tuples);
  for (vtkIdType i = 0; i < tuples * components; ++i)
  {
    // The cast keeps the value modulo 256: i = 0 gives 11, i = 1 gives 48, and i = 7 gives 270,
    // stored as 14. As 37 is odd, a value comes back after 256 steps and not sooner.
    colours->SetValue(i, static_cast<unsigned char>(i * 37 + 11));
  }
  return colours;
}

// Coordinates printf and the shortest notation treat apart: NaN of both signs, infinities,
// -0.0, the extremes, a denormal, and values on each side of every notation switch.
vtkSmartPointer<vtkPolyData> OddValues(bool doublePoints)
{
  const std::vector<emwtest::Position> points = {
      {kNaN, 0, 1},         {-kNaN, -0.0, 2},         {kInf, -kInf, 3},
      {1e300, -1e-300, 4},  {4.9e-324, 1e21, 5},      {1e20, 1e-7, 1e-6},
      {0.1, 1.0 / 3, 1e17}, {1e16, 123456.789, -0.5}, {0.0001, 0.00001, 7},
      {3.4e38, 1.2e-38, 8}, {-7, 2.5, 99999999999.0}, {1, 1, 1}};
  // Twelve points, indices 0 to 11. Among the polygons are {11, 11, 11}, one point three times,
  // and {1, 2}, which has two corners; that last one is what keeps these meshes out of the
  // comparison with the normals filter further down. Single vertices and lines of two and three
  // points follow.
  auto mesh = emwtest::MakeMesh(points,
                                {{0, 1, 2},
                                 {3, 4, 5},
                                 {6, 7, 8},
                                 {9, 10, 11},
                                 {11, 11, 11},
                                 {0, 6, 9},
                                 {1, 2},
                                 {2, 5, 8},
                                 {4, 8, 10}},
                                {{3}, {7}}, {{0, 11}, {2, 3, 4}});
  if (!doublePoints)
  {
    // The float type is set before the copy, so the copy converts the coordinates instead of
    // taking over doubles. 1e300 then overflows to infinity and 4.9e-324 becomes zero, while
    // 3.4e38 and 1.2e-38 still fit just inside the range of normal floats.
    vtkNew<vtkPoints> floats;
    floats->SetDataTypeToFloat();
    floats->DeepCopy(mesh->GetPoints());
    mesh->SetPoints(floats);
  }
  return mesh;
}

// Flat triangles, one of zero area and one with a repeated corner, beside isolated points.
vtkSmartPointer<vtkPolyData> Degenerate()
{
  // Points 0, 1 and 2 lie on one line, and points 4 and 5 belong to no triangle. {0, 1, 3} and {3,
  // 1, 0} are the same triangle wound both ways, so their face normals cancel at the corners they
  // share.
  return emwtest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}},
                           {{0, 1, 2}, {0, 0, 3}, {0, 1, 3}, {3, 1, 0}});
}

// One mesh of the table with what is expected of our writers. make builds a new mesh at each call,
// so a test may change what it gets without touching another test's input. The flags follow the
// order of kFormats.
struct MeshCase
{
  const char* name;
  std::function<vtkSmartPointer<vtkPolyData>()> make;
  bool covered[3]; // by our STL, PLY and OBJ writers
};

// The helpers below change the mesh they are given and hand the same one back, so they can be
// nested. The makers capture them by value, since the returned functions run after this function's
// locals are gone.
std::vector<MeshCase> Cases()
{
  auto withNormals = [](vtkSmartPointer<vtkPolyData> mesh)
  {
    emw::RecomputePointNormals(mesh);
    return mesh;
  };
  // Polygons and lines are converted, single vertices are not, so a writer has to cope with the
  // storage of each cell array and cannot assume one index width for the whole mesh.
  auto thirtyTwoBit = [](vtkSmartPointer<vtkPolyData> mesh)
  {
    mesh->GetPolys()->ConvertTo32BitStorage();
    mesh->GetLines()->ConvertTo32BitStorage();
    return mesh;
  };
  // Four components go under the name RGBA, other counts under RGB. SetScalars makes the array the
  // active scalars of the points or the cells. The tuple count for faces is that of all cells,
  // which includes vertices and lines where the mesh has them.
  auto coloured = [](vtkSmartPointer<vtkPolyData> mesh, bool points, int components)
  {
    if (points)
    {
      mesh->GetPointData()->SetScalars(
          Colours(components == 4 ? "RGBA" : "RGB", components, mesh->GetNumberOfPoints()));
    }
    else
    {
      mesh->GetCellData()->SetScalars(
          Colours(components == 4 ? "RGBA" : "RGB", components, mesh->GetNumberOfCells()));
    }
    return mesh;
  };
  return {
      {"benchmark terrain",
       [=] { return withNormals(emwtest::MakeTerrainScan(260, 260)); },
       {true, true, true}},
      {"sample torus",
       [=] { return withNormals(emwtest::MakeBumpyTorus(120, 60)); },
       {true, true, true}},
      {"sample cylinder part",
       [=] { return withNormals(emwtest::MakeCylinderPart(96, 80)); },
       {true, true, true}},
      {"sample terrain, 32-bit cells",
       [=] { return thirtyTwoBit(withNormals(emwtest::MakeTerrainScan(90, 90))); },
       {true, true, true}},
      {"odd values, double points",
       [=] { return withNormals(OddValues(true)); },
       {true, true, true}},
      {"odd values, float points, no normals",
       [=] { return OddValues(false); },
       {true, true, true}},
      {"odd values, 32-bit cells",
       [=] { return thirtyTwoBit(withNormals(OddValues(false))); },
       {true, true, true}},
      {"degenerate triangles, isolated points",
       [=] { return withNormals(Degenerate()); },
       {true, true, true}},
      {"vertex colours",
       [=] { return coloured(withNormals(emwtest::MakeGrid(30, 30)), true, 3); },
       {true, true, true}},
      {"vertex colours with alpha",
       [=] { return coloured(withNormals(emwtest::MakeGrid(30, 30)), true, 4); },
       {true, true, true}},
      {"face colours",
       [=] { return coloured(withNormals(Degenerate()), false, 3); },
       {true, true, true}},
      {"face colours with alpha",
       [=] { return coloured(emwtest::MakeGrid(20, 20), false, 4); },
       {true, true, true}},
      {"quads and a strip",
       [=]
       {
         // A quad and a triangle, then a strip of five points, which stands for 5 - 2 = 3
         // triangles. Of our writers the PLY one is expected to take this mesh; for STL and OBJ
         // the direct call must answer NotCovered, and WriteModel must still give VTK's bytes.
         auto mesh = emwtest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 1}},
                                       {{0, 1, 2, 3}, {1, 4, 2}});
         vtkNew<vtkCellArray> strips;
         const vtkIdType strip[] = {0, 1, 3, 2, 4};
         strips->InsertNextCell(5, strip);
         mesh->SetStrips(strips);
         return mesh;
       },
       {false, true, false}},
      {"texture coordinates",
       [=]
       {
         auto mesh = emwtest::MakeGrid(10, 10);
         // The coordinates are constant and the array has no name: what counts here is that the
         // mesh has texture coordinates at all, which our PLY and OBJ writers are expected to
         // decline.
         vtkNew<vtkFloatArray> uv;
         uv->SetNumberOfComponents(2);
         uv->SetNumberOfTuples(mesh->GetNumberOfPoints());
         uv->Fill(0.25);
         mesh->GetPointData()->SetTCoords(uv);
         return mesh;
       },
       {true, false, false}},
  };
}

// Checks two things for each mesh and format: that our writer, called directly, takes exactly the
// meshes the table says, and that WriteModel gives the reference bytes at several thread counts.
// The directly written file is not itself compared; the bytes checked come through WriteModel,
// covered or not.
TEST(WriterDifferential, OurWritersGiveVtksBytesWhateverTheThreadCount)
{
  ScratchDir dir;
  for (const MeshCase& c : Cases())
  {
    const vtkSmartPointer<vtkPolyData> mesh = c.make();
    for (int f = 0; f < 3; ++f)
    {
      const Format& format = kFormats[f];
      const std::string reference = dir / (std::string("vtk.") + format.ext);
      // The switch holds until it is set again, so it is turned off right after the reference is
      // written. Left on, the WriteModel calls below would compare VTK's output with itself.
      emw::UseVtkWritersOnly(true);
      ASSERT_TRUE(emw::WriteModel(mesh, format.format, reference)) << c.name << " " << format.ext;
      emw::UseVtkWritersOnly(false);
      const std::string expected = ReadFile(reference);

      const std::string direct = dir / (std::string("ours.") + format.ext);
      const emw::FastWrite fast = emw::WriteWithOurWriter(mesh, format.format, direct);
      bool covered = c.covered[f];
#if defined(_WIN32)
      // Windows' C runtime prints infinities and NaNs its own way: VTK's text writers write
      // those meshes there.
      covered = covered && !(std::string(c.name).rfind("odd values", 0) == 0 &&
                             format.format != ModelFormat::Ply);
#endif
      // Fails in both directions: when a writer declines a mesh it should take, and when it takes
      // one marked as not covered. A writer that learns a new kind of mesh therefore needs its
      // flag in Cases changed too.
      EXPECT_EQ(fast, covered ? emw::FastWrite::Written : emw::FastWrite::NotCovered)
          << c.name << " " << format.ext;
      for (unsigned threads : {1u, 3u, 8u})
      {
        emw::SetWorkerThreads(threads);
        const std::string written = dir / (std::string("run.") + format.ext);
        ASSERT_TRUE(emw::WriteModel(mesh, format.format, written)) << c.name;
        // Comparing inside EXPECT_TRUE makes a mismatch print the case, format and thread count
        // instead of the contents of two whole files.
        EXPECT_TRUE(ReadFile(written) == expected)
            << c.name << " " << format.ext << ", " << threads << " threads";
      }
      emw::SetWorkerThreads(0);
    }
  }
}

// A run computes point normals only for OBJ: PLY and STL files, ours and VTK's, are the same
// bytes whether the mesh has them or not (and whatever normals it had before).
TEST(WriterDifferential, PointNormalsReachOnlyObjFiles)
{
  ScratchDir dir;
  for (const MeshCase& c : Cases())
  {
    const vtkSmartPointer<vtkPolyData> mesh = c.make();
    // The mesh with normals is copied from the stripped one, not from the original, so the two
    // differ in nothing but the point normals recomputed below.
    vtkNew<vtkPolyData> without;
    without->DeepCopy(mesh);
    without->GetPointData()->SetNormals(nullptr);
    without->GetCellData()->SetNormals(nullptr);
    vtkNew<vtkPolyData> with;
    with->DeepCopy(without);
    // A mesh with strips gets no normals here, so both copies stay alike. The expectation further
    // down allows for that.
    if (with->GetPolys()->GetNumberOfCells() > 0 && with->GetStrips()->GetNumberOfCells() == 0)
    {
      emw::RecomputePointNormals(with);
    }
    for (bool vtkOnly : {false, true})
    {
      emw::UseVtkWritersOnly(vtkOnly);
      struct Written
      {
        ModelFormat format;
        emw::WriteOptions options;
        const char* ext;
        bool same; // with and without normals
      };
      // STL is tried as text and as binary, the others with their default options. OBJ is the one
      // format whose files should differ.
      for (const Written& w : {Written{ModelFormat::Ply, {}, "ply", true},
                               Written{ModelFormat::Stl, {false}, "stl", true},
                               Written{ModelFormat::Stl, {true}, "stl", true},
                               Written{ModelFormat::Obj, {}, "obj", false}})
      {
        const std::string a = dir / (std::string("without.") + w.ext);
        const std::string b = dir / (std::string("with.") + w.ext);
        ASSERT_TRUE(emw::WriteModel(without, w.format, a, w.options)) << c.name;
        ASSERT_TRUE(emw::WriteModel(with, w.format, b, w.options)) << c.name;
        const bool normalsWritten = with->GetPointData()->GetNormals() != nullptr;
        // The two sides must agree, so this also demands a difference. An OBJ with normals gives
        // false || false, and equal files would fail, as the normals would be missing. For the
        // mesh with a strip no normals exist, the right side is true, and even the OBJ files must
        // be equal.
        EXPECT_EQ(ReadFile(a) == ReadFile(b), w.same || !normalsWritten)
            << c.name << " " << w.ext << (w.options.stlBinary ? " binary" : "")
            << (vtkOnly ? ", VTK's writers" : "");
      }
    }
    emw::UseVtkWritersOnly(false);
  }
}

// Names, types, attribute roles and raw values of every array, in order.
std::string Arrays(vtkFieldData* data)
{
  // An array becomes one record, for example "0:Normals 10 3x400 role 2 " and then 400 * 3 * 4 =
  // 4800 raw bytes, 10 being VTK's number for float and 2 its index for the normals attribute.
  std::ostringstream out;
  for (int i = 0; i < data->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray* array = data->GetAbstractArray(i);
    // A missing name is replaced by text because streaming a null char pointer would put the
    // stream in a failed state and lose the rest.
    out << i << ':' << (array->GetName() ? array->GetName() : "(null)") << ' '
        << array->GetDataType() << ' ' << array->GetNumberOfComponents() << 'x'
        << array->GetNumberOfTuples() << " role ";
    if (auto* attributes = vtkDataSetAttributes::SafeDownCast(data))
    {
      // Gives the attribute's index, or -1 for an array that is merely stored. Two arrays with the
      // same name and values but a different role thus compare as different. Plain field data has
      // no roles and skips this.
      out << attributes->IsArrayAnAttribute(i);
    }
    out << ' ';
    if (auto* values = vtkDataArray::SafeDownCast(array))
    {
      // Raw bytes rather than printed numbers: identical NaNs count as equal, and 0.0 and -0.0 as
      // different.
      out.write(static_cast<const char*>(values->GetVoidPointer(0)),
                values->GetNumberOfValues() * values->GetDataTypeSize());
    }
    out << '\n';
  }
  return out.str();
}

TEST(WriterDifferential, TheNormalsFiltersPassLeavesNothingOurNormalsDoNot)
{
  ScratchDir dir;
  std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> meshes;
  // A polygon of fewer than three corners makes the filter fail and crash; a cleaned mesh has
  // none, so such meshes stay out of the comparison.
  auto polygonsOfThreeOrMore = [](vtkPolyData* mesh)
  {
    // True for a mesh without polygons as well, since all_of holds for an empty range.
    const auto cells = emwtest::CellsOf(mesh->GetPolys());
    return std::all_of(cells.begin(), cells.end(), [](const auto& c) { return c.size() >= 3; });
  };
  for (const MeshCase& c : Cases())
  {
    auto mesh = c.make();
    if (polygonsOfThreeOrMore(mesh))
    {
      meshes.emplace_back(c.name, mesh);
    }
  }
  // Of the 14 cases, the three with odd values drop out for their two-corner polygon, which leaves
  // 11. The bound keeps a change to the filter above from quietly emptying the comparison.
  ASSERT_GE(meshes.size(), 10u);
  // Watermarked meshes: the points, triangles and corner orders a run hands to the normals.
  for (auto make : {std::function<vtkSmartPointer<vtkPolyData>()>(
                        [] { return emwtest::MakeBumpyTorus(120, 60); }),
                    std::function<vtkSmartPointer<vtkPolyData>()>(
                        [] { return emwtest::MakeTerrainScan(90, 90); })})
  {
    auto mesh = make();
    emwtest::ScopedWorkingDir cwd(dir.Path()); // the sequence's logs land there
    ASSERT_EQ(emw::WatermarkMesh(mesh, emw::EncodeHamming(kWatermark, 32)).code, 0);
    meshes.emplace_back("watermarked", mesh);
  }
  // Normals already there, under the usual name or another, an array that only shares the
  // name, cell normals, and meshes the filter passes through or has nothing to do for.
  auto withArrays =
      [](vtkSmartPointer<vtkPolyData> mesh, const char* normalsName, bool strayNormals)
  {
    // Arrays lists the arrays in order, so "first" and "last" around the normals show whether both
    // ways leave the new normals at the same place in the list.
    const vtkIdType points = mesh->GetNumberOfPoints();
    mesh->GetPointData()->AddArray(Colours("first", 3, points));
    vtkNew<vtkFloatArray> normals;
    normals->SetName(normalsName);
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(points);
    // Three components of 0.5, or of 2 in the stray array, do not make a vector of length 1, so
    // old values left in place can be told from computed normals.
    normals->Fill(0.5);
    mesh->GetPointData()->SetNormals(normals);
    // Used with normals named "Old". AddArray replaces an array of the same name, so with normals
    // already called "Normals" the stray would take their place instead of standing beside them.
    if (strayNormals)
    {
      vtkNew<vtkFloatArray> stray;
      stray->SetName("Normals");
      stray->SetNumberOfComponents(3);
      stray->SetNumberOfTuples(points);
      stray->Fill(2);
      mesh->GetPointData()->AddArray(stray);
    }
    mesh->GetPointData()->AddArray(Colours("last", 4, points));
    vtkNew<vtkFloatArray> cellNormals;
    cellNormals->SetName("CellNormals");
    cellNormals->SetNumberOfComponents(3);
    cellNormals->SetNumberOfTuples(mesh->GetNumberOfCells());
    cellNormals->Fill(1);
    mesh->GetCellData()->AddArray(Colours("faces", 3, mesh->GetNumberOfCells()));
    mesh->GetCellData()->SetNormals(cellNormals);
    return mesh;
  };
  meshes.emplace_back("old normals", withArrays(emwtest::MakeGrid(20, 20), "Normals", false));
  meshes.emplace_back("old normals named apart",
                      withArrays(emwtest::MakeGrid(20, 20), "Old", true));
  meshes.emplace_back(
      "lines only",
      withArrays(emwtest::MakeMesh({{0, 0, 0}, {1, 0, 0}}, {}, {}, {{0, 1}}), "Old", true));
  meshes.emplace_back("no points", vtkSmartPointer<vtkPolyData>::New());
  {
    auto strips = emwtest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {});
    vtkNew<vtkCellArray> cells;
    const vtkIdType strip[] = {0, 1, 2, 3};
    cells->InsertNextCell(4, strip);
    strips->SetStrips(cells);
    // withArrays comes after SetStrips because it sizes the cell arrays by the number of cells,
    // and the strip counts as one. Called earlier, it would make them empty.
    meshes.emplace_back("strip", withArrays(strips, "Normals", false));
  }

  for (const auto& [name, mesh] : meshes)
  {
    // Both functions change the mesh in place, so each gets its own deep copy of the same input.
    auto reference = vtkSmartPointer<vtkPolyData>::New();
    reference->DeepCopy(mesh);
    auto ours = vtkSmartPointer<vtkPolyData>::New();
    ours->DeepCopy(mesh);
    emw::RecomputePointNormalsWithFilter(reference);
    emw::RecomputePointNormals(ours);
    EXPECT_EQ(Arrays(ours->GetPointData()), Arrays(reference->GetPointData())) << name;
    EXPECT_EQ(Arrays(ours->GetCellData()), Arrays(reference->GetCellData())) << name;
    EXPECT_EQ(Arrays(ours->GetFieldData()), Arrays(reference->GetFieldData())) << name;
    if (ours->GetNumberOfPoints() == 0)
    {
      continue; // nothing a writer is given
    }
    // VTK's writers are used for both meshes, so a difference in the files can come from the
    // normals alone and not from the choice of writer.
    emw::UseVtkWritersOnly(true);
    for (const Format& format : kFormats)
    {
      const std::string a = dir / (std::string("a.") + format.ext);
      const std::string b = dir / (std::string("b.") + format.ext);
      // The two results have to be equal, not successful: a mesh that a format's writer refuses
      // must be refused both times.
      EXPECT_EQ(emw::WriteModel(ours, format.format, a),
                emw::WriteModel(reference, format.format, b))
          << name;
      EXPECT_TRUE(ReadFile(a) == ReadFile(b)) << name << " " << format.ext;
    }
    emw::UseVtkWritersOnly(false);
  }
}

// One run in dir: its result, console output and every file it leaves.
struct RunResult
{
  int code = 0;
  std::string out, err;
  std::vector<std::pair<std::string, std::string>> files;
};

// The output name is relative, so the file and any logs land in dir while it is the working
// directory. The UTF-16 strings are named variables because the pointers passed on must stay valid
// during the call. The directory is listed after the call has ended, through its full path.
RunResult EmbedIn(const std::string& dir, const std::string& input, const std::string& output)
{
  RunResult run;
  {
    emwtest::ScopedWorkingDir cwd(dir);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::u16string in = emwtest::U16(input), mark = emwtest::U16(kWatermark),
                         out = emwtest::U16(output);
    run.code = AddWatermarkToModel32(in.c_str(), mark.c_str(), out.c_str());
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
  }
  for (const std::string& name : emwtest::ListDir(dir))
  {
    run.files.emplace_back(name, ReadFile(dir + "/" + name));
  }
  return run;
}

TEST(WriterDifferential, WholeRunsLeaveWhatTheVtkWritersLeave)
{
  ScratchDir dir;
  // The inputs have a directory of their own, so the listing of a run's directory holds what the
  // run left and not its input.
  const std::string models = dir / "models";
  ASSERT_EQ(mkdir(models.c_str(), 0777), 0);
  // The samples, and a PLY with vertex colours with alpha and face colours.
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(120, 60), models + "/torus.stl"));
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeCylinderPart(96, 80), models + "/part.ply"));
  ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(90, 90), models + "/scan.obj"));
  {
    auto mesh = emwtest::MakeTerrainScan(80, 80);
    mesh->GetPointData()->SetScalars(Colours("RGBA", 4, mesh->GetNumberOfPoints()));
    // The face colours are added by name and not as active scalars. The writer is told to look for
    // "RGBA", the name both arrays carry, and EnableAlphaOn makes it write the fourth component.
    mesh->GetCellData()->AddArray(Colours("RGBA", 4, mesh->GetNumberOfCells()));
    vtkNew<vtkPLYWriter> writer;
    writer->SetInputData(mesh);
    writer->SetFileName((models + "/coloured.ply").c_str());
    writer->SetFileTypeToBinary();
    writer->SetArrayName("RGBA");
    writer->EnableAlphaOn();
    ASSERT_EQ(writer->Write(), 1);
  }
  for (const char* model : {"torus.stl", "part.ply", "scan.obj", "coloured.ply"})
  {
    // Index 0 is the run with our writers, index 1 the one with VTK's.
    RunResult runs[2];
    for (int vtkOnly = 0; vtkOnly < 2; ++vtkOnly)
    {
      const std::string runDir = dir / (std::string(model) + (vtkOnly ? "-vtk" : "-ours"));
      ASSERT_EQ(mkdir(runDir.c_str(), 0777), 0);
      emw::UseVtkWritersOnly(vtkOnly == 1);
      // Both runs get the same input path and the same relative output name, each in its own
      // directory. File names and console output can then be compared as they are, with no paths
      // to take out first.
      runs[vtkOnly] = EmbedIn(runDir, models + "/" + model, std::string("out-") + model);
      emw::UseVtkWritersOnly(false);
    }
    // Without this check, two runs that fail in the same way would pass the comparisons below.
    EXPECT_EQ(runs[0].code, 0) << model;
    EXPECT_EQ(runs[0].code, runs[1].code) << model;
    EXPECT_EQ(runs[0].out, runs[1].out) << model;
    EXPECT_EQ(runs[0].err, runs[1].err) << model;
    // Stops the test on a difference in count, as the loop below uses one index for both lists and
    // pairs the files by position.
    ASSERT_EQ(runs[0].files.size(), runs[1].files.size()) << model;
    for (size_t i = 0; i < runs[0].files.size(); ++i)
    {
      EXPECT_EQ(runs[0].files[i].first, runs[1].files[i].first) << model;
      EXPECT_TRUE(runs[0].files[i].second == runs[1].files[i].second)
          << model << ": " << runs[0].files[i].first;
    }
  }
}

} // namespace
