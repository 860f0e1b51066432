// The fast STL reading and the fast cleaning against vtkSTLReader and vtkCleanPolyData on the
// same files: generated models, the fuzz seeds, and odd but valid files. Points are compared
// bit for bit, cells id for id.
#include "MeshDifference.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "io/ModelReading.h"
#include "io/stl/StlReading.h"
#include "platform/WorkerThreads.h"

#include <vtkCleanPolyData.h>
#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkSTLReader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

using emw::FastRead;
using emwtest::DescribeMeshDifference;
using emwtest::ScratchDir;

vtkSmartPointer<vtkPolyData> ReadWithVtk(const std::string& path)
{
  // The reader merges equal points by default, so the fast reading must merge them too and number
  // them in the same way.
  vtkNew<vtkSTLReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// The run's reading and cleaning as VTK alone does it.
vtkSmartPointer<vtkPolyData> ReadCleanWithVtk(const std::string& path)
{
  // Compacting comes after the cleaning because ReadCleanModel, which is compared with this mesh,
  // gives compacted cells.
  vtkSmartPointer<vtkPolyData> cleaned =
      emw::CleanMesh(ReadWithVtk(path), {emw::CleaningPath::VtkFilter});
  emw::CompactCellStorage(cleaned);
  return cleaned;
}

void Put(std::string& bytes, float value)
{
  // The float is copied in the host's byte order, which is the little-endian order of binary STL
  // on a little-endian host. Copying the bytes also keeps the payload of a NaN.
  char raw[4];
  std::memcpy(raw, &value, 4);
  bytes.append(raw, 4);
}

void PutCount(std::string& bytes, uint32_t count)
{
  for (int i = 0; i < 4; ++i)
  {
    // Writes the low byte first whatever the host's order: 9 becomes 09 00 00 00 and 300 becomes
    // 2C 01 00 00. The cast keeps the low eight bits of the shifted count.
    bytes.push_back(static_cast<char>(count >> (8 * i)));
  }
}

// A binary file of the given triangles (nine coordinates each), with a declared count.
std::string BinaryStl(const std::vector<std::array<float, 9>>& triangles, uint32_t declared,
                      char headerByte = '\0')
{
  // The layout is 80 header bytes, four for the count, then 50 a facet: 12 for the normal, 36 for
  // the corners and 2 for the attribute. The nine triangles of the odd list give 84 + 9 * 50 = 534
  // bytes. The declared count is written as given, so it may disagree with the triangles.
  std::string bytes(80, headerByte);
  PutCount(bytes, declared);
  for (const auto& t : triangles)
  {
    for (int i = 0; i < 3; ++i)
    {
      // The normal is left zero.
      Put(bytes, 0.f);
    }
    for (float v : t)
    {
      Put(bytes, v);
    }
    bytes.append(2, '\0');
  }
  return bytes;
}

float SignallingNan()
{
  // Full exponent, nonzero fraction with its top bit clear: a signalling NaN. It is set through
  // its bits because a calculation could return a quiet one.
  const uint32_t bits = 0x7F800001u;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

struct StlCase
{
  const char* name;
  std::string bytes;
  // Read leads to a full comparison with VTK; for NotCovered and Refused the outcome itself is
  // what the test checks.
  FastRead::Outcome outcome;
};

std::vector<StlCase> OddStlFiles()
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::array<float, 9>> odd = {
      {0, 0, 0, 1, 0, 0, 0, 1, 0},
      {-0.f, 0, 0, 1, 0, 0, 1, 1, 0},  // -0.0 meets 0.0
      {0, 0, 0, 0, 0, 0, 1, 1, 0},     // repeated corner: dropped, its points kept
      {5, 5, 5, 6, 6, 6, 5, 5, 5},     // first and last corner the same
      {nan, 0, 0, nan, 0, 0, 1, 0, 0}, // NaN equals nothing, not even itself
      {SignallingNan(), 1, 1, 2, 2, 2, 3, 3, 3},
      {inf, 0, 0, -inf, 0, 0, inf, 0, 0}, // the infinities merge
      {1e-45f, 0, 0, 2e-45f, 0, 0, 1e-45f, 1, 0},
      {0, 0, 0, 1, 0, 0, 0, 1, 0}}; // a repeated triangle
  // The list holds nine triangles, so declaring 0 or 3 is still read, while declaring 10 asks for
  // one more than the file has and is refused. The file of 60 bytes ends before the 84 that header
  // and count take.
  std::vector<StlCase> cases = {
      {"odd coordinates", BinaryStl(odd, static_cast<uint32_t>(odd.size())),
       FastRead::Outcome::Read},
      {"zero-triangle header", BinaryStl(odd, 0), FastRead::Outcome::Read},
      {"fewer declared than held", BinaryStl(odd, 3), FastRead::Outcome::Read},
      {"no triangles at all", BinaryStl({}, 0), FastRead::Outcome::Read},
      // Text to the reader's eye, and not an ASCII STL: VTK reports it.
      {"a header of letters and no triangles", BinaryStl({}, 0, 'h'),
       FastRead::Outcome::NotCovered},
      {"a header of letters", BinaryStl(odd, 9, 'h'), FastRead::Outcome::Read},
      {"more declared than held", BinaryStl(odd, 10), FastRead::Outcome::Refused},
      {"short header", std::string(60, '\0'), FastRead::Outcome::NotCovered}};
  std::string partial = BinaryStl(odd, 2);
  // A facet takes 50 bytes, so 30 more can't make a tenth. The declared count of 2 is also below
  // the nine whole facets present.
  partial.append(30, '\0');
  cases.push_back({"a partial facet at the end", partial, FastRead::Outcome::Read});

  // One well-formed facet, shared by the ASCII cases that put something odd around it or cut it.
  const std::string facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n"
                            "  vertex 0 1 0\n endloop\nendfacet\n";
  cases.push_back({"ASCII", "solid a\n" + facet + "endsolid a\n", FastRead::Outcome::Read});
  // Mixes upper and lower case, tabs, signs, a hexadecimal float, inf and -nan, with a color line
  // in the second solid and no line end after the last word. The solids share points written
  // differently: "1.5 -0 +2" equals "1.5 0 2", and "1e3 .5 -0.0" equals "1e3 0.5 0", so merging
  // has to work across solids and signs of zero.
  std::string crlf = "solid one\r\n";
  crlf += "  FACET NORMAL 0 0 1\r\n    Outer Loop\r\n      VERTEX 1.5 -0 +2\r\n"
          "\tvertex 1e3 .5 -0.0\r\n      vertex 0x1p3 inf -nan\r\n    ENDLOOP\r\n  ENDFACET\r\n"
          "endsolid one\r\n\r\n";
  crlf += "solid two\r\ncolor 1 0 0\r\nfacet normal 0 0 0\r\nouter loop\r\nvertex 1.5 0 2\r\n"
          "vertex 1e3 0.5 0\r\nvertex 3.0000001 1e-50 1e50\r\nendloop\r\nendfacet\r\n"
          "endsolid two";
  cases.push_back({"ASCII, two solids, CR LF, odd numbers", crlf, FastRead::Outcome::Read});
  // fgets reads a longer line as pieces of 254 bytes: the rest is a line of its own.
  cases.push_back({"ASCII, a long line",
                   "solid long\n" + std::string(300, ' ') + facet + "endsolid long\n",
                   FastRead::Outcome::Read});
  // The first line has 10 + 260 + 5 characters. Its first piece of 254 ends within the x's, so the
  // next piece is 16 x's followed by "facet", a line that starts with no STL keyword.
  cases.push_back({"ASCII, a comment that splits",
                   "solid long" + std::string(260, 'x') + "facet\n" + facet + "endsolid\n",
                   FastRead::Outcome::NotCovered});
  cases.push_back({"ASCII, no number", "solid a\nfacet normal\nouter loop\nvertex 1 2 x\n",
                   FastRead::Outcome::NotCovered});
  // Forty characters of the facet end right after the first "vertex ", before its coordinates.
  cases.push_back(
      {"ASCII, cut short", "solid a\n" + facet.substr(0, 40), FastRead::Outcome::NotCovered});
  cases.push_back({"ASCII, empty", "solid\n", FastRead::Outcome::NotCovered});
  // A solid with no facets but a proper end is read as an empty mesh, while the lone "solid" line
  // above is not covered.
  cases.push_back({"ASCII, only the end", "solid a\nendsolid a\n", FastRead::Outcome::Read});
  return cases;
}

// The fast reading gives VTK's mesh; the fast cleaning of it gives VTK's cleaning of VTK's.
void ExpectSameAsVtk(const std::string& path, const std::string& name)
{
  const FastRead fast = emw::ReadStlFast(path);
  // A file left to VTK or refused has no fast mesh to compare, so the outcome must be checked by
  // the caller where it matters.
  if (fast.outcome != FastRead::Outcome::Read)
  {
    return;
  }
  vtkSmartPointer<vtkPolyData> reference = ReadWithVtk(path);
  EXPECT_EQ(DescribeMeshDifference(reference, fast.mesh), "") << name;
  // FastOnly gives null for a mesh it leaves to the filter, such as one with infinite coordinates;
  // the whole path is still compared below.
  if (vtkSmartPointer<vtkPolyData> cleaned =
          emw::CleanMesh(fast.mesh, {emw::CleaningPath::FastOnly, false}))
  {
    EXPECT_EQ(
        DescribeMeshDifference(emw::CleanMesh(reference, {emw::CleaningPath::VtkFilter}), cleaned),
        "")
        << name;
  }
  // Checks the path a run takes, where the reading and cleaning choose for themselves between the
  // fast code and VTK.
  EXPECT_EQ(DescribeMeshDifference(ReadCleanWithVtk(path),
                                   emw::ReadCleanModel(path, emw::ModelFormat::Stl).mesh),
            "")
      << name;
}

class FastStlReading : public ::testing::Test
{
protected:
  void SetUp() override { vtkObject::GlobalWarningDisplayOff(); }
  // Runs even when an assertion ends a test early, so neither the silenced warnings nor the seven
  // threads of the last test carry over to a later one.
  void TearDown() override
  {
    vtkObject::GlobalWarningDisplayOn();
    emw::SetWorkerThreads(0);
  }
};

TEST_F(FastStlReading, OddFilesReadAsVtkReadsThem)
{
  ScratchDir dir;
  for (const StlCase& c : OddStlFiles())
  {
    const std::string path = dir / "odd.stl";
    ASSERT_TRUE(emwtest::WriteFile(path, c.bytes));
    // An unexpected outcome doesn't stop the case: if the file was read after all, its mesh is
    // still compared.
    EXPECT_EQ(emw::ReadStlFast(path).outcome, c.outcome) << c.name;
    ExpectSameAsVtk(path, c.name);
  }
}

TEST_F(FastStlReading, GeneratedModelsAndSeedsReadAsVtkReadsThem)
{
  ScratchDir dir;
  const std::pair<const char*, vtkSmartPointer<vtkPolyData>> models[] = {
      {"terrain", emwtest::MakeTerrainScan(90, 90)},
      {"torus", emwtest::MakeBumpyTorus(120, 60)},
      {"cylinder", emwtest::MakeCylinderPart(96, 80)}};
  for (const auto& [name, model] : models)
  {
    for (bool binary : {true, false})
    {
      const std::string path = dir / (std::string(name) + (binary ? "-bin.stl" : "-ascii.stl"));
      ASSERT_TRUE(emwtest::WriteStl(model, path, binary));
      // The generated models must be read by the fast path; without this check ExpectSameAsVtk
      // would return early and compare nothing. The seeds below carry no such demand.
      EXPECT_EQ(emw::ReadStlFast(path).outcome, FastRead::Outcome::Read) << path;
      ExpectSameAsVtk(path, path);
    }
  }
  const std::string seeds = std::string(EMW_FUZZ_CORPUS) + "/stl";
  for (const std::string& name : emwtest::ListDir(seeds))
  {
    ExpectSameAsVtk(seeds + "/" + name, name);
  }
}

TEST_F(FastStlReading, TheResultDoesNotDependOnTheThreads)
{
  ScratchDir dir;
  const std::string path = dir / "terrain.stl";
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeTerrainScan(300, 300), path));
  // The worker count is a global setting, so each reading uses the count set just before it.
  emw::SetWorkerThreads(1);
  const emw::CleanModel one = emw::ReadCleanModel(path, emw::ModelFormat::Stl);
  emw::SetWorkerThreads(7);
  const emw::CleanModel seven = emw::ReadCleanModel(path, emw::ModelFormat::Stl);
  EXPECT_EQ(one.pointsRead, seven.pointsRead);
  EXPECT_EQ(DescribeMeshDifference(one.mesh, seven.mesh), "");
  // With one and seven threads alike, matching seven against VTK covers the single-threaded result
  // as well, and rules out that both agree on a wrong mesh.
  EXPECT_EQ(DescribeMeshDifference(ReadCleanWithVtk(path), seven.mesh), "");
}

} // namespace
