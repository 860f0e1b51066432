// The fast PLY reading and the passing of triangles against vtkPLYReader and
// vtkTriangleFilter on the same files, then the cleaning of both: generated models, the fuzz
// seeds, and odd but valid files (ASCII with CR LF and odd numbers, big-endian, double
// coordinates, colours with and without
// alpha on vertices and faces, NaN and -0.0, empty and repeated-corner faces, properties the
// reader passes over).
#include "MeshDifference.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "cleaning/CellStorage.h"
#include "cleaning/MeshCleaning.h"
#include "cleaning/Triangulation.h"
#include "io/ModelReading.h"
#include "io/ply/PlyReading.h"

#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace
{

using emw::FastRead;
using emwtest::DescribeMeshDifference;
using emwtest::ScratchDir;

// The returned smart pointer takes its own reference to the output, so the mesh outlives the local
// reader.
vtkSmartPointer<vtkPolyData> ReadWithVtk(const std::string& path)
{
  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(path.c_str());
  reader->SetDuplicatePointsForFaceTexture(false); // as the run reads
  reader->Update();
  return reader->GetOutput();
}

// Values in the file's byte order.
class Body
{
public:
  explicit Body(bool bigEndian) : bigEndian_(bigEndian) {}
  // The type of the argument decides how many bytes are written, which is why the callers cast:
  // uint8_t(3) gives one byte, int32_t(3) four. Returning the body lets the fields of a record be
  // chained in file order.
  template <typename T> Body& Put(T value)
  {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
    {
      // Reversing the bytes for big-endian files relies on a little-endian host. There int32_t(3)
      // lies in memory as 03 00 00 00 and is written as 00 00 00 03.
      bytes_.push_back(static_cast<char>(raw[bigEndian_ ? sizeof(T) - 1 - i : i]));
    }
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

private:
  bool bigEndian_;
  std::string bytes_;
};

// The elements text must end in a line feed, since end_header follows it directly. Its counts and
// property order have to agree with what the caller puts in the body.
std::string Header(bool bigEndian, const std::string& elements)
{
  return std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\ncomment made by hand\n" + elements + "end_header\n";
}

// The outcome is the one expected where the fast path reads ASCII; ExpectedOn adjusts it for
// Windows.
struct PlyCase
{
  std::string name;
  std::string bytes;
  FastRead::Outcome outcome;
};

// The bits have a full exponent and a nonzero fraction whose top bit is clear, which makes a
// signalling NaN. It is built from bits because arithmetic could turn it into a quiet one, and the
// comparison would then no longer show whether the bits are kept.
float SignallingNan()
{
  const uint32_t bits = 0x7F800001u;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

std::vector<PlyCase> OddPlyFiles()
{
  std::vector<PlyCase> cases;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each binary layout is written in both byte orders from the same values, so the two files
  // differ in the format line and the order of bytes within a value.
  for (bool big : {false, true})
  {
    const std::string order = big ? " (big-endian)" : "";
    // Float corners, vertex colours with alpha, a skipped property, uchar lengths, int ids,
    // face colours: an empty face, a repeated corner, a quad, an unused vertex.
    {
      Body body(big);
      const float xyz[6][3] = {
          {0, 0, 0}, {1, 0, 0}, {-0.f, 1, 0}, {nan, 2, 2}, {SignallingNan(), 1, 1}, {5, 5, 5}};
      for (int v = 0; v < 6; ++v)
      {
        // The skipped quality value sits between y and z, so z starts at byte 12 of the record and
        // not at 8. With the four colour bytes a vertex takes 20 bytes.
        body.Put(xyz[v][0]).Put(xyz[v][1]).Put(0.25f).Put(xyz[v][2]);
        body.Put(uint8_t(10 * v)).Put(uint8_t(1)).Put(uint8_t(2)).Put(uint8_t(255));
      }
      // Vertex 5 is in no face. Vertices 3 and 4 hold the two NaN kinds, so faces that use them
      // also test how the cleaning treats NaN.
      const std::vector<std::vector<int32_t>> faces = {
          {0, 1, 2}, {}, {0, 0, 1}, {1, 2, 3}, {0, 1, 2, 3}, {3, 4, 0}, {2, 1, 0}};
      for (size_t f = 0; f < faces.size(); ++f)
      {
        // Records differ in length: the empty face takes 1 + 0 + 3 = 4 bytes, a triangle 1 + 12 +
        // 3 = 16 and the quad 20. A reader that assumed triangles throughout would lose its place
        // after the first face.
        body.Put(uint8_t(faces[f].size()));
        for (int32_t id : faces[f])
        {
          body.Put(id);
        }
        body.Put(uint8_t(f)).Put(uint8_t(7)).Put(uint8_t(8));
      }
      cases.push_back({"float, colours, odd faces" + order,
                       Header(big, "element vertex 6\nproperty float x\nproperty float y\n"
                                   "property float quality\nproperty float z\n"
                                   "property uchar red\nproperty uchar green\n"
                                   "property uchar blue\nproperty uchar alpha\n"
                                   "element face 7\nproperty list uchar int vertex_indices\n"
                                   "property uchar red\nproperty uchar green\n"
                                   "property uchar blue\n") +
                           body.Bytes(),
                       FastRead::Outcome::Read});
    }
    // Double corners beyond a float's range and below it, int and uint lengths, uint ids,
    // face colours with alpha, a skipped face property before the list.
    for (const char* lengthType : {"int", "uint"})
    {
      Body body(big);
      // Points 1 and 3 are equal, so the cleaning has something to merge in this file.
      const double xyz[4][3] = {
          {1e300, -1e300, 1e-300}, {0.1, 0.2, 0.3}, {-0.0, 0.0, 1.0}, {0.1, 0.2, 0.3}};
      for (const auto& p : xyz)
      {
        body.Put(p[0]).Put(p[1]).Put(p[2]);
      }
      for (int f = 0; f < 3; ++f)
      {
        // The short lies before the list, so the length starts at byte 2 of the face record. The
        // length 3 has the same bytes as int and as uint, so one body serves both header types.
        body.Put(int16_t(-f)).Put(int32_t(3));
        // The faces come out as {0, 1, 3}, {1, 2, 3} and {2, 3, 3}. The last names a corner twice,
        // and the first joins the two equal points 1 and 3.
        for (uint32_t id : {uint32_t(f), uint32_t(f + 1), 3u})
        {
          body.Put(id);
        }
        body.Put(uint8_t(f)).Put(uint8_t(2)).Put(uint8_t(3)).Put(uint8_t(4));
      }
      cases.push_back({std::string("double, ") + lengthType + " lengths, RGBA faces" + order,
                       Header(big, std::string("element vertex 4\nproperty double x\n"
                                               "property double y\nproperty double z\n"
                                               "element face 3\nproperty short flags\n"
                                               "property list ") +
                                       lengthType +
                                       " uint vertex_indices\nproperty uchar red\n"
                                       "property uchar green\nproperty uchar blue\n"
                                       "property uchar alpha\n") +
                           body.Bytes(),
                       FastRead::Outcome::Read});
    }
  }
  // Header part shared by the small binary and ASCII cases: three float vertices and one face.
  const std::string triangle = "element vertex 3\nproperty float x\nproperty float y\n"
                               "property float z\nelement face 1\n"
                               "property list uchar int vertex_indices\n";
  // Nine floats from 0 to 8 make the vertices (0, 1, 2), (3, 4, 5) and (6, 7, 8), 36 bytes in all.
  Body three(false);
  for (int i = 0; i < 9; ++i)
  {
    three.Put(float(i));
  }
  Body bad = three, good = three;
  // With three vertices the valid indices are 0 to 2, so the index 3 is the first one out of
  // range.
  bad.Put(uint8_t(3)).Put(int32_t(0)).Put(int32_t(1)).Put(int32_t(3));
  good.Put(uint8_t(3)).Put(int32_t(0)).Put(int32_t(1)).Put(int32_t(2));
  cases.push_back({"a vertex index out of range", Header(false, triangle) + bad.Bytes(),
                   FastRead::Outcome::NotCovered});
  // A vertex takes 12 bytes, so 20 of the 36 end inside the second vertex, after its y.
  cases.push_back({"cut short", Header(false, triangle) + three.Bytes().substr(0, 20),
                   FastRead::Outcome::NotCovered});
  cases.push_back({"bytes after the last face", Header(false, triangle) + good.Bytes() + "tail",
                   FastRead::Outcome::Read});
  cases.push_back({"normals are left to VTK",
                   Header(false, "element vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nproperty float nx\nproperty float ny\n"
                                 "property float nz\nelement face 0\n"
                                 "property list uchar int vertex_indices\n"),
                   FastRead::Outcome::NotCovered});
  // These two lines end in CR LF while the shared triangle part ends in LF, so the cases built
  // from both also mix line ends within one header.
  const std::string ascii = "ply\r\nformat ascii 1.0\r\n";
  cases.push_back({"ASCII", ascii + triangle + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                   FastRead::Outcome::Read});
  // The values include a hexadecimal float (0x1p3 is 8), an exponent beyond a double (1e400), one
  // below a float (1e-50), and colours out of range or not numbers. The line "0 9 4 5 6" is an
  // empty face with flags 9 and colour 4 5 6; "3 4 4 0 1 256 -3 x" has corners 4, 4, 0 and flags
  // 1. Words after the last property are passed over.
  cases.push_back(
      {"ASCII, CR LF, colours, odd numbers",
       ascii + "element vertex 5\r\nproperty double x\r\nproperty float y\r\nproperty float z\r\n"
               "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\n"
               "element face 4\r\nproperty list uchar uint vertex_indices\r\n"
               "property int flags\r\nproperty uchar red\r\nproperty uchar green\r\n"
               "property uchar blue\r\nend_header\r\n"
               "0x1p3 +1.5 -0 300 -1 abc\r\n1e400 1e-50 nan 1 2 3 extra words\r\n"
               "\t.5  3.0000001\t1e38 255 0 7\r\n-inf 0.1 0.2 12 13 14\r\n1 2 3 4 5 6\r\n"
               "3 0 1 2 -7 1 2 3\r\n0 9 4 5 6\r\n4 1 2 3 4 0 7 8 9\r\n3 4 4 0 1 256 -3 x\r\n",
       FastRead::Outcome::Read});
  // A plus sign is accepted in a coordinate, as +1.5 in the case above, but not in a vertex index.
  cases.push_back({"ASCII, a signed index is left to VTK",
                   ascii + triangle + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 +1 2\n",
                   FastRead::Outcome::NotCovered});
  // The second vertex line has two numbers where three are declared.
  cases.push_back({"ASCII, a short record",
                   ascii + triangle + "end_header\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
                   FastRead::Outcome::NotCovered});
  // The text is that of the first ASCII case without the final line feed, and that alone changes
  // the outcome.
  cases.push_back({"ASCII, a last line without its line feed",
                   ascii + triangle + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2",
                   FastRead::Outcome::NotCovered});
  return cases;
}

// The fast reading gives VTK's mesh, and so do the passing of triangles and the cleaning that
// follow it; the run's reading and cleaning give what VTK's classes give.
void ExpectSameAsVtk(const std::string& path, const std::string& name)
{
  // Files the fast path doesn't read are skipped here, so a caller that needs a certain outcome
  // must check it itself.
  const FastRead fast = emw::ReadPlyFast(path);
  if (fast.outcome != FastRead::Outcome::Read)
  {
    return;
  }
  vtkSmartPointer<vtkPolyData> reference = ReadWithVtk(path);
  // An assertion that fails leaves this function, not the calling test, so the next file is still
  // compared. Going on with a differing mesh would just repeat the failure in the later steps.
  ASSERT_EQ(DescribeMeshDifference(reference, fast.mesh), "") << name;
  vtkSmartPointer<vtkPolyData> triangles =
      emw::Triangulate(reference, emw::TriangulationPath::VtkFilter);
  vtkSmartPointer<vtkPolyData> passed =
      emw::Triangulate(fast.mesh, emw::TriangulationPath::FastOnly);
  // FastOnly returns null for a mesh it doesn't cover. The cleaning below then starts from the
  // filter's triangles.
  if (passed)
  {
    ASSERT_EQ(DescribeMeshDifference(triangles, passed), "") << name;
  }
  if (vtkSmartPointer<vtkPolyData> cleaned =
          emw::CleanMesh(passed ? passed : triangles, {emw::CleaningPath::FastOnly, false}))
  {
    EXPECT_EQ(
        DescribeMeshDifference(emw::CleanMesh(triangles, {emw::CleaningPath::VtkFilter}), cleaned),
        "")
        << name;
  }
  // ReadCleanModel is compared with the filters' result in compacted form, whichever paths it took
  // inside.
  vtkSmartPointer<vtkPolyData> pipeline = emw::CleanMesh(triangles, {emw::CleaningPath::VtkFilter});
  emw::CompactCellStorage(pipeline);
  const emw::CleanModel model = emw::ReadCleanModel(path, emw::ModelFormat::Ply);
  // The points are counted before the cleaning merges or drops any, so the number is that of the
  // triangulated mesh and not of the result.
  EXPECT_EQ(model.pointsRead, triangles->GetNumberOfPoints()) << name;
  EXPECT_EQ(DescribeMeshDifference(pipeline, model.mesh), "") << name;
}

// What the fast path makes of a file: on Windows VTK's reader keeps every ASCII file, whose
// numbers it converts with the C runtime's atof.
FastRead::Outcome ExpectedOn(const std::string& bytes, FastRead::Outcome outcome)
{
#if defined(_WIN32)
  // The test looks for the format line in the text, so a caller may pass the whole file or just
  // the words "format ascii".
  if (bytes.find("format ascii") != std::string::npos)
  {
    return FastRead::Outcome::NotCovered;
  }
#else
  (void)bytes;
#endif
  return outcome;
}

// The odd files make VTK report warnings and errors that are expected here. The switch is global
// to the process, so it is turned on again after each test.
class FastPlyReading : public ::testing::Test
{
protected:
  void SetUp() override { vtkObject::GlobalWarningDisplayOff(); }
  void TearDown() override { vtkObject::GlobalWarningDisplayOn(); }
};

TEST_F(FastPlyReading, OddFilesReadAsVtkReadsThem)
{
  ScratchDir dir;
  for (const PlyCase& c : OddPlyFiles())
  {
    // Each case overwrites the same file, so the messages carry the name of the case instead of
    // the path.
    const std::string path = dir / "odd.ply";
    ASSERT_TRUE(emwtest::WriteFile(path, c.bytes));
    EXPECT_EQ(emw::ReadPlyFast(path).outcome, ExpectedOn(c.bytes, c.outcome)) << c.name;
    ExpectSameAsVtk(path, c.name);
  }
}

TEST_F(FastPlyReading, GeneratedModelsAndSeedsReadAsVtkReadsThem)
{
  ScratchDir dir;
  vtkSmartPointer<vtkPolyData> coloured = emwtest::MakeBumpyTorus(120, 60);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  // SetValue doesn't allocate, so the tuples must exist before the loop fills them.
  colours->SetNumberOfTuples(coloured->GetNumberOfPoints());
  for (vtkIdType i = 0; i < colours->GetNumberOfValues(); ++i)
  {
    // The loop runs over components, not vertices. As 251 is no multiple of 3, the wrap falls
    // inside a colour: vertex 83 gets 249, 250, 0 and vertex 84 gets 1, 2, 3.
    colours->SetValue(i, static_cast<unsigned char>(i % 251));
  }
  coloured->GetPointData()->SetScalars(colours);
  const std::pair<const char*, vtkSmartPointer<vtkPolyData>> models[] = {
      {"terrain", emwtest::MakeTerrainScan(90, 90)},
      {"torus-coloured", coloured},
      {"cylinder", emwtest::MakeCylinderPart(96, 80)}};
  for (const auto& [name, model] : models)
  {
    for (bool binary : {true, false})
    {
      const std::string path = dir / (std::string(name) + (binary ? "-bin.ply" : "-ascii.ply"));
      ASSERT_TRUE(emwtest::WritePly(model, path, binary));
      // ExpectedOn needs no more than the format words, so the binary file passes an empty text
      // and keeps the outcome Read.
      EXPECT_EQ(emw::ReadPlyFast(path).outcome,
                ExpectedOn(binary ? "" : "format ascii", FastRead::Outcome::Read))
          << path;
      ExpectSameAsVtk(path, path);
    }
  }
  const std::string seeds = std::string(EMW_FUZZ_CORPUS) + "/ply";
  for (const std::string& name : emwtest::ListDir(seeds))
  {
    // No outcome is demanded of a seed; those the fast path reads must match VTK.
    ExpectSameAsVtk(seeds + "/" + name, name);
  }
}

TEST_F(FastPlyReading, AllocatesNoMoreThanTheFileCanHold)
{
#if defined(EMW_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  ScratchDir dir;
  const std::string path = dir / "claims.ply";
  // The body holds 36 bytes, three vertices, while the header claims two billion vertices and as
  // many faces. At 12 bytes a point the claim comes to 24 GB, so the reader has to weigh the
  // counts against the file's size before it allocates.
  Body body(false);
  for (int i = 0; i < 9; ++i)
  {
    body.Put(float(i));
  }
  ASSERT_TRUE(emwtest::WriteFile(
      path, Header(false, "element vertex 2000000000\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 2000000000\n"
                          "property list uchar int vertex_indices\n") +
                body.Bytes()));
  // With 1 GiB of address space the claimed 24 GB of points could not even be reserved.
  const emwtest::ChildResult r = emwtest::RunInChild(
      [&] { return emw::ReadPlyFast(path).outcome == FastRead::Outcome::NotCovered ? 0 : 1; },
      []
      {
#if !defined(_WIN32) // no address-space limit for a process on Windows
        // Soft and hard limit are both 1 GiB.
        const rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
      });
  // A child ended by a signal, as after an uncaught failed allocation, is reported here with its
  // error output.
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exitCode, 0);
}

} // namespace
