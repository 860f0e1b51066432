/*
 * Parses an OBJ file into plain containers and compares a vtkPolyData with them. ReadObjLiterally
 * loads the file, turns CR LF into LF, reopens the text as a stream and hands it to a LiteralRead,
 * whose Run acts on the first word of a line and gives p, l and f records to IndexList. Both read
 * from the same stream into the same buffer, because a record can go on over the following lines.
 * An error clears Ok, which stops the reading and leaves filled false. CompareWithReference then
 * takes the containers as the expected result and returns the first difference in words.
 */
#include "ObjReferenceReader.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace emwtest
{
namespace
{

// A carriage return is not blank, so one that ReadTranslated keeps becomes part of a word.
bool IsBlank(char c)
{
  return c == ' ' || c == '\n' || c == '\t';
}

// Adds in unsigned arithmetic, because signed overflow is undefined: 2147483647 goes to
// -2147483648.
std::int32_t Increment(std::int32_t value)
{
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
}

// The file as a text-mode stream reads it on a C library that turns CR LF into LF.
std::string ReadTranslated(std::FILE* file)
{
  std::string bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
  {
    bytes.append(chunk, got);
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    // Drops a CR only when LF follows: CR CR LF becomes CR LF, and a CR as the last byte stays.
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
    {
      text += bytes[i];
    }
  }
  return text;
}

// Holds the state of one pass over one stream. The counters and flags are not reset, so an object
// serves for a single Run.
class LiteralRead
{
public:
  LiteralRead(std::FILE* stream, ObjReference& result)
      : Stream(stream), Result(result), Buffer(99999)
  {
  }

  void Run()
  {
    char* buffer = Buffer.data();
    // fgets stores at most 99998 characters, so the rest of a longer line comes back as a line of
    // its own, with its own number and first word.
    while (Ok && Stream != nullptr && std::fgets(buffer, 99999, Stream) != nullptr)
    {
      LineNumber = Increment(LineNumber);
      char* cursor = buffer;
      char* end = buffer + std::strlen(buffer);
      while (cursor < end && IsBlank(*cursor))
      {
        ++cursor;
      }
      char* word = cursor;
      while (cursor < end && !IsBlank(*cursor))
      {
        ++cursor;
      }
      // A word that reaches the end of the text is already terminated, and a step further would
      // leave the cursor past end.
      if (cursor < end)
      {
        *cursor = '\0';
        ++cursor;
      }
      float x, y, z;
      if (std::strcmp(word, "v") == 0)
      {
        // Numbers after the third are ignored; fewer than three, as in "v 1 2", are an error that
        // ends the reading.
        if (std::sscanf(cursor, "%f %f %f", &x, &y, &z) == 3)
        {
          Result.points.insert(Result.points.end(), {x, y, z});
          VertexCount = Increment(VertexCount);
        }
        else
        {
          Fail("Error reading 'v' at line ");
        }
      }
      else if (std::strcmp(word, "vt") == 0)
      {
        if (std::sscanf(cursor, "%f %f", &x, &y) == 2)
        {
          Result.tcoords.insert(Result.tcoords.end(), {x, y});
        }
        else
        {
          Fail("Error reading 'vt' at line ");
        }
      }
      else if (std::strcmp(word, "vn") == 0)
      {
        if (std::sscanf(cursor, "%f %f %f", &x, &y, &z) == 3)
        {
          Result.normals.insert(Result.normals.end(), {x, y, z});
          // A vn line alone is enough to set NormalSeen, whereas TextureSeen needs a face that
          // uses texture indices.
          NormalSeen = true;
        }
        else
        {
          Fail("Error reading 'vn' at line ");
        }
      }
      else if (std::strcmp(word, "p") == 0 || std::strcmp(word, "l") == 0 ||
               std::strcmp(word, "f") == 0)
      {
        IndexList(word[0], cursor, end);
      }
    }
    // Positive indices are checked only now, because a face may name vertices that are defined
    // further down. With 4 vertices, index 5 fails here and is reported with the line that first
    // used it.
    if (Ok && LargestIndex > VertexCount)
    {
      BadIndex(LargestIndexLine, LargestIndex);
      Ok = false;
    }
    Result.filled = Ok;
    if (Ok)
    {
      // Arrays are attached only with one entry per point and no corner whose index differed from
      // its vertex index. Three v, three vn and "f 1 2 3" attach normals; three vt in place of the
      // vn attach nothing, as no face used them.
      const std::size_t points = Result.points.size() / 3;
      Result.tcoordsAttached = TextureSeen && TextureMatch && Result.tcoords.size() / 2 == points;
      Result.normalsAttached = NormalSeen && NormalMatch && Result.normals.size() / 3 == points;
    }
  }

private:
  void Fail(const char* text)
  {
    std::ostringstream message;
    message << text << LineNumber;
    Result.messages.push_back(message.str());
    Ok = false;
  }

  // Leaves Ok alone, so that the caller decides when reading stops.
  void BadIndex(std::int32_t line, int written)
  {
    std::ostringstream message;
    message << "顶点索引超出范围：第" << line << "行的顶点索引" << written;
    Result.messages.push_back(message.str());
  }

  // Turns an index as written into a zero-based id. Positive ones count from 1, negative ones back
  // from the vertices read so far: after 5 vertices, 2 gives 1, -1 gives 4 and -6 gives -1, which
  // is out of range. 0 also gives -1.
  void Take(std::vector<vtkIdType>& cell, int written)
  {
    const std::int32_t id = written >= 0 ? written - 1 : VertexCount + written;
    if (id < 0)
    {
      // One message per record is enough; IndexList clears Ok once the record is finished.
      if (!BadIndexInRecord)
      {
        BadIndex(LineNumber, written);
        BadIndexInRecord = true;
      }
    }
    else if (written > LargestIndex)
    {
      LargestIndex = written;
      LargestIndexLine = LineNumber;
    }
    // A bad id is stored too, so that the cell size still agrees with the texture and normal
    // counts and no second error follows from it.
    cell.push_back(id);
  }

  // Reads the corners of one p, l or f record, following continuation lines, and then checks the
  // record as a whole. The record letter is passed by value because a continuation line overwrites
  // the buffer that held the word.
  void IndexList(char record, char* cursor, char* end)
  {
    std::vector<vtkIdType> cell;
    int textures = 0, normals = 0;
    BadIndexInRecord = false;
    while (Ok && cursor < end)
    {
      while (cursor < end && IsBlank(*cursor))
      {
        ++cursor;
      }
      // Only blanks were left: the loop condition ends the record here, before a scan of empty
      // text could count as an error.
      if (cursor >= end)
      {
        continue;
      }
      if (record == 'f')
      {
        // Blanks out each slash that is not followed by a digit or another slash. "1/ 2/" becomes
        // "1  2 ", but "1// 2" becomes "1/  2", which the scans below read as vertex 1 with
        // texture 2. At the last character p[1] is the terminator, so a slash there is blanked as
        // well.
        for (char* p = cursor; p < end; ++p)
        {
          const unsigned char next = static_cast<unsigned char>(p[1]);
          if (*p == '/' && (next < 0x2F || next > 0x39))
          {
            *p = ' ';
          }
        }
      }
      int v = 0, t = 0, n = 0;
      bool taken = true;
      if (record == 'p')
      {
        taken = std::sscanf(cursor, "%d", &v) == 1;
        if (taken)
        {
          Take(cell, v);
        }
      }
      else if (record == 'l')
      {
        // The texture index of a line corner is scanned but not counted or compared.
        if (std::sscanf(cursor, "%d/%d", &v, &t) == 2 || std::sscanf(cursor, "%d", &v) == 1)
        {
          Take(cell, v);
        }
        else
        {
          taken = false;
        }
      }
      else if (std::sscanf(cursor, "%d/%d/%d", &v, &t, &n) == 3)
      {
        Take(cell, v);
        Corner(v, &t, &n, textures, normals);
      }
      else if (std::sscanf(cursor, "%d//%d", &v, &n) == 2)
      {
        Take(cell, v);
        Corner(v, nullptr, &n, textures, normals);
      }
      else if (std::sscanf(cursor, "%d/%d", &v, &t) == 2)
      {
        Take(cell, v);
        Corner(v, &t, nullptr, textures, normals);
      }
      else if (std::sscanf(cursor, "%d", &v) == 1)
      {
        // A bare index leaves both counts behind the cell size, which the check after the loop
        // uses to find mixed corners.
        Take(cell, v);
      }
      else
      {
        taken = false;
      }
      if (!taken)
      {
        // A continuation is exactly a backslash and a newline at the end of the text; a blank
        // between them makes it an error. The next line replaces the buffer, while the cell and
        // the counts carry on.
        if (end - cursor == 2 && cursor[0] == '\\' && cursor[1] == '\n')
        {
          char* buffer = Buffer.data();
          if (std::fgets(buffer, 99999, Stream) != nullptr)
          {
            LineNumber = Increment(LineNumber);
            cursor = buffer;
            end = buffer + std::strlen(buffer);
            continue;
          }
          Fail("Error reading continuation line at line ");
        }
        else
        {
          Fail(record == 'p'   ? "Error reading 'p' at line "
               : record == 'l' ? "Error reading 'l' at line "
                               : "Error reading 'f' at line ");
        }
      }
      while (cursor < end && !IsBlank(*cursor))
      {
        ++cursor;
      }
    }
    // These checks run after a failed scan too, so "f 1 x" gives two messages: the scan error and
    // the one for too few corners. "f 1/1 2 3" fails here because it has one texture index for
    // three vertices.
    const int vertices = static_cast<int>(cell.size());
    const int minimum = record == 'p' ? 1 : record == 'l' ? 2 : 3;
    if (vertices < minimum || (textures > 0 && textures != vertices) ||
        (normals > 0 && normals != vertices))
    {
      std::ostringstream message;
      message << "Error reading file near line " << LineNumber << " while processing the '"
              << record << "' command";
      Result.messages.push_back(message.str());
      Ok = false;
    }
    if (BadIndexInRecord)
    {
      Ok = false;
    }
    // The cell is stored even when the record failed; filled is then false and
    // CompareWithReference does not look at the cells.
    auto& cells = record == 'p' ? Result.verts : record == 'l' ? Result.lines : Result.polys;
    cells.push_back(cell);
    if (textures > 0)
    {
      TextureSeen = true;
    }
    if (normals > 0)
    {
      NormalSeen = true;
    }
  }

  // Counts the indices of one corner and compares them as written, before negative ones are
  // resolved: with 3 vertices, "-3/1" is a mismatch although both may name the first entry. One
  // mismatch rules out the array for the whole file.
  void Corner(int v, const int* t, const int* n, int& textures, int& normals)
  {
    if (t != nullptr)
    {
      ++textures;
      if (*t != v)
      {
        TextureMatch = false;
      }
    }
    if (n != nullptr)
    {
      ++normals;
      if (*n != v)
      {
        NormalMatch = false;
      }
    }
  }

  // Borrowed from the caller, who closes it; null for an empty file.
  std::FILE* Stream;
  ObjReference& Result;
  // Shared by Run and IndexList, so pointers into it go stale with the next fgets.
  std::vector<char> Buffer;
  // LineNumber counts continuation lines as well.
  std::int32_t LineNumber = 0, VertexCount = 0;
  bool Ok = true, TextureSeen = false, NormalSeen = false;
  bool TextureMatch = true, NormalMatch = true;
  bool BadIndexInRecord = false;
  int LargestIndex = 0;
  std::int32_t LargestIndexLine = 0;
};

// Puts a space after every value, so CompareCells can add "expected" directly.
template <typename T> std::string Show(const std::vector<T>& values)
{
  std::ostringstream text;
  for (const T& v : values)
  {
    text << v << ' ';
  }
  return text.str();
}

// A null array counts as one without cells. The counts are compared first, which keeps expected[c]
// in range below.
std::string CompareCells(vtkCellArray* cells, const std::vector<std::vector<vtkIdType>>& expected,
                         const char* kind)
{
  const vtkIdType count = cells != nullptr ? cells->GetNumberOfCells() : 0;
  if (count != static_cast<vtkIdType>(expected.size()))
  {
    return std::string(kind) + ": " + std::to_string(count) + " cells, expected " +
           std::to_string(expected.size());
  }
  for (vtkIdType c = 0; c < count; ++c)
  {
    vtkIdType size = 0;
    const vtkIdType* ids = nullptr;
    cells->GetCellAtId(c, size, ids);
    // Copies the ids, because the pointer may not outlast a later call on the array.
    const std::vector<vtkIdType> got(ids, ids + size);
    if (got != expected[c])
    {
      return std::string(kind) + " cell " + std::to_string(c) + ": " + Show(got) + "expected " +
             Show(expected[c]);
    }
  }
  return "";
}

std::string CompareArray(vtkDataArray* array, bool attached, const std::vector<float>& expected,
                         int components, const char* name)
{
  if (!attached)
  {
    return array == nullptr ? "" : std::string(name) + " attached, expected none";
  }
  if (array == nullptr)
  {
    return std::string(name) + " missing";
  }
  // The size check comes before memcmp, so that equal lengths are compared.
  if (array->GetName() == nullptr || std::strcmp(array->GetName(), name) != 0 ||
      array->GetDataType() != VTK_FLOAT || array->GetNumberOfComponents() != components ||
      array->GetNumberOfValues() != static_cast<vtkIdType>(expected.size()))
  {
    return std::string(name) + ": wrong name, type or size";
  }
  const float* values = static_cast<const float*>(array->GetVoidPointer(0));
  // Comparing bytes tells 0 from -0 and accepts a NaN with the same bits. The empty case is left
  // out because data() may then be null.
  if (!expected.empty() && std::memcmp(values, expected.data(), expected.size() * 4) != 0)
  {
    return std::string(name) + ": values differ";
  }
  return "";
}

} // namespace

std::FILE* OpenForReading(std::string& text)
{
#if defined(_WIN32)
  // Windows has no fmemopen: the text goes through a temporary file.
  std::FILE* file = std::tmpfile();
  // Going back to the start is also what allows reading after writing on the same stream.
  if (file != nullptr && (std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
                          std::fseek(file, 0, SEEK_SET) != 0))
  {
    std::fclose(file);
    return nullptr;
  }
  return file;
#else
  return fmemopen(&text[0], text.size(), "r");
#endif
}

ObjReference ReadObjLiterally(const char* fileName)
{
  ObjReference result;
  if (fileName == nullptr)
  {
    result.messages.push_back("A FileName must be specified.");
    return result;
  }
  // Binary mode leaves the line ends to ReadTranslated, so the result is the same on every system.
  std::FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr)
  {
    result.messages.push_back(std::string("File ") + fileName + " not found");
    return result;
  }
  std::string text = ReadTranslated(file);
  std::fclose(file);
  // Without a stream Run skips its loop, so an empty file counts as filled, with no points and no
  // cells.
  std::FILE* stream = text.empty() ? nullptr : OpenForReading(text);
  LiteralRead(stream, result).Run();
  if (stream != nullptr)
  {
    std::fclose(stream);
  }
  // Set even when the contents were faulty; only a missing name or a file that cannot be opened
  // leaves 0.
  result.returned = 1;
  return result;
}

std::string CompareWithReference(vtkPolyData* output, const ObjReference& reference)
{
  if (output == nullptr)
  {
    return "no output";
  }
  if (!reference.filled)
  {
    if (output->GetNumberOfPoints() != 0 || output->GetNumberOfCells() != 0 ||
        output->GetPointData()->GetNumberOfArrays() != 0)
    {
      return "output filled, expected it empty";
    }
    return "";
  }
  vtkPoints* points = output->GetPoints();
  if (points == nullptr)
  {
    return "no points set";
  }
  // Equal counts in this message mean that the data type is what differs.
  if (points->GetDataType() != VTK_FLOAT ||
      points->GetNumberOfPoints() != static_cast<vtkIdType>(reference.points.size() / 3))
  {
    return "points: " + std::to_string(points->GetNumberOfPoints()) + ", expected " +
           std::to_string(reference.points.size() / 3);
  }
  if (!reference.points.empty() && std::memcmp(points->GetVoidPointer(0), reference.points.data(),
                                               reference.points.size() * 4) != 0)
  {
    return "point coordinates differ";
  }
  std::string difference = CompareCells(output->GetVerts(), reference.verts, "verts");
  if (difference.empty())
  {
    difference = CompareCells(output->GetLines(), reference.lines, "lines");
  }
  if (difference.empty())
  {
    difference = CompareCells(output->GetPolys(), reference.polys, "polys");
  }
  if (difference.empty())
  {
    difference = CompareArray(output->GetPointData()->GetTCoords(), reference.tcoordsAttached,
                              reference.tcoords, 2, "TCoords");
  }
  if (difference.empty())
  {
    difference = CompareArray(output->GetPointData()->GetNormals(), reference.normalsAttached,
                              reference.normals, 3, "Normals");
  }
  if (difference.empty())
  {
    // The expected arrays have matched by now, so another count means that there are extra ones.
    const int arrays = output->GetPointData()->GetNumberOfArrays();
    if (arrays != int(reference.tcoordsAttached) + int(reference.normalsAttached))
    {
      difference = "unexpected point data arrays";
    }
  }
  return difference;
}

} // namespace emwtest
