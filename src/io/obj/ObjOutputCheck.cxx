/*
 * Reads an OBJ file back in blocks of 1 MiB, splits it at line feeds, counts records by their
 * first two characters and compares the totals with the mesh. Coordinates and indices are not
 * compared. A line cut by a block boundary gathers in partial until its line feed arrives.
 */
#include "io/obj/ObjOutputCheck.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace emw
{
namespace
{

struct RecordCounts
{
  std::uint64_t vertices = 0, faces = 0, lines = 0;
};

void CountRecord(const char* line, std::size_t length, RecordCounts& counts)
{
  // Requiring the space keeps "vn" and "vt" lines out of the vertex count.
  if (length >= 2 && line[1] == ' ')
  {
    counts.vertices += line[0] == 'v';
    counts.faces += line[0] == 'f';
    counts.lines += line[0] == 'l';
  }
}

} // namespace

bool IsCompleteObj(const std::string& path, vtkPolyData* mesh)
{
  if (mesh == nullptr)
  {
    return false;
  }
  std::FILE* file = vtksys::SystemTools::Fopen(path, "rb");
  if (file == nullptr)
  {
    return false;
  }
  RecordCounts counts;
  std::vector<char> block(1 << 20);
  std::string partial; // a line that runs past the end of a block
  // Starts as a line feed so that an empty file is judged by its counts alone.
  char last = '\n';
  bool readError = false;
  for (;;)
  {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    if (got == 0)
    {
      readError = std::ferror(file) != 0;
      break;
    }
    last = block[got - 1];
    std::size_t start = 0;
    while (start < got)
    {
      const char* lf = static_cast<const char*>(std::memchr(&block[start], '\n', got - start));
      const std::size_t stop = lf != nullptr ? static_cast<std::size_t>(lf - block.data()) : got;
      if (!partial.empty() || lf == nullptr)
      {
        partial.append(&block[start], stop - start);
        if (lf != nullptr)
        {
          CountRecord(partial.data(), partial.size(), counts);
          partial.clear();
        }
      }
      else
      {
        CountRecord(&block[start], stop - start, counts);
      }
      // Steps over the line feed; if none was found, stop equals got and the loop ends.
      start = stop + 1;
    }
  }
  std::fclose(file);

  std::uint64_t faces = static_cast<std::uint64_t>(mesh->GetNumberOfPolys());
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  vtkCellArray* strips = mesh->GetStrips();
  for (vtkIdType c = 0; strips != nullptr && c < strips->GetNumberOfCells(); ++c)
  {
    strips->GetCellAtId(c, size, ids);
    // A strip of n points makes n - 2 triangles, so 5 points add 3 faces.
    faces += size > 2 ? static_cast<std::uint64_t>(size - 2) : 0;
  }
  return !readError && last == '\n' &&
         counts.vertices == static_cast<std::uint64_t>(mesh->GetNumberOfPoints()) &&
         counts.faces == faces &&
         counts.lines == static_cast<std::uint64_t>(mesh->GetNumberOfLines());
}

} // namespace emw
