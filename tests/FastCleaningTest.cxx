// The fast cleaning against vtkCleanPolyData on small meshes that show one rule each: equal
// points merged in the order the polygons use them (-0.0 and 0.0 too), unused points dropped,
// polygons whose corners merged turned into smaller polygons, lines or vertices, and the point
// and cell data carried along. Meshes it leaves to the filter give the filter's result. And
// the OBJ models, read by the library's own reader, cleaned as the filters clean them.
#include "MeshDifference.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "io/ModelReading.h"
#include "vtkOBJReader2.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The rows of Cases() fill these fields by position, so a new field needs a default and a place at
// the end; one put in earlier would shift the values of the rows.
struct CleanCase
{
  const char* name;
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<vtkIdType>> polys;
  // When true, the fast path alone must return a mesh. When false it must return null, and the
  // default path must still give the filter's result.
  bool covered; // false: left to the filter
  int pointType = VTK_FLOAT;
  bool lines = false; // a line cell besides the polygons
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<CleanCase> Cases()
{
  // Points 0, 5 and 7 are the origin with differing signs of zero, 1 and 4 are both (1, 0, 0), and
  // 6 is used by no polygon. The first case meets its points in the order 2, 4, 0, 3, so eight
  // points become four, and {2, 4, 0}, {5, 3, 2}, {7, 1, 3} become {0, 1, 2}, {2, 3, 0}, {2, 1,
  // 3}.
  const std::vector<std::array<double, 3>> square = {
      {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {-0.0, 0, 0}, {9, 9, 9}, {0, 0, -0.0}};
  // In the quad case {0, 1, 4, 2} loses a corner because 1 equals 4, and {0, 1, 2, 5} loses its
  // last because 5 equals 0. The box from -1e200 to 1e200 has a side of 2e200, whose square
  // overflows a double; the small box at 1e200 has sides of 0, 1 and 1, so its diagonal is finite.
  return {
      {"duplicates merge in order of use", square, {{2, 4, 0}, {5, 3, 2}, {7, 1, 3}}, true},
      {"-0.0 keeps the first corner's sign", square, {{5, 1, 2}, {0, 2, 3}}, true},
      {"first and last corner alike: a line", square, {{0, 1, 5}, {1, 2, 3}}, true},
      {"a corner named twice in a row: a line", square, {{0, 0, 1}, {1, 2, 3}}, true},
      {"all corners one point: a vertex", square, {{0, 5, 7}, {1, 2, 3}}, true},
      {"a quad with merged corners: a triangle", square, {{0, 1, 4, 2}, {0, 1, 2, 5}}, true},
      {"empty and repeated polygons", square, {{}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}}, true},
      {"double points", square, {{5, 1, 2}, {0, 2, 3}, {4, 4, 4}}, true, VTK_DOUBLE},
      {"a NaN point merges with none",
       {{kNan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {kNan, 0, 0}, {1, 0, 0}},
       {{0, 1, 2}, {3, 4, 2}, {0, 3, 1}, {0, 0, 1}},
       true},
      {"NaN in each coordinate, beside a huge one",
       {{0, kNan, 0}, {1e37, 0, 0}, {0, 1, 0}, {0, 0, kNan}, {1e37, 0, 0}, {0, 1, 0}},
       {{0, 1, 2}, {3, 4, 5}, {1, 4, 2}},
       true},
      {"NaN in doubles",
       {{kNan, kNan, kNan}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
       {{0, 1, 2}, {3, 2, 0}},
       true,
       VTK_DOUBLE},
      {"huge doubles in a small box",
       {{1e200, 0, 0}, {1e200, 1, 0}, {1e200, 0, 1}, {1e200, 1, 0}},
       {{0, 1, 2}, {3, 2, 0}},
       true,
       VTK_DOUBLE},
      {"a box too large for its diagonal is left to the filter",
       {{1e200, 0, 0}, {-1e200, 1, 0}, {0, 0, 1}},
       {{0, 1, 2}},
       false,
       VTK_DOUBLE},
      {"all points equal",
       {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
       {{0, 1, 2}, {1, 2, 3}},
       true},
      {"infinity is left to the filter", {{kInf, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, false},
      {"lines are left to the filter", square, {{0, 1, 2}}, false, VTK_FLOAT, true},
      {"no polygons: left to the filter", square, {}, false},
  };
}

// Builds the mesh of one case and gives its points and cells distinct data, so that a tuple
// carried to the wrong point or cell shows up as a difference.
vtkSmartPointer<vtkPolyData> MakeMesh(const CleanCase& c)
{
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> points;
  points->SetDataType(c.pointType);
  for (const auto& p : c.points)
  {
    points->InsertNextPoint(p.data());
  }
  mesh->SetPoints(points);
  vtkNew<vtkCellArray> polys;
  for (const auto& poly : c.polys)
  {
    // An empty polygon goes in as a cell of size 0. It still counts in GetNumberOfCells, so it
    // gets a label of its own below.
    polys->InsertNextCell(static_cast<vtkIdType>(poly.size()), poly.data());
  }
  mesh->SetPolys(polys);
  vtkIdType cells = polys->GetNumberOfCells();
  if (c.lines)
  {
    vtkNew<vtkCellArray> lines;
    // VTK numbers the lines of a vtkPolyData before its polygons, so with this line present label
    // 100 belongs to the line and 101 to the first polygon.
    const vtkIdType line[2] = {0, 3};
    lines->InsertNextCell(2, line);
    mesh->SetLines(lines);
    ++cells;
  }
  // Point data of two kinds and roles, and cell data, each value its own.
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  vtkNew<vtkFloatArray> normals;
  normals->SetName("Normals");
  normals->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    // No case has more than eight points, so the largest component is 3 * 7 = 21 and fits an
    // unsigned char.
    colours->InsertNextTuple3(i, 2 * i, 3 * i);
    normals->InsertNextTuple3(0.5 * i, -1.0 * i, 1);
  }
  // Scalars and normals are set in their attribute roles, while the label is added as a plain
  // named array, so both ways of holding data are compared.
  mesh->GetPointData()->SetScalars(colours);
  mesh->GetPointData()->SetNormals(normals);
  vtkNew<vtkIntArray> label;
  label->SetName("label");
  for (vtkIdType cell = 0; cell < cells; ++cell)
  {
    label->InsertNextValue(static_cast<int>(100 + cell));
  }
  mesh->GetCellData()->AddArray(label);
  return mesh;
}

TEST(FastCleaning, GivesTheFiltersMeshOrLeavesTheMeshToIt)
{
  for (const CleanCase& c : Cases())
  {
    const vtkSmartPointer<vtkPolyData> mesh = MakeMesh(c);
    const vtkSmartPointer<vtkPolyData> reference =
        emw::CleanMesh(mesh, {emw::CleaningPath::VtkFilter});
    const vtkSmartPointer<vtkPolyData> fast =
        emw::CleanMesh(mesh, {emw::CleaningPath::FastOnly, false});
    // A mismatch ends the test here, because the comparisons below depend on whether a fast mesh
    // exists.
    ASSERT_EQ(fast != nullptr, c.covered) << c.name;
    // The default path must match the filter for covered and uncovered cases alike, since it may
    // fall back to the filter.
    EXPECT_EQ(emwtest::DescribeMeshDifference(reference, emw::CleanMesh(mesh)), "") << c.name;
    if (fast)
    {
      EXPECT_EQ(emwtest::DescribeMeshDifference(reference, fast), "") << c.name;
      // This changes the reference in place, so the comparisons with the filter's own storage have
      // to come first. The option true is then checked against the compacted mesh, as false was
      // against the uncompacted one.
      emw::CompactCellStorage(reference);
      EXPECT_EQ(emwtest::DescribeMeshDifference(
                    reference, emw::CleanMesh(mesh, {emw::CleaningPath::FastOnly, true})),
                "")
          << c.name;
    }
  }
}

// OBJ models go through the fast passing of triangles and cleaning after the library's own
// reader: what they give must be what VTK's triangle and cleaning filters give.
TEST(FastCleaning, ObjModelsCleanAsTheFiltersCleanThem)
{
  emwtest::ScratchDir dir;
  std::vector<std::string> paths;
  const std::pair<const char*, vtkSmartPointer<vtkPolyData>> models[] = {
      {"terrain.obj", emwtest::MakeTerrainScan(90, 90)},
      {"torus.obj", emwtest::MakeBumpyTorus(120, 60)}};
  for (const auto& [name, model] : models)
  {
    paths.push_back(dir / name);
    ASSERT_TRUE(emwtest::WriteObj(model, paths.back()));
  }
  for (const char* folder : {"obj_model", "obj"})
  {
    const std::string seeds = std::string(EMW_FUZZ_CORPUS) + "/" + folder;
    for (const std::string& name : emwtest::ListDir(seeds))
    {
      // The seeds are copied into the scratch directory under names ending in .obj, so they pass
      // through the same loop as the generated models.
      paths.push_back(dir / (name + ".obj"));
      ASSERT_TRUE(emwtest::WriteFile(paths.back(), emwtest::ReadFile(seeds + "/" + name)));
    }
  }
  for (const std::string& path : paths)
  {
    vtkNew<vtkOBJReader2> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    // Triangles from the filter serve twice: as the reference for the default triangulation and as
    // the input of the reference cleaning.
    vtkSmartPointer<vtkPolyData> triangles =
        emw::Triangulate(reader->GetOutput(), emw::TriangulationPath::VtkFilter);
    EXPECT_EQ(emwtest::DescribeMeshDifference(triangles, emw::Triangulate(reader->GetOutput())), "")
        << path;
    vtkSmartPointer<vtkPolyData> reference =
        emw::CleanMesh(triangles, {emw::CleaningPath::VtkFilter});
    // ReadCleanModel is compared with the filter's mesh in compacted form, so the reference has to
    // be compacted too.
    emw::CompactCellStorage(reference);
    const emw::CleanModel model = emw::ReadCleanModel(path, emw::ModelFormat::Obj);
    // A seed may be refused by the reading; then there is no cleaned mesh to compare.
    if (!model.refusal)
    {
      EXPECT_EQ(emwtest::DescribeMeshDifference(reference, model.mesh), "") << path;
    }
  }
}

} // namespace
