// Valid PLY files of every shape VTK's reader takes pass the checks and read exactly as VTK
// reads them alone; the binary-completeness check on our own output uses the same parser.
#include "io/ply/PlyReading.h"
#include "TestSupport.h"
#include "io/ModelReading.h"
#include "io/ModelReadingStages.h"
#include "io/ply/PlyFileCheck.h"
#include "io/ply/PlyOutputCheck.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{

using emw::PlyFileCheck;
using emwtest::ScratchDir;

// Builds small PLY files in memory, writes them to a scratch directory and compares the mesh our
// reader returns with the one VTK's reader gives. Each style in the list is turned by MakePly into
// a header and, through PlyOut, a body that must follow the order the header declares. The other
// tests check the point and face counts of a textured file, change the length of a binary file by
// one byte, and swap a file while it is being read.
struct PlyStyle
{
  // Labels failure messages and nothing else; MakePly does not read it. It has no default, so a
  // style built outside Styles leaves it unset.
  const char* name;
  std::string format = "ascii";
  std::string newline = "\n";
  std::string coordType = "float";
  std::string countType = "uchar";
  std::string indexType = "int";
  bool quads = false;
  bool normals = false;
  bool colours = false;
  bool extras = false;      // extra scalar properties on vertices and faces
  bool faceColours = false; // intensity and red, green, blue on faces
  bool trailing = false;    // an element after the faces, with a list
  bool faceTexcoords = false;
  bool indexAlias = false; // "vertex_index", which the reader renames
};

// Writes one typed value, in ASCII or binary.
class PlyOut
{
public:
  // Keeps a reference to the style, so the style must outlive the writer.
  explicit PlyOut(const PlyStyle& style) : style_(style) {}

  // Every value passes through a double, which holds any 32-bit integer or float exactly, so the
  // final cast loses nothing for values that fit the named type.
  void Value(const std::string& type, double value)
  {
    if (style_.format == "ascii")
    {
      char text[32];
      // Searching for "float" also catches float32 and float64; "double" is the one floating type
      // without that word in its name.
      const bool integer = type.find("float") == std::string::npos && type != "double";
      // Integers get no decimal point. Nine significant digits are enough to bring any float back
      // unchanged.
      std::snprintf(text, sizeof text, integer ? "%.0f" : "%.9g", value);
      line_ += (line_.empty() ? "" : " ") + std::string(text);
      return;
    }
    // Both spellings of each type are accepted. A name not listed here, "int" and "int32" among
    // them, is written as a signed 32-bit integer.
    if (type == "float" || type == "float32")
      Raw(static_cast<float>(value));
    else if (type == "double" || type == "float64")
      Raw(value);
    else if (type == "uchar" || type == "uint8")
      Raw(static_cast<uint8_t>(value));
    else if (type == "char" || type == "int8")
      Raw(static_cast<int8_t>(value));
    else if (type == "short" || type == "int16")
      Raw(static_cast<int16_t>(value));
    else if (type == "ushort" || type == "uint16")
      Raw(static_cast<uint16_t>(value));
    else if (type == "uint" || type == "uint32")
      Raw(static_cast<uint32_t>(value));
    else
      Raw(static_cast<int32_t>(value));
  }

  void EndRecord()
  {
    // Binary records follow one another without a separator, so there is nothing to end.
    if (style_.format == "ascii")
    {
      // Body lines end in a bare line feed in every style; the style's newline shapes the header
      // alone.
      data_ += line_ + "\n";
      line_.clear();
    }
  }

  const std::string& Data() const { return data_; }

private:
  template <typename T> void Raw(T value)
  {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    const bool big = style_.format == "binary_big_endian";
    for (size_t i = 0; i < sizeof(T); ++i)
    {
      // The bytes are copied in host order, taken to be little-endian, and reversed for big-endian
      // output: the int 1 lies in memory as 01 00 00 00 and goes out as 00 00 00 01.
      data_.push_back(static_cast<char>(bytes[big ? sizeof(T) - 1 - i : i]));
    }
  }

  const PlyStyle& style_;
  // The first collects the ASCII record in progress and stays empty in binary; the second holds
  // the finished body.
  std::string line_, data_;
};

// A 4 x 3 grid of vertices with quads or triangles, in the given style.
std::string MakePly(const PlyStyle& s)
{
  constexpr int nx = 4, ny = 3;
  std::vector<std::vector<int>> faces;
  for (int j = 0; j + 1 < ny; ++j)
  {
    for (int i = 0; i + 1 < nx; ++i)
    {
      // Corners in order around one grid cell: for i = j = 0 they are 0, 1, 5, 4. The 3 x 2 cells
      // give 6 quads or 12 triangles.
      const int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
      if (s.quads)
        faces.push_back({a, b, c, d});
      else
      {
        // The two triangles share the diagonal from a to c and keep the quad's winding.
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      }
    }
  }
  const std::string& nl = s.newline;
  std::string h = "ply" + nl + "format " + s.format + " 1.0" + nl + "comment made by the tests" +
                  nl + "obj_info a grid" + nl + "element vertex " + std::to_string(nx * ny) + nl;
  for (const char* axis : {"x", "y", "z"})
    h += "property " + s.coordType + " " + axis + nl;
  if (s.normals)
    h += "property float nx" + nl + "property float ny" + nl + "property float nz" + nl;
  if (s.colours)
    h += "property uchar red" + nl + "property uchar green" + nl + "property uchar blue" + nl +
         "property uchar alpha" + nl;
  if (s.extras)
    h += "property float quality" + nl + "property int flags" + nl;
  // The count comes from the list itself, so header and body agree for quads and triangles alike.
  h += "element face " + std::to_string(faces.size()) + nl;
  h += "property list " + s.countType + " " + s.indexType + " " +
       (s.indexAlias ? "vertex_index" : "vertex_indices") + nl;
  if (s.faceColours)
    h += "property uchar intensity" + nl + "property uchar red" + nl + "property uchar green" + nl +
         "property uchar blue" + nl;
  if (s.extras)
    h += "property double area" + nl;
  if (s.faceTexcoords)
    h += "property list uchar float texcoord" + nl;
  if (s.trailing)
    h += "element edge 2" + nl + "property int vertex1" + nl + "property int vertex2" + nl +
         "property list uchar int tags" + nl;
  h += "end_header" + nl;

  // From here on, each value must be written in the order and type of its property line above; in
  // binary a single mismatch would shift everything after it.
  PlyOut out(s);
  for (int v = 0; v < nx * ny; ++v)
  {
    const int i = v % nx, j = v / nx;
    out.Value(s.coordType, i * 0.5);
    out.Value(s.coordType, j * 0.25);
    // Lifts some vertices off the plane: vertex 6 has i = 2, j = 1 and z = 0.25. All three
    // coordinates are multiples of 1/8, exact in both float and double.
    out.Value(s.coordType, ((i * j) % 3) * 0.125);
    if (s.normals)
      for (double n : {0.0, 0.6, 0.8})
        out.Value("float", n);
    // With v at most 11, the values stay within 0 to 255 and fit a uchar.
    if (s.colours)
      for (int c : {v * 10, 255 - v, v * 3, 200})
        out.Value("uchar", c);
    if (s.extras)
    {
      out.Value("float", v * 0.1);
      // Negative for all but the first vertex, so the signed type matters.
      out.Value("int", -v);
    }
    out.EndRecord();
  }
  for (size_t f = 0; f < faces.size(); ++f)
  {
    out.Value(s.countType, static_cast<double>(faces[f].size()));
    for (int id : faces[f])
      out.Value(s.indexType, id);
    if (s.faceColours)
      for (int c : {static_cast<int>(f), 10, 20, 30})
        out.Value("uchar", c);
    if (s.extras)
      out.Value("double", 0.5 * static_cast<double>(f));
    if (s.faceTexcoords)
    {
      // Coordinates outside [0, 1], as tiled textures have them.
      out.Value("uchar", 2.0 * faces[f].size());
      // Two floats per corner, six for a triangle. A step of 7 per face keeps the values of
      // triangles distinct, from 3.00 up to 3.82 for the twelfth.
      for (size_t k = 0; k < 2 * faces[f].size(); ++k)
        out.Value("float", 3.0 + 0.01 * static_cast<double>(f * 7 + k));
    }
    out.EndRecord();
  }
  if (s.trailing)
  {
    for (int e = 0; e < 2; ++e)
    {
      out.Value("int", e);
      out.Value("int", e + 1);
      // The list count, followed by its two entries; in binary one whole edge record takes 4 + 4 +
      // 1 + 8 = 17 bytes.
      out.Value("uchar", 2);
      out.Value("int", 5);
      out.Value("int", 6);
      out.EndRecord();
    }
  }
  return h + out.Data();
}

std::vector<PlyStyle> Styles()
{
  std::vector<PlyStyle> styles;
  // Each variant starts from the defaults and changes only what it names, so a new property in
  // PlyStyle needs no edit to the entries here.
  auto add = [&](const char* name, auto change)
  {
    PlyStyle s;
    s.name = name;
    change(s);
    styles.push_back(s);
  };
  add("ascii triangles", [](PlyStyle&) {});
  add("ascii quads, normals, colours", [](PlyStyle& s) { s.quads = s.normals = s.colours = true; });
  add("ascii CR LF, extra properties, face colours",
      [](PlyStyle& s) { s.newline = "\r\n", s.extras = s.faceColours = true; });
  add("ascii vertex_index, trailing element",
      [](PlyStyle& s) { s.indexAlias = s.trailing = true; });
  add("ascii type aliases",
      [](PlyStyle& s) { s.coordType = "float32", s.countType = "uint8", s.indexType = "int32"; });
  add("binary little endian", [](PlyStyle& s) { s.format = "binary_little_endian"; });
  add("binary little endian, everything",
      [](PlyStyle& s)
      {
        s.format = "binary_little_endian";
        s.quads = s.normals = s.colours = s.extras = s.faceColours = s.trailing = true;
      });
  add("binary big endian, doubles, uint indices",
      [](PlyStyle& s)
      {
        s.format = "binary_big_endian";
        s.coordType = "double", s.countType = "uchar", s.indexType = "uint";
        s.colours = s.quads = true;
      });
  add("binary big endian, float64, ushort count, uint32 indices",
      [](PlyStyle& s)
      {
        s.format = "binary_big_endian";
        s.coordType = "float64", s.countType = "ushort", s.indexType = "uint32";
        s.extras = s.trailing = true;
      });
  add("binary, face texture coordinates outside [0, 1]",
      [](PlyStyle& s) { s.format = "binary_little_endian", s.faceTexcoords = true; });
  return styles;
}

// What VTK reads from the file on its own, triangulated as ReadModel does.
vtkSmartPointer<vtkPolyData> ReadWithVtkAlone(const std::string& path, bool splitTextureSeams)
{
  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(path.c_str());
  reader->SetDuplicatePointsForFaceTexture(splitTextureSeams);
  reader->Update();
  vtkNew<vtkTriangleFilter> triangles;
  // Quads become triangles here, as they must for the comparison with our mesh, which holds
  // triangles.
  triangles->SetInputData(reader->GetOutput());
  triangles->Update();
  // The returned smart pointer takes its own reference, which keeps the mesh alive once the filter
  // is destroyed.
  return triangles->GetOutput();
}

// Arrays are paired by position, so their order must match as well as their names, sizes and
// values. A failed ASSERT leaves this helper only; the caller goes on.
void ExpectSameArrays(vtkFieldData* a, vtkFieldData* b, const std::string& what)
{
  ASSERT_EQ(a->GetNumberOfArrays(), b->GetNumberOfArrays()) << what;
  for (int i = 0; i < a->GetNumberOfArrays(); ++i)
  {
    vtkDataArray* x = a->GetArray(i);
    vtkDataArray* y = b->GetArray(i);
    // GetArray gives null for an array that is not numeric, which would break the calls below.
    ASSERT_NE(x, nullptr) << what;
    ASSERT_NE(y, nullptr) << what;
    EXPECT_STREQ(x->GetName(), y->GetName()) << what;
    ASSERT_EQ(x->GetNumberOfTuples(), y->GetNumberOfTuples()) << what << " " << x->GetName();
    ASSERT_EQ(x->GetNumberOfComponents(), y->GetNumberOfComponents()) << what;
    for (vtkIdType t = 0; t < x->GetNumberOfTuples(); ++t)
    {
      for (int c = 0; c < x->GetNumberOfComponents(); ++c)
      {
        // Compared without tolerance, and the first difference ends the comparison rather than
        // reporting every value.
        ASSERT_EQ(x->GetComponent(t, c), y->GetComponent(t, c)) << what << " " << x->GetName();
      }
    }
  }
}

// Counts are checked before the loops, since the indices run over the first mesh and are used on
// both. Point order, cell order and corner order must all agree.
void ExpectSameMesh(vtkPolyData* a, vtkPolyData* b, const std::string& what)
{
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints()) << what;
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    a->GetPoint(i, p);
    b->GetPoint(i, q);
    ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << what << " point " << i;
  }
  ASSERT_EQ(a->GetNumberOfPolys(), b->GetNumberOfPolys()) << what;
  vtkNew<vtkIdList> x, y;
  for (vtkIdType c = 0; c < a->GetNumberOfCells(); ++c)
  {
    ASSERT_EQ(a->GetCellType(c), b->GetCellType(c)) << what;
    a->GetCellPoints(c, x);
    b->GetCellPoints(c, y);
    ASSERT_EQ(x->GetNumberOfIds(), y->GetNumberOfIds()) << what << " cell " << c;
    for (vtkIdType k = 0; k < x->GetNumberOfIds(); ++k)
    {
      ASSERT_EQ(x->GetId(k), y->GetId(k)) << what << " cell " << c;
    }
  }
  ExpectSameArrays(a->GetPointData(), b->GetPointData(), what + " point data");
  ExpectSameArrays(a->GetCellData(), b->GetCellData(), what + " cell data");
}

TEST(PlyReading, ValidVariantsReadExactlyAsVtkReadsThem)
{
  ScratchDir dir;
  for (const PlyStyle& style : Styles())
  {
    const std::string path = dir / "variant.ply";
    ASSERT_TRUE(emwtest::WriteFile(path, MakePly(style))) << style.name;
    const PlyFileCheck check = emw::CheckPlyFile(path);
    ASSERT_EQ(check.status, PlyFileCheck::Status::Readable) << style.name << ": " << check.problem;

    vtkSmartPointer<vtkPolyData> ours = emw::ReadModel(path, emw::ModelFormat::Ply).mesh;
    // Texture seams are not split: compared with VTK reading the same way.
    vtkSmartPointer<vtkPolyData> vtkAlone = ReadWithVtkAlone(path, !style.faceTexcoords);
    // Two empty meshes would compare equal, so the mesh must have faces for the comparison to mean
    // anything.
    ASSERT_GT(ours->GetNumberOfPolys(), 0) << style.name;
    ExpectSameMesh(ours, vtkAlone, style.name);
    // An ASCII file is never a complete binary one, however sound it is.
    EXPECT_EQ(emw::IsCompleteBinaryPly(path), style.format != "ascii") << style.name;
  }
}

TEST(PlyReading, FaceTextureCoordinatesKeepTheFilesVertices)
{
  // Splitting texture seams would add points and, outside [0, 1], overflow the stack.
  ScratchDir dir;
  PlyStyle style;
  style.format = "binary_little_endian";
  style.faceTexcoords = true;
  const std::string path = dir / "textured.ply";
  ASSERT_TRUE(emwtest::WriteFile(path, MakePly(style)));
  vtkSmartPointer<vtkPolyData> mesh = emw::ReadModel(path, emw::ModelFormat::Ply).mesh;
  // The 4 x 3 vertices of the grid, with none duplicated for the texture.
  EXPECT_EQ(mesh->GetNumberOfPoints(), 12);
  EXPECT_EQ(mesh->GetNumberOfPolys(), 12);
}

TEST(PlyReading, CompletenessOfBinaryFilesIsExact)
{
  ScratchDir dir;
  PlyStyle style;
  style.format = "binary_little_endian";
  style.trailing = true; // a list in the last element: its length decides the size
  const std::string bytes = MakePly(style);
  // The two checks differ on surplus bytes: a file with one extra byte is still readable but is
  // not complete. One byte short cuts the last list entry, and both turn it down.
  const struct
  {
    const char* name;
    std::string bytes;
    bool complete;
    PlyFileCheck::Status status;
  } cases[] = {
      {"exact", bytes, true, PlyFileCheck::Status::Readable},
      {"one byte short", bytes.substr(0, bytes.size() - 1), false, PlyFileCheck::Status::Malformed},
      {"one byte more", bytes + "x", false, PlyFileCheck::Status::Readable},
  };
  for (const auto& c : cases)
  {
    const std::string path = dir / "complete.ply";
    ASSERT_TRUE(emwtest::WriteFile(path, c.bytes));
    EXPECT_EQ(emw::IsCompleteBinaryPly(path), c.complete) << c.name;
    EXPECT_EQ(emw::CheckPlyFile(path).status, c.status) << c.name;
  }
  EXPECT_FALSE(emw::IsCompleteBinaryPly(dir / "missing.ply"));
  EXPECT_EQ(emw::CheckPlyFile(dir / "missing.ply").status, PlyFileCheck::Status::CannotOpen);
}

#if !defined(_WIN32)
// A file replaced between the check and VTK's reader: the reader is handed the bytes the check
// read, so a hostile file renamed over a sound one (a face index VTK's reader follows out of
// bounds) is read whole or refused whole, never half-checked. A thread swaps the two while
// the model is read again and again, in a child that a crash would end.
TEST(PlyReading, AFileSwappedAfterTheCheckIsNeverReadUnchecked)
{
  ScratchDir dir;
  // Vertex normals: our fast reader leaves the file to the check and VTK's reader.
  const std::string header =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n";
  // With three vertices the valid indices are 0 to 2. The two files differ in the last index
  // alone.
  const std::string sound = header + "3 0 1 2\n";
  const std::string hostile = header + "3 0 1 99999999\n";
  const std::string path = dir / "swapped.ply";
  ASSERT_TRUE(emwtest::WriteFile(path, sound));
  // Were the fast reader to take this file, the loop below would not exercise the check and VTK's
  // reader at all.
  ASSERT_EQ(emw::ReadPlyFast(path).outcome, emw::FastRead::Outcome::NotCovered);
  const emwtest::ChildResult r = emwtest::RunInChild(
      [&]
      {
        // Shared by the two threads, hence atomic.
        std::atomic<bool> done{false};
        std::thread swapper(
            [&]
            {
              for (int i = 0; !done; ++i)
              {
                // Each version is written in full under another name and then renamed over the
                // path. The rename replaces the file in one step, so a reader opens one whole
                // version and not a partly written one.
                const std::string next = dir / ("next-" + std::to_string(i % 2) + ".ply");
                emwtest::WriteFile(next, i % 2 == 0 ? hostile : sound);
                std::rename(next.c_str(), path.c_str());
              }
            });
        // A refusal or a mesh with exactly one face is a proper outcome; any other face count is
        // wrong. How often each proper outcome occurs depends on timing and is not checked.
        int wrong = 0, refused = 0, read = 0;
        for (int run = 0; run < 400; ++run)
        {
          const emw::ModelRead model = emw::ReadModelFile(path, emw::ModelFormat::Ply);
          if (model.refusal)
          {
            ++refused;
          }
          else if (model.mesh->GetNumberOfPolys() == 1)
          {
            ++read;
          }
          else
          {
            ++wrong;
          }
        }
        // Must come before the join, as the swapper loops until it sees this flag.
        done = true;
        swapper.join();
        // The parent gets these counts as the child's output and shows them if the exit code is
        // not 0.
        std::printf("%d %d %d", wrong, refused, read);
        return wrong == 0 ? 0 : 1;
      });
  // A crash in the child shows up here as a signal instead of ending the whole test run.
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err.substr(0, 2000);
  EXPECT_EQ(r.exitCode, 0) << "wrong, refused, read: " << r.out;
}
#endif

} // namespace
