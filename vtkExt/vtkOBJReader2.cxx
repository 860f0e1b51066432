#include "vtkOBJReader2.h"

#include "ObjLineSource.h"
#include "ObjScan.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

vtkStandardNewMacro(vtkOBJReader2);

namespace
{

using emw::obj::Corner;
using emw::obj::CornerForm;
using emw::obj::ObjLineSource;

// Separators between the command word and the operands, and between index tokens.
inline bool IsBlank(char c)
{
  return c == ' ' || c == '\n' || c == '\t';
}

// The 32-bit counters wrap instead of overflowing (a file that large runs out of memory first).
inline std::int32_t Increment(std::int32_t value)
{
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
}

// A growing block of values, handed to a VTK array without a copy when the read succeeds.
template <typename T> class GrowingValues
{
public:
  GrowingValues() = default;
  GrowingValues(const GrowingValues&) = delete;
  GrowingValues& operator=(const GrowingValues&) = delete;
  ~GrowingValues() { std::free(this->Data); }

  // Room for count more values; false when memory ran out.
  bool Reserve(std::size_t count)
  {
    return this->Size + count <= this->Capacity || this->Grow(count);
  }
  void Push(T value) { this->Data[this->Size++] = value; }
  std::size_t Length() const { return this->Size; }

  // Gives the values to array, which frees them; this holds none afterwards.
  void MoveInto(vtkAOSDataArrayTemplate<T>* array, int components)
  {
    array->SetNumberOfComponents(components);
    if (this->Size == 0)
    {
      return;
    }
    if (T* exact = static_cast<T*>(std::realloc(this->Data, this->Size * sizeof(T))))
    {
      this->Data = exact;
    }
    array->SetArray(this->Data, static_cast<vtkIdType>(this->Size), 0,
                    vtkAbstractArray::VTK_DATA_ARRAY_FREE);
    this->Data = nullptr;
    this->Size = this->Capacity = 0;
  }

private:
  bool Grow(std::size_t count)
  {
    std::size_t wanted = this->Capacity < 4096 ? 4096 : this->Capacity * 2;
    if (wanted < this->Size + count)
    {
      wanted = this->Size + count;
    }
    if (wanted > SIZE_MAX / sizeof(T))
    {
      return false;
    }
    T* grown = static_cast<T*>(std::realloc(this->Data, wanted * sizeof(T)));
    if (grown == nullptr)
    {
      return false;
    }
    this->Data = grown;
    this->Capacity = wanted;
    return true;
  }

  T* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Capacity = 0;
};

// One cell array under construction: the usual offsets (starting at 0) and connectivity.
struct CellsBeingRead
{
  GrowingValues<vtkIdType> Offsets;
  GrowingValues<vtkIdType> Connectivity;
  vtkIdType Count = 0;

  vtkSmartPointer<vtkCellArray> Take()
  {
    vtkNew<vtkIdTypeArray> offsets;
    vtkNew<vtkIdTypeArray> connectivity;
    this->Offsets.MoveInto(offsets, 1);
    this->Connectivity.MoveInto(connectivity, 1);
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);
    return cells;
  }
};

enum class IndexRecord
{
  Point,
  Line,
  Face
};

// The state of one RequestData call.
class ObjFileRead
{
public:
  ObjFileRead(vtkOBJReader2* reader, std::FILE* file)
      : Reader(reader), Lines(file), FastPath(emw::obj::DecimalPointIsDot())
  {
  }

  // Reads every line; returns the ok flag.
  bool Run();
  // Gives the containers to output (only after Run returned true).
  void Assemble(vtkPolyData* output);
  // Whether Run failed for want of memory.
  bool RanOutOfMemory() const { return this->OutOfMemory; }

private:
  bool Start();
  void ReadFloats(char recordName, int count, GrowingValues<float>& values, const char* text);
  void ReadIndexList(IndexRecord record, char* cursor, char* end);
  inline void TakeVertexIndex(CellsBeingRead& cells, int written);
  void CheckForwardIndices();
  void ReportOutOfMemory();
  void ReportBadIndex(std::int32_t line, int written);

  vtkOBJReader2* Reader;
  ObjLineSource Lines;
  const bool FastPath;

  std::int32_t LineNumber = 0;
  std::int32_t VertexCount = 0;
  bool Ok = true;
  bool OutOfMemory = false;
  bool TextureSeen = false;
  bool NormalSeen = false;
  bool TextureMatch = true;
  bool NormalMatch = true;

  // An index that resolves before the first point is known at once; one past the last point
  // only at the end, so the largest written index is kept with its first line.
  bool BadIndexInRecord = false;
  int LargestIndex = 0;
  std::int32_t LargestIndexLine = 0;

  GrowingValues<float> Points;
  GrowingValues<float> TCoords;
  GrowingValues<float> Normals;
  CellsBeingRead Verts;
  CellsBeingRead PolyLines;
  CellsBeingRead Polys;
};

void ObjFileRead::ReportOutOfMemory()
{
  vtkErrorWithObjectMacro(this->Reader, "内存不足，无法读取第" << this->LineNumber << "行");
  this->Ok = false;
  this->OutOfMemory = true;
}

void ObjFileRead::ReportBadIndex(std::int32_t line, int written)
{
  vtkErrorWithObjectMacro(this->Reader,
                          "顶点索引超出范围：第" << line << "行的顶点索引" << written);
}

bool ObjFileRead::Start()
{
  if (!this->Lines.Usable() || !this->Verts.Offsets.Reserve(1) ||
      !this->PolyLines.Offsets.Reserve(1) || !this->Polys.Offsets.Reserve(1))
  {
    this->ReportOutOfMemory();
    return false;
  }
  this->Verts.Offsets.Push(0);
  this->PolyLines.Offsets.Push(0);
  this->Polys.Offsets.Push(0);
  return true;
}

bool ObjFileRead::Run()
{
  if (!this->Start())
  {
    return false;
  }
  char* line = nullptr;
  std::size_t length = 0;
  while (this->Ok && this->Lines.Next(line, length))
  {
    this->LineNumber = Increment(this->LineNumber);
    char* cursor = line;
    char* const end = line + length;
    while (cursor < end && IsBlank(*cursor))
    {
      ++cursor;
    }
    const char* word = cursor;
    while (cursor < end && !IsBlank(*cursor))
    {
      ++cursor;
    }
    const std::size_t wordLength = cursor - word;
    if (cursor < end)
    {
      *cursor++ = '\0';
    }
    if (wordLength == 1)
    {
      switch (word[0])
      {
      case 'v':
        this->ReadFloats('v', 3, this->Points, cursor);
        break;
      case 'p':
        this->ReadIndexList(IndexRecord::Point, cursor, end);
        break;
      case 'l':
        this->ReadIndexList(IndexRecord::Line, cursor, end);
        break;
      case 'f':
        this->ReadIndexList(IndexRecord::Face, cursor, end);
        break;
      default:
        break;
      }
    }
    else if (wordLength == 2 && word[0] == 'v' && (word[1] == 't' || word[1] == 'n'))
    {
      if (word[1] == 't')
      {
        this->ReadFloats('t', 2, this->TCoords, cursor);
      }
      else
      {
        this->ReadFloats('n', 3, this->Normals, cursor);
      }
    }
  }
  if (this->Ok)
  {
    this->CheckForwardIndices();
  }
  return this->Ok;
}

void ObjFileRead::ReadFloats(char recordName, int count, GrowingValues<float>& values,
                             const char* text)
{
  float parsed[3];
  if (emw::obj::ScanFloats(text, count, parsed, this->FastPath) != count)
  {
    const char* name = recordName == 'v' ? "v" : recordName == 't' ? "vt" : "vn";
    vtkErrorWithObjectMacro(this->Reader,
                            "Error reading '" << name << "' at line " << this->LineNumber);
    this->Ok = false;
    return;
  }
  if (!values.Reserve(3))
  {
    this->ReportOutOfMemory();
    return;
  }
  for (int k = 0; k < count; ++k)
  {
    values.Push(parsed[k]);
  }
  if (recordName == 'v')
  {
    this->VertexCount = Increment(this->VertexCount);
  }
  else if (recordName == 'n')
  {
    this->NormalSeen = true;
  }
}

// Room for the indices was reserved for the whole physical line.
inline void ObjFileRead::TakeVertexIndex(CellsBeingRead& cells, int written)
{
  // 1 is the first vertex of the file, -1 the latest one read.
  const std::int32_t id = written >= 0 ? written - 1 : this->VertexCount + written;
  if (id < 0)
  {
    if (!this->BadIndexInRecord)
    {
      this->ReportBadIndex(this->LineNumber, written);
      this->BadIndexInRecord = true;
    }
  }
  else if (written > this->LargestIndex)
  {
    this->LargestIndex = written;
    this->LargestIndexLine = this->LineNumber;
  }
  cells.Connectivity.Push(id);
}

void ObjFileRead::ReadIndexList(IndexRecord record, char* cursor, char* end)
{
  CellsBeingRead& cells = record == IndexRecord::Point  ? this->Verts
                          : record == IndexRecord::Line ? this->PolyLines
                                                        : this->Polys;
  const char recordName = record == IndexRecord::Point  ? 'p'
                          : record == IndexRecord::Line ? 'l'
                                                        : 'f';
  const std::size_t firstIndex = cells.Connectivity.Length();
  int textures = 0;
  int normals = 0;
  bool settled = false; // the slash rewrite can no longer change this line
  this->BadIndexInRecord = false;
  // Index tokens are separated by blanks, so a line of n characters holds at most n / 2 + 1.
  if (!cells.Connectivity.Reserve((end - cursor) / 2 + 1))
  {
    this->ReportOutOfMemory();
    return;
  }
  while (this->Ok && cursor < end)
  {
    while (cursor < end && IsBlank(*cursor))
    {
      ++cursor;
    }
    if (cursor == end)
    {
      break;
    }
    bool taken = false;
    if (record == IndexRecord::Face)
    {
      if (!settled)
      {
        settled = emw::obj::FindInLine(cursor, end - cursor, '/') == nullptr ||
                  emw::obj::RewriteSlashes(cursor, end);
      }
      const Corner corner = emw::obj::ScanFaceCorner(cursor);
      if (corner.form != CornerForm::None)
      {
        taken = true;
        if (corner.stop != nullptr)
        {
          cursor += corner.stop - cursor; // the token's first characters, already read
        }
        this->TakeVertexIndex(cells, corner.vertex);
        if (corner.form == CornerForm::VertexTextureNormal ||
            corner.form == CornerForm::VertexTexture)
        {
          ++textures;
          // Compared as written, before negative indices are resolved.
          this->TextureMatch = this->TextureMatch && corner.texture == corner.vertex;
        }
        if (corner.form == CornerForm::VertexTextureNormal ||
            corner.form == CornerForm::VertexNormal)
        {
          ++normals;
          this->NormalMatch = this->NormalMatch && corner.normal == corner.vertex;
        }
      }
    }
    else
    {
      int vertex = 0;
      taken = record == IndexRecord::Point ? emw::obj::ScanPointIndex(cursor, vertex)
                                           : emw::obj::ScanLineIndex(cursor, vertex);
      if (taken)
      {
        this->TakeVertexIndex(cells, vertex);
      }
    }
    if (!taken)
    {
      if (end - cursor == 2 && cursor[0] == '\\' && cursor[1] == '\n')
      {
        char* line = nullptr;
        std::size_t length = 0;
        if (this->Lines.Next(line, length))
        {
          // The next physical line continues this record; it has no command word.
          this->LineNumber = Increment(this->LineNumber);
          cursor = line;
          end = line + length;
          settled = false;
          if (!cells.Connectivity.Reserve(length / 2 + 1))
          {
            this->ReportOutOfMemory();
            return;
          }
          continue;
        }
        vtkErrorWithObjectMacro(this->Reader,
                                "Error reading continuation line at line " << this->LineNumber);
      }
      else
      {
        vtkErrorWithObjectMacro(this->Reader, "Error reading '" << recordName << "' at line "
                                                                << this->LineNumber);
      }
      this->Ok = false;
    }
    while (cursor < end && !IsBlank(*cursor))
    {
      ++cursor;
    }
  }

  const std::size_t vertices = cells.Connectivity.Length() - firstIndex;
  const std::size_t minimum = record == IndexRecord::Point  ? 1
                              : record == IndexRecord::Line ? 2
                                                            : 3;
  if (vertices < minimum || (textures > 0 && static_cast<std::size_t>(textures) != vertices) ||
      (normals > 0 && static_cast<std::size_t>(normals) != vertices))
  {
    vtkErrorWithObjectMacro(this->Reader, "Error reading file near line "
                                              << this->LineNumber << " while processing the '"
                                              << recordName << "' command");
    this->Ok = false;
  }
  if (this->BadIndexInRecord)
  {
    this->Ok = false;
  }
  if (!this->Ok)
  {
    return; // the output stays empty, so the cell need not be closed
  }
  if (!cells.Offsets.Reserve(1))
  {
    this->ReportOutOfMemory();
    return;
  }
  cells.Offsets.Push(static_cast<vtkIdType>(cells.Connectivity.Length()));
  ++cells.Count;
  if (textures > 0)
  {
    this->TextureSeen = true;
  }
  if (normals > 0)
  {
    this->NormalSeen = true;
  }
}

void ObjFileRead::CheckForwardIndices()
{
  // Positive indices may name vertices that come later in the file, so they are checked
  // against the final count.
  if (this->LargestIndex > this->VertexCount)
  {
    this->ReportBadIndex(this->LargestIndexLine, this->LargestIndex);
    this->Ok = false;
  }
}

void ObjFileRead::Assemble(vtkPolyData* output)
{
  const vtkIdType pointCount = static_cast<vtkIdType>(this->Points.Length() / 3);
  // Point data is copied by point id downstream: an array with another count would be read
  // past its end, so only arrays with one tuple per point are attached.
  const bool attachTCoords = this->TextureSeen && this->TextureMatch &&
                             static_cast<vtkIdType>(this->TCoords.Length() / 2) == pointCount;
  const bool attachNormals = this->NormalSeen && this->NormalMatch &&
                             static_cast<vtkIdType>(this->Normals.Length() / 3) == pointCount;

  vtkNew<vtkFloatArray> coordinates;
  this->Points.MoveInto(coordinates, 3);
  vtkNew<vtkPoints> points;
  points->SetData(coordinates);
  output->SetPoints(points);
  if (this->Verts.Count > 0)
  {
    output->SetVerts(this->Verts.Take());
  }
  if (this->PolyLines.Count > 0)
  {
    output->SetLines(this->PolyLines.Take());
  }
  if (this->Polys.Count > 0)
  {
    output->SetPolys(this->Polys.Take());
  }
  if (attachTCoords)
  {
    vtkNew<vtkFloatArray> tcoords;
    tcoords->SetName("TCoords");
    this->TCoords.MoveInto(tcoords, 2);
    output->GetPointData()->SetTCoords(tcoords);
  }
  if (attachNormals)
  {
    vtkNew<vtkFloatArray> normals;
    normals->SetName("Normals");
    this->Normals.MoveInto(normals, 3);
    output->GetPointData()->SetNormals(normals);
  }
  output->Squeeze();
}

} // namespace

vtkOBJReader2::vtkOBJReader2() : FileName(nullptr), OutOfMemory(false)
{
  this->SetNumberOfInputPorts(0);
}

vtkOBJReader2::~vtkOBJReader2()
{
  this->SetFileName(nullptr);
}

void vtkOBJReader2::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "File Name: " << (this->FileName ? this->FileName : "(none)") << "\n";
}

int vtkOBJReader2::RequestData(vtkInformation* vtkNotUsed(request),
                               vtkInformationVector** vtkNotUsed(inputVector),
                               vtkInformationVector* outputVector)
{
  vtkInformation* outInfo = outputVector->GetInformationObject(0);
  vtkPolyData* output = vtkPolyData::SafeDownCast(outInfo->Get(vtkDataObject::DATA_OBJECT()));

  this->OutOfMemory = false;
  if (this->FileName == nullptr)
  {
    vtkErrorMacro(<< "A FileName must be specified.");
    return 0;
  }
  // Binary mode: CR LF is read as LF by the line source on every platform. The name is UTF-8,
  // as for VTK's readers: the system tools open it by its UTF-16 name on Windows.
  std::FILE* file = vtksys::SystemTools::Fopen(this->FileName, "rb");
  if (file == nullptr)
  {
    vtkErrorMacro(<< "File " << this->FileName << " not found");
    return 0;
  }
  {
    ObjFileRead read(this, file);
    const bool ok = read.Run();
    std::fclose(file);
    this->OutOfMemory = read.RanOutOfMemory();
    if (ok && output != nullptr)
    {
      read.Assemble(output);
    }
  }
  return 1;
}
