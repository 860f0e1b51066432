/*
 * Writes a mesh as binary PLY once it has checked that the mesh is one it can handle. The coverage
 * checks all come before the file is opened, so NotCovered leaves path untouched, while Failed can
 * leave a partial file behind. The header goes out first, then the vertex records, then the face
 * records. Both record groups are handed to WriteChunksInOrder as lambdas that size their text
 * exactly and fill it through a moving pointer, so each size formula must agree with the bytes its
 * loop stores.
 */
#include "io/ply/PlyBinaryWriting.h"

#include "io/PointCoordinates.h"
#include "mesh/CellAndPointArrays.h"
#include "platform/OrderedChunks.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace emw
{
namespace
{

// The colours vtkPLYWriter's GetColors takes from dsa (default colour mode, no lookup table):
// an unsigned char array of that name with 3 components, or 4 (alpha written only when
// enabled).
struct Colours
{
  enum class Use
  {
    None,
    Some,
    NotCovered // VTK's writer would read past the array's end
  };
  Use use = Use::None;
  // Borrowed from the mesh's array, so it is valid only while that array is neither freed nor
  // resized.
  const unsigned char* values = nullptr;
  int stride = 0;  // components in the array
  int written = 0; // components written: 3, or 4 with alpha

  // A missing array, another value type or another component count gives None, and the file is
  // then written without these colours. NotCovered is kept for an array with fewer tuples than the
  // mesh needs.
  static Colours Of(vtkDataSetAttributes* dsa, const char* name, bool enableAlpha, vtkIdType tuples)
  {
    Colours c;
    vtkDataArray* array = name != nullptr ? dsa->GetArray(name) : nullptr;
    if (array == nullptr || array->GetNumberOfComponents() < 1)
    {
      return c;
    }
    auto* rgb = vtkArrayDownCast<vtkUnsignedCharArray>(array);
    const int components = array->GetNumberOfComponents();
    if (rgb == nullptr || (components != 3 && components != 4))
    {
      return c;
    }
    if (rgb->GetNumberOfTuples() < tuples)
    {
      c.use = Use::NotCovered;
      return c;
    }
    c.use = Use::Some;
    c.values = rgb->GetPointer(0);
    c.stride = components;
    c.written = components == 4 && enableAlpha ? 4 : 3;
    return c;
  }

  const char* Properties() const
  {
    return written == 4 ? "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                          "property uchar alpha\n"
                        : "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  }

  // Copies the colour of tuple i and returns the position just after it. With stride 4 and written
  // 3, tuple 2 is read from byte 8 and its alpha is left out.
  char* Put(char* out, std::size_t i) const
  {
    std::memcpy(out, values + i * static_cast<std::size_t>(stride), written);
    return out + written;
  }
};

// Numbers are copied into the file in host byte order, which matches the format named in the
// header only on such a machine. The first byte of a 16-bit 1 is 1 here and 0 on a big-endian
// machine.
bool LittleEndian()
{
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The float the writer stores: the point as a double, narrowed, widened and narrowed again.
// Widening a signalling NaN quiets it, which the compiler need not do when it folds the pair.
float StoredFloat(double value)
{
  float f = static_cast<float>(value);
  if (std::isnan(f))
  {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    // Sets the top mantissa bit, which marks a NaN as quiet; the sign and the other payload bits
    // stay as they were.
    bits |= 0x00400000u;
    std::memcpy(&f, &bits, 4);
  }
  return f;
}

// Offsets holds cells + 1 entries: 0, 3, 7 describe a triangle followed by a quad. The face loop
// relies on this check, as it stores each size in one byte and each id without a further test.
template <typename Offset, typename Id>
bool Covered(const Offset* offsets, const Id* connectivity, vtkIdType cells, vtkIdType points)
{
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const vtkIdType size = offsets[c + 1] - offsets[c];
    if (size < 1 || size > 255)
    {
      return false; // VTK's writer refuses a long one and repeats the last list for an empty one
    }
    for (vtkIdType k = offsets[c]; k < offsets[c + 1]; ++k)
    {
      if (connectivity[k] < 0 || connectivity[k] >= points)
      {
        return false;
      }
    }
  }
  return true;
}

} // namespace

FastWrite WritePlyBinary(vtkPolyData* mesh, const std::string& path, const char* colourArray,
                         bool enableAlpha, Sha256Digest* digest)
{
  vtkCellArray* polys = mesh->GetPolys();
  const PointCoordinates coordinates = PointCoordinates::Of(mesh->GetPoints());
  if (polys == nullptr || !coordinates.Usable() || !LittleEndian() ||
      mesh->GetPointData()->GetTCoords() != nullptr)
  {
    return FastWrite::NotCovered;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  const vtkIdType faces = polys->GetNumberOfCells();
  // Ids are below points, so this limit also lets them be narrowed to int later without loss.
  if (points > INT_MAX || faces > INT_MAX)
  {
    return FastWrite::NotCovered;
  }
  const Colours pointColours = Colours::Of(mesh->GetPointData(), colourArray, enableAlpha, points);
  const Colours faceColours = Colours::Of(mesh->GetCellData(), colourArray, enableAlpha, faces);
  if (pointColours.use == Colours::Use::NotCovered || faceColours.use == Colours::Use::NotCovered)
  {
    return FastWrite::NotCovered;
  }
  // Stays false unless the visitor runs and finds every cell acceptable.
  bool covered = false;
  VisitCellArrays(polys, [&](const auto* offsets, const auto* connectivity, vtkIdType cells)
                  { covered = Covered(offsets, connectivity, cells, points); });
  if (!covered)
  {
    return FastWrite::NotCovered;
  }

  // The elements and properties declared here must keep the order in which the records below store
  // their bytes, since a binary reader has nothing else to go by.
  std::string header = "ply\nformat binary_little_endian 1.0\ncomment VTK generated PLY File\n"
                       "obj_info vtkPolyData points and polygons: vtk4.0\n";
  header += "element vertex " + std::to_string(points) + "\n";
  header += "property float x\nproperty float y\nproperty float z\n";
  if (pointColours.use == Colours::Use::Some)
  {
    header += pointColours.Properties();
  }
  header += "element face " + std::to_string(faces) + "\n";
  header += "property list uchar int vertex_indices\n";
  if (faceColours.use == Colours::Use::Some)
  {
    header += faceColours.Properties();
  }
  header += "end_header\n";

  OutputFile file(path, false, digest);
  if (file.Get() == nullptr)
  {
    return FastWrite::Failed;
  }
  bool ok = file.Write(header);
  const bool vertexColours = pointColours.use == Colours::Use::Some;
  // Three floats take 12 bytes, so a record has 12 bytes without colours, 15 with RGB and 16 with
  // RGBA.
  const std::size_t vertexBytes = 12 + (vertexColours ? pointColours.written : 0);
  auto vertices = [&](std::size_t begin, std::size_t end, std::string& text)
  {
    // The end index is exclusive: points 10 to 20 with RGB need 10 * 15 = 150 bytes.
    text.resize((end - begin) * vertexBytes);
    char* out = text.data();
    for (std::size_t i = begin; i < end; ++i)
    {
      double p[3];
      coordinates.Get(static_cast<long long>(i), p);
      const float x[3] = {StoredFloat(p[0]), StoredFloat(p[1]), StoredFloat(p[2])};
      std::memcpy(out, x, 12);
      out += 12;
      if (vertexColours)
      {
        out = pointColours.Put(out, i);
      }
    }
  };
  // Testing ok first skips the vertices when the header could not be written.
  ok = ok && WriteChunksInOrder(file, static_cast<std::size_t>(points), 1 << 16, vertices);

  const bool cellColours = faceColours.use == Colours::Use::Some;
  VisitCellArrays(
      polys,
      [&](const auto* offsets, const auto* connectivity, vtkIdType cells)
      {
        auto facesText = [&](std::size_t begin, std::size_t end, std::string& text)
        {
          const std::size_t corners = static_cast<std::size_t>(offsets[end] - offsets[begin]);
          // Each face takes a size byte and its colour, if any, and each corner 4 bytes. A
          // triangle and a quad with RGB need 2 * 4 + 4 * 7 = 36 bytes.
          text.resize((end - begin) * (1 + (cellColours ? faceColours.written : 0)) + 4 * corners);
          char* out = text.data();
          for (std::size_t c = begin; c < end; ++c)
          {
            // Covered has limited this to 1 to 255, so the cast to one byte loses nothing.
            const auto size = offsets[c + 1] - offsets[c];
            *out++ = static_cast<char>(static_cast<unsigned char>(size));
            for (auto k = offsets[c]; k < offsets[c + 1]; ++k)
            {
              const int id = static_cast<int>(connectivity[k]);
              std::memcpy(out, &id, 4);
              out += 4;
            }
            if (cellColours)
            {
              out = faceColours.Put(out, c);
            }
          }
        };
        ok = ok && WriteChunksInOrder(file, static_cast<std::size_t>(cells), 1 << 16, facesText);
      });
  // Finish stands on the left so that it runs even after a failed write; the other way round, &&
  // would skip it.
  ok = file.Finish() && ok;
  return ok ? FastWrite::Written : FastWrite::Failed;
}

} // namespace emw
