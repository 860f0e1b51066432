// The command's guard and its run share one read of the model: the second read of the path is
// served what the first gave, whatever the first's cleaning did, and only a read with cells.
#include "ModelGenerators.h"
#include "SmallMeshes.h"
#include "TestSupport.h"
#include "io/ModelReading.h"

#include <gtest/gtest.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cstdio>
#include <string>

namespace
{

using emw::ModelFormat;

// Points and cells, exactly.
std::string Shape(vtkPolyData* mesh)
{
  std::string shape;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    double p[3];
    mesh->GetPoint(i, p);
    shape.append(reinterpret_cast<const char*>(p), sizeof p);
  }
  for (const auto& cell : emwtest::CellsOf(mesh->GetPolys()))
  {
    for (vtkIdType id : cell)
    {
      shape += std::to_string(id) + ",";
    }
    shape += ";";
  }
  return shape;
}

TEST(ModelReadOnce, TheSecondReadIsTheFirstsAndCleansAsAFreshRead)
{
  emwtest::ScratchDir dir;
  for (const char* name : {"scan.ply", "scan.stl", "scan.obj"})
  {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const auto mesh = emwtest::MakeTerrainScan(60, 60);
    const ModelFormat format = *emw::FormatFromPath(path);
    ASSERT_TRUE(format == ModelFormat::Ply   ? emwtest::WritePly(mesh, path)
                : format == ModelFormat::Stl ? emwtest::WriteStl(mesh, path)
                                             : emwtest::WriteObj(mesh, path));
    const std::string fresh = Shape(emw::ReadCleanModel(path, format).mesh);
    {
      const emw::ModelReadOnce once(path);
      // The guard's read, cleaned for the marks, then the file is gone: the run still gets
      // the model, cleaned as a fresh read of it is.
      EXPECT_GT(emw::ReadModelToExtract(path, format).mesh->GetNumberOfPolys(), 0);
      ASSERT_EQ(std::remove(path.c_str()), 0);
      const emw::CleanModel run = emw::ReadCleanModel(path, format);
      EXPECT_FALSE(run.refusal);
      EXPECT_EQ(Shape(run.mesh), fresh);
      // Served once only.
      EXPECT_EQ(emw::ReadCleanModel(path, format).mesh->GetNumberOfPoints(), 0);
    }
  }
}

TEST(ModelReadOnce, OnlyAReadWithCellsOfThatPathIsKept)
{
  emwtest::ScratchDir dir;
  const std::string path = dir / "scan.ply";
  const std::string other = dir / "other.ply";
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeTerrainScan(40, 40), path));
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeTerrainScan(30, 30), other));
  {
    // An unreadable first read is not kept: the file written meanwhile is read.
    const std::string missing = dir / "late.ply";
    const emw::ModelReadOnce once(missing);
    EXPECT_EQ(emw::ReadCleanModel(missing, ModelFormat::Ply).mesh->GetNumberOfPoints(), 0);
    ASSERT_TRUE(emwtest::WritePly(emwtest::MakeTerrainScan(40, 40), missing));
    EXPECT_GT(emw::ReadCleanModel(missing, ModelFormat::Ply).mesh->GetNumberOfPoints(), 0);
  }
  {
    // Another path is read as always, and is not what the path's second read gets.
    const emw::ModelReadOnce once(path);
    const vtkIdType others = emw::ReadCleanModel(other, ModelFormat::Ply).mesh->GetNumberOfPoints();
    const vtkIdType first = emw::ReadCleanModel(path, ModelFormat::Ply).mesh->GetNumberOfPoints();
    EXPECT_NE(others, first);
    EXPECT_EQ(emw::ReadCleanModel(path, ModelFormat::Ply).mesh->GetNumberOfPoints(), first);
  }
  // Without one, nothing is kept.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(emw::ReadCleanModel(path, ModelFormat::Ply).mesh->GetNumberOfPoints(), 0);
}

} // namespace
