/*
 * Reads an STL file into a triangle mesh in which equal corners share one point. ReadStlFast picks
 * the binary or the ASCII path by the detected file type, and both gather the corners into one
 * flat array, nine floats per triangle in file order. MergeCorners then empties that array and
 * builds the points and cells in parallel, with results that do not depend on how threads are
 * scheduled. Anything that cannot be read to the end gives NotCovered, while a bad triangle count
 * in a binary header gives a refusal with a message.
 */
#include "io/stl/StlReading.h"

#include "cleaning/PointMerging.h"
#include "io/NumberParsing.h"
#include "io/stl/StlTriangleCount.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtksys/SystemTools.hxx>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace emw
{
namespace
{

constexpr uint64_t kHeaderSize = 80 + 4;
constexpr uint64_t kFacetSize = 50;
// 262144 facets, or 13107200 bytes, are held as raw file data at a time.
constexpr uint64_t kFacetsPerRead = 1 << 18;

struct FileCloser
{
  // unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches
  // fclose.
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

FastRead NotCovered()
{
  return FastRead{};
}

// The reader's merging of the corners, three per triangle in file order: points in the order
// of their first corner, and only the triangles whose three corners stay apart.
// Exclusive prefix sums of per-block counts: where each block's items start.
std::vector<int64_t> BlockStarts(const std::vector<int64_t>& counts)
{
  // One entry longer than counts, so that the last one is the total: {2, 0, 3} gives {0, 2, 2, 5}.
  // Empty counts give {0}, which keeps back() valid for a file without triangles.
  std::vector<int64_t> starts(counts.size() + 1, 0);
  for (size_t b = 0; b < counts.size(); ++b)
  {
    starts[b + 1] = starts[b] + counts[b];
  }
  return starts;
}

// Both numbering steps below work in two passes: count per block, turn the counts into start
// positions, then let each block fill its own range. Ids are 32-bit, so callers must make sure the
// number of corners fits. The corners are consumed.
vtkSmartPointer<vtkPolyData> MergeCorners(std::vector<float>& corners)
{
  constexpr int64_t kBlock = 1 << 16;
  const int64_t cornerCount = static_cast<int64_t>(corners.size() / 3);
  // This runs over single floats, not corners, and must finish before the search for equal points,
  // which has to compare the converted values.
  ParallelFor(static_cast<int64_t>(corners.size()), kBlock,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t v = begin; v < end; ++v)
                {
                  // The reader takes corners as doubles.
                  corners[static_cast<size_t>(v)] =
                      FloatThroughDouble(corners[static_cast<size_t>(v)]);
                }
              });
  // For each corner, the index of the first corner equal to it, or its own index. Corners A B C, C
  // B D give 0 1 2 2 1 5, which the passes below turn into the ids 0 1 2 2 1 3.
  const std::vector<uint32_t> first = FindFirstEqualPoints(corners.data(), cornerCount);

  // A corner that equals no earlier one is the next point; the others take their first's id.
  const int64_t blocks = (cornerCount + kBlock - 1) / kBlock;
  // Each block adds only to its own element, so the threads need no lock.
  std::vector<int64_t> fresh(static_cast<size_t>(blocks), 0);
  ParallelFor(blocks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t b = begin; b < end; ++b)
                {
                  for (int64_t c = b * kBlock; c < std::min(cornerCount, (b + 1) * kBlock); ++c)
                  {
                    fresh[static_cast<size_t>(b)] += first[static_cast<size_t>(c)] == c ? 1 : 0;
                  }
                }
              });
  const std::vector<int64_t> pointStart = BlockStarts(fresh);
  const int64_t pointCount = pointStart.back();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(pointCount);
  // The cast relies on the float type set above, and the pointer is taken only after the array has
  // its final size.
  float* xyz = vtkFloatArray::SafeDownCast(points->GetData())->GetPointer(0);
  std::vector<uint32_t> ids(static_cast<size_t>(cornerCount));
  ParallelFor(blocks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t b = begin; b < end; ++b)
                {
                  // Starts at the number of new points in all earlier blocks, so ids come out as
                  // in a serial count. The block bounds must match those of the counting pass.
                  int64_t next = pointStart[static_cast<size_t>(b)];
                  for (int64_t c = b * kBlock; c < std::min(cornerCount, (b + 1) * kBlock); ++c)
                  {
                    if (first[static_cast<size_t>(c)] == c)
                    {
                      ids[static_cast<size_t>(c)] = static_cast<uint32_t>(next);
                      std::memcpy(xyz + 3 * next, corners.data() + 3 * c, 3 * sizeof(float));
                      ++next;
                    }
                  }
                }
              });
  // This needs a pass of its own, because a corner's first may lie in a block that another thread
  // was still numbering. It reads only the ids of firsts and writes only the others, so no entry
  // is both read and written.
  ParallelFor(cornerCount, kBlock,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t c = begin; c < end; ++c)
                {
                  const uint32_t f = first[static_cast<size_t>(c)];
                  if (f != c)
                  {
                    ids[static_cast<size_t>(c)] = ids[f]; // f is a first: its id is set
                  }
                }
              });
  // Swapping with an empty vector releases the memory, which clear() would keep, before the cell
  // arrays are allocated. The coordinates now live in points.
  std::vector<float>().swap(corners);

  // The triangles whose corners stay apart, in order.
  const int64_t triangles = cornerCount / 3;
  const auto apart = [&](int64_t t)
  {
    // Comparing ids is enough, since equal corners share one. A triangle with ids 4 7 4 is
    // dropped, but its points stay in the mesh even if no other triangle uses them.
    const uint32_t* n = ids.data() + 3 * t;
    return n[0] != n[1] && n[0] != n[2] && n[1] != n[2];
  };
  // From here kBlock counts triangles, so these blocks are not the corner blocks used above.
  const int64_t triangleBlocks = (triangles + kBlock - 1) / kBlock;
  std::vector<int64_t> keptInBlock(static_cast<size_t>(triangleBlocks), 0);
  ParallelFor(triangleBlocks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t b = begin; b < end; ++b)
                {
                  for (int64_t t = b * kBlock; t < std::min(triangles, (b + 1) * kBlock); ++t)
                  {
                    keptInBlock[static_cast<size_t>(b)] += apart(t) ? 1 : 0;
                  }
                }
              });
  const std::vector<int64_t> cellStart = BlockStarts(keptInBlock);
  const int64_t kept = cellStart.back();
  vtkNew<vtkTypeInt64Array> offsets, connectivity;
  offsets->SetNumberOfValues(kept + 1);
  connectivity->SetNumberOfValues(3 * kept);
  vtkTypeInt64* o = offsets->GetPointer(0);
  vtkTypeInt64* to = connectivity->GetPointer(0);
  ParallelFor(triangleBlocks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t b = begin; b < end; ++b)
                {
                  int64_t cell = cellStart[static_cast<size_t>(b)];
                  for (int64_t t = b * kBlock; t < std::min(triangles, (b + 1) * kBlock); ++t)
                  {
                    if (apart(t))
                    {
                      const uint32_t* n = ids.data() + 3 * t;
                      // Each kept triangle writes only its start offset. The end of a block's last
                      // triangle is the start written by the next block that keeps one.
                      o[cell] = 3 * cell;
                      to[3 * cell] = n[0];
                      to[3 * cell + 1] = n[1];
                      to[3 * cell + 2] = n[2];
                      ++cell;
                    }
                  }
                }
              });
  // The closing offset belongs to no block. With no triangle kept it is the only entry, 0, and the
  // cell array is still well formed.
  o[kept] = 3 * kept;
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);

  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  return mesh;
}

FastRead ReadBinary(const std::string& path)
{
  File file(vtksys::SystemTools::Fopen(path, "rb"));
  unsigned char header[kHeaderSize];
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
  {
    return NotCovered();
  }
  // The count is stored low byte first: bytes 2C 01 00 00 give 44 + 256 = 300. Widening each byte
  // before the shift keeps a high top byte from running into the sign bit of an int.
  const uint64_t declared = uint64_t{header[80]} | uint64_t{header[81]} << 8 |
                            uint64_t{header[82]} << 16 | uint64_t{header[83]} << 24;
  const uint64_t length = vtksys::SystemTools::FileLength(path);
  // This must come before the corner array is sized from the file length. It also caps the facets
  // at a third of the int range, so three corners per facet fit the 32-bit ids in MergeCorners.
  if (std::optional<std::string> problem = CheckStlTriangleCount(declared, length))
  {
    FastRead refused;
    refused.outcome = FastRead::Outcome::Refused;
    refused.problem = std::move(*problem);
    return refused;
  }
  // The reader takes every whole facet up to the end of the file, whatever the header says.
  const uint64_t facets = (length - kHeaderSize) / kFacetSize;
  // Sized once for the whole file, so the threads below can copy into separate slices without the
  // array ever growing. A file of 300 bytes holds (300 - 84) / 50 = 4 facets, and its last 16
  // bytes are ignored.
  std::vector<float> corners(static_cast<size_t>(facets * 9));
  std::vector<unsigned char> block(static_cast<size_t>(kFacetsPerRead * kFacetSize));
  for (uint64_t done = 0; done < facets;)
  {
    // The last block is usually shorter: 600000 facets are read as 262144, 262144 and 75712.
    const uint64_t n = std::min(kFacetsPerRead, facets - done);
    if (std::fread(block.data(), kFacetSize, n, file.get()) != n)
    {
      return NotCovered(); // the file changed under us, or a read failed
    }
    ParallelFor(static_cast<int64_t>(n), 1 << 14,
                [&](int64_t begin, int64_t end)
                {
                  // Facet 1 has its corners at byte 62 of the block, which is not a multiple of
                  // four, so they are copied as bytes instead of being read through a float
                  // pointer. The two bytes that end each facet are skipped.
                  for (int64_t f = begin; f < end; ++f)
                  {
                    // The normal comes first; the three corners follow.
                    std::memcpy(corners.data() + 9 * (done + f), block.data() + f * kFacetSize + 12,
                                9 * sizeof(float));
                  }
                });
    // The copying above reads done by reference, so it may advance only once that loop has
    // finished.
    done += n;
  }
  FastRead read;
  read.outcome = FastRead::Outcome::Read;
  read.mesh = MergeCorners(corners);
  return read;
}

// Lines as the reader's fgets into 255 bytes takes them: at most 254 bytes, up to and with
// the line feed.
class LineChunks
{
public:
  // The file is borrowed, not closed here, and must outlive this object. The buffer has to hold at
  // least 254 bytes for Next to work.
  explicit LineChunks(FILE* file) : file_(file), buffer_(1 << 22) {}

  // False at the end of the file, or when it cannot be read (failed then tells).
  bool Next(char line[256], size_t& length)
  {
    // Refilling while fewer than 254 bytes remain means a line is never cut just because the
    // buffer ended.
    if (end_ - pos_ < 254 && !eof_)
    {
      Refill();
    }
    if (pos_ >= end_)
    {
      return false;
    }
    const size_t limit = std::min<size_t>(254, end_ - pos_);
    const char* at = buffer_.data() + pos_;
    const void* newline = std::memchr(at, '\n', limit);
    // The line feed counts towards the length. A line of 300 bytes comes back as a piece of 254
    // and then one of 46, which the parser treats as a new line.
    length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - at) + 1
                                : limit;
    std::memcpy(line, at, length);
    line[length] = '\0';
    pos_ += length;
    return true;
  }

  bool Failed() const { return failed_; }

private:
  void Refill()
  {
    // The unread tail moves to the front so that the line it begins stays in one piece. The two
    // ranges can overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < buffer_.size() && !eof_)
    {
      const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
      end_ += got;
      if (got == 0)
      {
        // A read error ends the lines just as the end of the file does. Only failed_ tells the two
        // apart, so callers must ask Failed() after the last line.
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
      }
    }
  }

  FILE* file_;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

// The reader's states between the keywords of an ASCII file.
enum class Scan
{
  Solid,
  Facet,
  Loop,
  Verts,
  EndLoop,
  EndFacet
};

// Reads the file's solids into corners; false wherever the reader reports an error.
bool ParseAscii(LineChunks& lines, std::vector<float>& corners)
{
  // Decided once per file and passed along with each number.
  const bool fast = DecimalPointIsDot();
  char line[256];
  size_t length = 0;
  int solids = 0;
  int vertex = 0;
  float triangle[9];
  Scan state = Scan::Solid;
  for (;;)
  {
    if (!lines.Next(line, length))
    {
      // The end is only welcome between solids, after at least one.
      return state == Scan::Solid && solids > 0;
    }
    char* cmd = line;
    while (isspace(*cmd))
    {
      ++cmd;
    }
    // Blank lines are skipped in every state.
    if (!*cmd)
    {
      continue;
    }
    // Lowers the keyword in place and cuts it off from the rest: "VERTEX 1 2 3" becomes cmd
    // "vertex" and arg "1 2 3". Without arguments, arg points at the terminating zero.
    char* arg = cmd;
    while (*arg && !isspace(*arg))
    {
      *arg = static_cast<char>(tolower(*arg));
      ++arg;
    }
    if (*arg)
    {
      *arg = '\0';
      ++arg;
    }
    switch (state)
    {
    case Scan::Solid:
      if (std::strcmp(cmd, "solid") != 0)
      {
        return false;
      }
      // All solids add to the same corner array, so a file with several becomes one mesh, with
      // points shared between them.
      ++solids;
      state = Scan::Facet;
      break;
    case Scan::Facet:
      // A color line is accepted between facets and its values are ignored.
      if (std::strcmp(cmd, "color") == 0)
      {
        break;
      }
      if (std::strcmp(cmd, "facet") == 0)
      {
        state = Scan::Loop;
      }
      else if (std::strcmp(cmd, "endsolid") == 0)
      {
        state = Scan::Solid;
      }
      else
      {
        return false;
      }
      break;
    case Scan::Loop:
      // Only the first word is compared; whatever follows "outer" on the line is not looked at.
      if (std::strcmp(cmd, "outer") != 0)
      {
        return false;
      }
      state = Scan::Verts;
      break;
    case Scan::Verts:
    {
      if (std::strcmp(cmd, "vertex") != 0)
      {
        return false;
      }
      const char* end = line + length;
      const char* at = arg;
      for (int i = 0; i < 3; ++i)
      {
        const char* next = nullptr;
        const double value = ParseDouble(at, end, &next, fast);
        // A position that has not moved means no number was found, so "vertex 1 2" fails at its
        // third coordinate. Text after the third number is ignored.
        if (next == at)
        {
          return false;
        }
        // Corner by corner: the z of the second vertex goes to 3 * 1 + 2 = 5.
        triangle[3 * vertex + i] = static_cast<float>(value);
        at = next;
      }
      // Corners are added only as whole triangles, so the array's size stays a multiple of nine. A
      // fourth vertex line fails in the next state, which accepts nothing but "endloop".
      if (++vertex == 3)
      {
        vertex = 0;
        corners.insert(corners.end(), triangle, triangle + 9);
        state = Scan::EndLoop;
      }
      break;
    }
    case Scan::EndLoop:
      if (std::strcmp(cmd, "endloop") != 0)
      {
        return false;
      }
      state = Scan::EndFacet;
      break;
    case Scan::EndFacet:
      if (std::strcmp(cmd, "endfacet") != 0)
      {
        return false;
      }
      // Back to the state that takes another facet, a color or the end of the solid.
      state = Scan::Facet;
      break;
    }
  }
}

FastRead ReadAscii(const std::string& path)
{
  // Binary mode leaves carriage returns in the lines, where the parser passes over them as white
  // space.
  File file(vtksys::SystemTools::Fopen(path, "rb"));
  if (!file)
  {
    return NotCovered();
  }
  LineChunks lines(file.get());
  std::vector<float> corners;
  // A facet takes a few hundred bytes of text, often.
  corners.reserve(static_cast<size_t>(vtksys::SystemTools::FileLength(path) / 256 * 9));
  // Failed() is asked even after a successful parse, because a read error that falls between two
  // solids looks like a proper end. The size limit keeps the corner indices within the 32 bits
  // MergeCorners uses.
  if (!ParseAscii(lines, corners) || lines.Failed() ||
      corners.size() / 3 >= std::numeric_limits<uint32_t>::max())
  {
    return NotCovered(); // VTK's reader reports the error in its own words
  }
  FastRead read;
  read.outcome = FastRead::Outcome::Read;
  read.mesh = MergeCorners(corners);
  return read;
}

} // namespace

FastRead ReadStlFast(const std::string& path)
{
  // The reader's own choice between ASCII and binary; it warns about an unknown type.
  switch (vtksys::SystemTools::DetectFileType(path.c_str()))
  {
  case vtksys::SystemTools::FileTypeText:
    return ReadAscii(path);
  case vtksys::SystemTools::FileTypeBinary:
    return ReadBinary(path);
  default:
    // A file whose type cannot be told, such as one that cannot be opened, is left to the caller's
    // other reader.
    return NotCovered();
  }
}

} // namespace emw
