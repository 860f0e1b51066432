// Cleaned meshes keep their cells' point ids in 32 bits; every later step must read them
// exactly as it reads 64-bit ids, or the corner orders (the watermark) would differ.
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "entry/WatermarkRun.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

namespace
{

// Runs one torus through each of the three formats, then marks the cleaned mesh twice, once with
// 32-bit and once with 64-bit polygon ids, and compares the two output files byte for byte.
TEST(CellStorage, ThirtyTwoBitIdsWriteTheSameFileAsSixtyFourBitIds)
{
  emwtest::ScratchDir dir;
  emwtest::ScopedWorkingDir cwd(dir.Path());
  const auto torus = emwtest::MakeBumpyTorus(90, 60);
  for (const std::string name : {"torus.stl", "torus.ply", "torus.obj"})
  {
    SCOPED_TRACE(name);
    const std::string input = dir / name;
    const emw::ModelFormat format = *emw::FormatFromPath(input);
    ASSERT_TRUE(format == emw::ModelFormat::Stl   ? emwtest::WriteStl(torus, input)
                : format == emw::ModelFormat::Ply ? emwtest::WritePly(torus, input)
                                                  : emwtest::WriteObj(torus, input));
    const emw::CleanModel model = emw::ReadCleanModel(input, format);
    // 5400 is 90 x 60, the torus's grid; STL repeats a point for each triangle using it, so this
    // count also shows the copies were merged.
    ASSERT_EQ(model.mesh->GetNumberOfPoints(), 5400);
    EXPECT_FALSE(model.mesh->GetPolys()->IsStorage64Bit());

    // A deep copy has its own cell arrays, so widening it leaves model.mesh at 32 bits for the
    // narrow run.
    auto wide = vtkSmartPointer<vtkPolyData>::New();
    wide->DeepCopy(model.mesh);
    ASSERT_TRUE(wide->GetPolys()->ConvertTo64BitStorage());
    ASSERT_TRUE(wide->GetPolys()->IsStorage64Bit());

    const std::string narrowOut = dir / ("narrow-" + name), wideOut = dir / ("wide-" + name);
    emw::RunSink sink;
    ASSERT_EQ(emw::WatermarkAndWrite(sink, model.mesh, emwtest::kSampleId, format, narrowOut), 0);
    ASSERT_EQ(emw::WatermarkAndWrite(sink, wide, emwtest::kSampleId, format, wideOut), 0);
    const std::string narrowBytes = emwtest::ReadFile(narrowOut);
    // Two empty results would compare equal, so emptiness is ruled out first.
    EXPECT_FALSE(narrowBytes.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(narrowBytes == emwtest::ReadFile(wideOut));
  }
}

} // namespace
