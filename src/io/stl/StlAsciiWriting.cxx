/*
 * Turns a mesh's triangles into ASCII STL text and writes it to a file, one range of cells at a
 * time and in cell order. WriteStlAscii first checks that the mesh is one it can write and gives
 * up before opening the output if it is not. After that, each range of cells is formatted into its
 * own string by the small Put helpers, which pass a raw output pointer along. Normals are computed
 * here, and VTK computes them again only where the result is not a number.
 */
#include "io/stl/StlAsciiWriting.h"

#include "io/NumberText.h"
#include "io/PointCoordinates.h"
#include "mesh/CellAndPointArrays.h"
#include "platform/OrderedChunks.h"

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangle.h>

#include <cmath>
#include <cstring>

namespace emw
{
namespace
{

// One facet at most: five fixed lines and twelve numbers.
constexpr std::size_t kMaxFacetText = 96 + 12 * (kMaxNumberText + 1);

char* PutLiteral(char* out, const char* text)
{
  // The terminating zero is not copied. The returned pointer is where the next piece goes, and
  // nothing here checks for room, so the caller must have reserved enough.
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

char* PutTriple(char* out, const double v[3])
{
  out = PutDoubleG17(out, v[0]);
  *out++ = ' ';
  out = PutDoubleG17(out, v[1]);
  *out++ = ' ';
  out = PutDoubleG17(out, v[2]);
  *out++ = '\n';
  return out;
}

// vtkTriangle::ComputeNormal, operation for operation.
void FacetNormal(const double v1[3], const double v2[3], const double v3[3], double n[3])
{
  // The normal is (v3 - v2) x (v1 - v2). With corners (0,0,0), (1,0,0), (0,1,0) this is (-1,1,0) x
  // (-1,0,0) = (0,0,1), so counter-clockwise corners face the viewer.
  const double ax = v3[0] - v2[0], ay = v3[1] - v2[1], az = v3[2] - v2[2];
  const double bx = v1[0] - v2[0], by = v1[1] - v2[1], bz = v1[2] - v2[2];
  n[0] = (ay * bz - az * by);
  n[1] = (az * bx - ax * bz);
  n[2] = (ax * by - ay * bx);
  double length;
  // A triangle without area keeps the normal 0 0 0 instead of being divided by zero. A NaN length
  // also compares unequal to zero, so NaN stays in the normal for the caller to detect.
  if ((length = std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]))) != 0.0)
  {
    n[0] /= length;
    n[1] /= length;
    n[2] /= length;
  }
}

template <typename Offset, typename Id>
bool Covered(const Offset* offsets, const Id* connectivity, vtkIdType cells, vtkIdType points)
{
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const vtkIdType size = offsets[c + 1] - offsets[c];
    if (size > 3)
    {
      return false; // VTK's writer triangulates it
    }
    // Ids are checked only for triangles. Shorter cells are skipped when writing, so their ids are
    // never used to look up a point.
    for (vtkIdType k = offsets[c]; size == 3 && k < offsets[c + 1]; ++k)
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

FastWrite WriteStlAscii(vtkPolyData* mesh, const std::string& path, Sha256Digest* digest)
{
  vtkCellArray* polys = mesh->GetPolys();
  vtkPoints* pointSet = mesh->GetPoints();
  const PointCoordinates coordinates = PointCoordinates::Of(pointSet);
  if (polys == nullptr || !coordinates.Usable() || mesh->GetNumberOfStrips() != 0)
  {
    return FastWrite::NotCovered;
  }
  const vtkIdType points = mesh->GetNumberOfPoints();
  // Stays false unless the visitor runs, so cell arrays it does not visit count as not covered.
  bool covered = false;
  VisitCellArrays(polys, [&](const auto* offsets, const auto* connectivity, vtkIdType cells)
                  { covered = Covered(offsets, connectivity, cells, points); });
  if (!covered)
  {
    return FastWrite::NotCovered;
  }
#if defined(_WIN32)
  if (!coordinates.AllModerate(points))
  {
    return FastWrite::NotCovered;
  }
#endif

  // Every NotCovered return lies above this line, so a caller told to use another writer finds
  // that nothing was written to path here.
  OutputFile file(path, true, digest);
  if (file.Get() == nullptr)
  {
    return FastWrite::Failed;
  }
  bool ok = file.Write("solid Visualization Toolkit generated SLA File\n");
  VisitCellArrays(polys,
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cells)
                  {
                    auto facets = [&](std::size_t begin, std::size_t end, std::string& text)
                    {
                      // Room for the worst case is reserved first because the Put helpers write
                      // without bounds checks. The literals below add up to 77 bytes, within the
                      // 96 allowed; a longer literal must still fit. The string is cut to the
                      // bytes really used after the loop.
                      text.resize((end - begin) * kMaxFacetText);
                      char* out = text.data();
                      for (std::size_t c = begin; c < end; ++c)
                      {
                        if (offsets[c + 1] - offsets[c] != 3)
                        {
                          continue; // fewer than three corners: not written
                        }
                        const auto* ids = connectivity + offsets[c];
                        double v1[3], v2[3], v3[3], n[3];
                        coordinates.Get(ids[0], v1);
                        coordinates.Get(ids[1], v2);
                        coordinates.Get(ids[2], v3);
                        FacetNormal(v1, v2, v3, n);
                        if (std::isnan(n[0]) || std::isnan(n[1]) || std::isnan(n[2]))
                        {
                          // Which NaN an operation passes on, and so its sign, depends on the order
                          // of the operands the compiler chose: VTK's own code decides.
                          const vtkIdType corners[3] = {ids[0], ids[1], ids[2]};
                          vtkTriangle::ComputeNormal(pointSet, 3, corners, n);
                        }
                        out = PutLiteral(out, " facet normal ");
                        out = PutTriple(out, n);
                        out = PutLiteral(out, "  outer loop\n   vertex ");
                        out = PutTriple(out, v1);
                        out = PutLiteral(out, "   vertex ");
                        out = PutTriple(out, v2);
                        out = PutLiteral(out, "   vertex ");
                        out = PutTriple(out, v3);
                        out = PutLiteral(out, "  endloop\n endfacet\n");
                      }
                      text.resize(static_cast<std::size_t>(out - text.data()));
                    };
                    ok = ok &&
                         WriteChunksInOrder(file, static_cast<std::size_t>(cells), 8192, facets);
                  });
  ok = ok && file.Write("endsolid\n");
  // Finish stands on the left so that it runs even after a failed write; the other way round, the
  // short circuit would skip it.
  ok = file.Finish() && ok;
  return ok ? FastWrite::Written : FastWrite::Failed;
}

} // namespace emw
