// The check of written PLY files: exactly the size the header and the list counts call for.
#include "io/ply/PlyOutputCheck.h"

#include "ModelGenerators.h"
#include "TestSupport.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

namespace
{

// Writes a grid as binary PLY, confirms that it passes, then overwrites the same path with cut,
// lengthened and ASCII versions that must all fail.
TEST(PlyValidation, OnlyACompleteBinaryFilePasses)
{
  emwtest::ScratchDir dir;
  const std::string path = dir / "grid.ply";
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeGrid(40, 30), path));
  const std::string bytes = emwtest::ReadFile(path);
  // Leaves room for the cut of 700 bytes below.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_TRUE(emw::IsCompleteBinaryPly(path));

  // The header-only case keeps the 11 characters of "end_header" and its line feed, so the header
  // is whole and only the data is gone.
  const struct
  {
    const char* name;
    std::string bytes;
  } broken[] = {
      {"last byte missing", bytes.substr(0, bytes.size() - 1)},
      {"cut inside the faces", bytes.substr(0, bytes.size() - 700)},
      {"one byte too many", bytes + "x"},
      {"header only", bytes.substr(0, bytes.find("end_header\n") + 11)},
  };
  for (const auto& b : broken)
  {
    ASSERT_TRUE(emwtest::WriteFile(path, b.bytes));
    EXPECT_FALSE(emw::IsCompleteBinaryPly(path)) << b.name;
  }
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeGrid(40, 30), path, false));
  EXPECT_FALSE(emw::IsCompleteBinaryPly(path)) << "ASCII";
}

} // namespace
