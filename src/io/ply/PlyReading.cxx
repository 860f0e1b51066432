// Over 500 lines: the plan of what the fast path covers and the binary and ASCII bodies that
// carry it out are one reading; split, each body would lose sight of the plan it follows.
#include "io/ply/PlyReading.h"
#include "io/ply/PlyEmptyFaces.h"

#include "io/NumberParsing.h"
#include "io/ply/PlyHeaderParser.h"
#include "io/ply/PlyReadingPlan.h"
#include "io/ply/PlySource.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>
#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace emw
{
namespace
{

// What a property's bytes become.
enum class Target
{
  Skip,
  X,
  Y,
  Z,
  Red,
  Green,
  Blue,
  Alpha,
  Corners
};

struct Step
{
  Target target = Target::Skip;
  const PlyScalarType* type = nullptr;      // of the value, or of a list's entries
  const PlyScalarType* countType = nullptr; // of a list's length
};

// How one element's records are read; empty when the fast path does not cover them.
struct Layout
{
  std::vector<Step> steps;
  bool colours = false, alpha = false;
  size_t recordSize = 0; // for records without lists
  bool covered = false;
};

const PlyProperty* Find(const PlyElement& element, const char* name)
{
  for (const PlyProperty& p : element.properties)
  {
    if (p.name == name)
    {
      return &p;
    }
  }
  return nullptr;
}

bool Has(const PlyElement& element, const char* name)
{
  return Find(element, name) != nullptr;
}

bool IsUchar(const PlyProperty* p)
{
  return p != nullptr && !p->IsList() && !p->type->isFloat && !p->type->isSigned &&
         p->type->size == 1;
}

bool HasUniqueNames(const PlyElement& element)
{
  std::set<std::string> names;
  for (const PlyProperty& p : element.properties)
  {
    if (!names.insert(p.name).second)
    {
      return false;
    }
  }
  return true;
}

// The colours the reader keeps for an element, red, green and blue (and alpha) as uchar; false
// when it would keep colours of another type.
bool PlanColours(const PlyElement& element, Layout& layout)
{
  if (!(Has(element, "red") && Has(element, "green") && Has(element, "blue")))
  {
    return true;
  }
  for (const char* name : {"red", "green", "blue"})
  {
    if (!IsUchar(Find(element, name)))
    {
      return false;
    }
  }
  layout.colours = true;
  if (Has(element, "alpha"))
  {
    if (!IsUchar(Find(element, "alpha")))
    {
      return false;
    }
    layout.alpha = true;
  }
  return true;
}

Target ColourTarget(const Layout& layout, const std::string& name)
{
  if (layout.colours)
  {
    if (name == "red")
    {
      return Target::Red;
    }
    if (name == "green")
    {
      return Target::Green;
    }
    if (name == "blue")
    {
      return Target::Blue;
    }
    if (name == "alpha" && layout.alpha)
    {
      return Target::Alpha;
    }
  }
  return Target::Skip;
}

Layout PlanVertices(const PlyElement& vertex)
{
  Layout layout;
  if (!HasUniqueNames(vertex))
  {
    return layout;
  }
  // Normals, texture coordinates and the diffuse colours are left to VTK's reader.
  const bool normals = Has(vertex, "nx") && Has(vertex, "ny") && Has(vertex, "nz");
  const bool textures = (Has(vertex, "u") && Has(vertex, "v")) ||
                        (Has(vertex, "texture_u") && Has(vertex, "texture_v"));
  const bool rgb = Has(vertex, "red") && Has(vertex, "green") && Has(vertex, "blue");
  const bool diffuse =
      Has(vertex, "diffuse_red") && Has(vertex, "diffuse_green") && Has(vertex, "diffuse_blue");
  if (normals || textures || (!rgb && diffuse) || !PlanColours(vertex, layout))
  {
    return layout;
  }
  for (const PlyProperty& p : vertex.properties)
  {
    Step step;
    step.type = p.type;
    if (p.IsList())
    {
      return layout;
    }
    if (p.name == "x" || p.name == "y" || p.name == "z")
    {
      if (!p.type->isFloat)
      {
        return layout;
      }
      step.target = p.name == "x" ? Target::X : p.name == "y" ? Target::Y : Target::Z;
    }
    else
    {
      step.target = ColourTarget(layout, p.name);
    }
    layout.recordSize += static_cast<size_t>(p.type->size);
    layout.steps.push_back(step);
  }
  layout.covered = layout.recordSize > 0 && layout.recordSize <= 4096;
  return layout;
}

Layout PlanFaces(const PlyElement& face, bool vertexTextures)
{
  Layout layout;
  const PlyProperty* corners = Find(face, "vertex_indices");
  if (!HasUniqueNames(face) || corners == nullptr || Has(face, "intensity") ||
      (!vertexTextures && Has(face, "texcoord")) || !PlanColours(face, layout))
  {
    return layout;
  }
  const PlyScalarType& count = *corners->countType;
  const PlyScalarType& index = *corners->type;
  if (count.isFloat || (count.size != 1 && count.size != 4) ||
      (count.size == 1 && count.isSigned) || index.isFloat || index.size != 4)
  {
    return layout;
  }
  for (const PlyProperty& p : face.properties)
  {
    Step step;
    step.type = p.type;
    if (p.IsList())
    {
      if (&p != corners)
      {
        return layout;
      }
      step.target = Target::Corners;
      step.countType = p.countType;
    }
    else
    {
      step.target = ColourTarget(layout, p.name);
    }
    layout.steps.push_back(step);
  }
  layout.covered = true;
  return layout;
}

template <typename T> T Load(const unsigned char* bytes, bool swap)
{
  unsigned char raw[sizeof(T)];
  if (swap)
  {
    std::reverse_copy(bytes, bytes + sizeof(T), raw);
  }
  else
  {
    std::memcpy(raw, bytes, sizeof(T));
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// A coordinate as the reader stores it: through double, into a float.
float Coordinate(const unsigned char* bytes, const PlyScalarType& type, bool swap)
{
  return type.size == 4 ? FloatThroughDouble(Load<float>(bytes, swap))
                        : static_cast<float>(Load<double>(bytes, swap));
}

class BinaryBody
{
public:
  BinaryBody(PlySource& source, bool swap) : source_(source), swap_(swap) {}

  bool ReadVertices(const Layout& layout, int64_t count, float* xyz, unsigned char* colours)
  {
    const size_t size = layout.recordSize;
    const int components = layout.alpha ? 4 : 3;
    const int64_t perPeek = static_cast<int64_t>((size_t{1} << 19) / size);
    for (int64_t done = 0; done < count;)
    {
      const int64_t n = std::min(perPeek, count - done);
      const unsigned char* records = source_.Peek(static_cast<size_t>(n) * size);
      if (records == nullptr)
      {
        return false;
      }
      for (int64_t r = 0; r < n; ++r)
      {
        const unsigned char* at = records + r * size;
        float* point = xyz + 3 * (done + r);
        unsigned char* colour = colours != nullptr ? colours + components * (done + r) : nullptr;
        for (const Step& step : layout.steps)
        {
          switch (step.target)
          {
          case Target::X:
          case Target::Y:
          case Target::Z:
            point[static_cast<int>(step.target) - static_cast<int>(Target::X)] =
                Coordinate(at, *step.type, swap_);
            break;
          case Target::Red:
          case Target::Green:
          case Target::Blue:
          case Target::Alpha:
            colour[static_cast<int>(step.target) - static_cast<int>(Target::Red)] = *at;
            break;
          default:
            break;
          }
          at += step.type->size;
        }
      }
      source_.Advance(static_cast<size_t>(n) * size);
      done += n;
    }
    return true;
  }

  // The faces' corners and colours; false at anything the check would refuse.
  bool ReadFaces(const Layout& layout, int64_t count, int64_t vertices,
                 std::vector<vtkTypeInt64>& offsets, std::vector<vtkTypeInt64>& connectivity,
                 std::vector<unsigned char>* colours)
  {
    const int components = layout.alpha ? 4 : 3;
    offsets.push_back(0);
    EmptyFaceCount faces; // too many without corners: the check's to refuse
    for (int64_t f = 0; f < count; ++f)
    {
      // Grown face by face: a header's count is not what the file holds.
      unsigned char* colour = nullptr;
      if (colours != nullptr)
      {
        colours->resize(static_cast<size_t>(components * (f + 1)));
        colour = colours->data() + components * f;
      }
      for (const Step& step : layout.steps)
      {
        if (step.target != Target::Corners)
        {
          const unsigned char* value = source_.Peek(static_cast<size_t>(step.type->size));
          if (value == nullptr)
          {
            return false;
          }
          if (step.target != Target::Skip)
          {
            colour[static_cast<int>(step.target) - static_cast<int>(Target::Red)] = *value;
          }
          source_.Advance(static_cast<size_t>(step.type->size));
          continue;
        }
        const size_t countSize = static_cast<size_t>(step.countType->size);
        const unsigned char* length = source_.Peek(countSize);
        if (length == nullptr)
        {
          return false;
        }
        // Signed or not, a four-byte length is taken as an int; the reader keeps at most 255.
        const int64_t n = countSize == 1 ? int64_t{*length} : int64_t{Load<int32_t>(length, swap_)};
        if (n < 0 || n > 255 || !faces.Add(n))
        {
          return false;
        }
        const unsigned char* list = source_.Peek(countSize + static_cast<size_t>(n) * 4);
        if (list == nullptr)
        {
          return false;
        }
        for (int64_t k = 0; k < n; ++k)
        {
          const int64_t id = Load<int32_t>(list + countSize + 4 * k, swap_);
          if (id < 0 || id >= vertices)
          {
            return false;
          }
          connectivity.push_back(id);
        }
        source_.Advance(countSize + static_cast<size_t>(n) * 4);
      }
      offsets.push_back(static_cast<vtkTypeInt64>(connectivity.size()));
    }
    return true;
  }

private:
  PlySource& source_;
  bool swap_;
};

// The same from an ASCII body: one line per record, split into words as the reader splits
// them; numbers as the reader converts them (atof for coordinates, atoi for colours).
class AsciiBody
{
public:
  explicit AsciiBody(PlySource& source) : source_(source), fast_(DecimalPointIsDot()) {}

  bool ReadVertices(const Layout& layout, int64_t count, float* xyz, unsigned char* colours)
  {
    const int components = layout.alpha ? 4 : 3;
    for (int64_t v = 0; v < count; ++v)
    {
      if (!NextRecord(layout.steps.size()))
      {
        return false;
      }
      float* point = xyz + 3 * v;
      unsigned char* colour = colours != nullptr ? colours + components * v : nullptr;
      for (size_t k = 0; k < layout.steps.size(); ++k)
      {
        const Step& step = layout.steps[k];
        switch (step.target)
        {
        case Target::X:
        case Target::Y:
        case Target::Z:
        {
          const std::string& word = Terminated(words_[k]);
          const char* end = nullptr;
          const double value = ParseDouble(word.c_str(), word.c_str() + word.size(), &end, fast_);
          point[static_cast<int>(step.target) - static_cast<int>(Target::X)] =
              static_cast<float>(value);
          break;
        }
        case Target::Red:
        case Target::Green:
        case Target::Blue:
        case Target::Alpha:
          colour[static_cast<int>(step.target) - static_cast<int>(Target::Red)] = Colour(words_[k]);
          break;
        default:
          break;
        }
      }
    }
    return true;
  }

  bool ReadFaces(const Layout& layout, int64_t count, int64_t vertices,
                 std::vector<vtkTypeInt64>& offsets, std::vector<vtkTypeInt64>& connectivity,
                 std::vector<unsigned char>* colours)
  {
    const int components = layout.alpha ? 4 : 3;
    offsets.push_back(0);
    EmptyFaceCount faces; // too many without corners: the check's to refuse
    for (int64_t f = 0; f < count; ++f)
    {
      if (!NextRecord(layout.steps.size()))
      {
        return false;
      }
      // Grown face by face: a header's count is not what the file holds.
      unsigned char* colour = nullptr;
      if (colours != nullptr)
      {
        colours->resize(static_cast<size_t>(components * (f + 1)));
        colour = colours->data() + components * f;
      }
      size_t w = 0;
      for (const Step& step : layout.steps)
      {
        if (w >= words_.size())
        {
          return false;
        }
        if (step.target != Target::Corners)
        {
          if (step.target != Target::Skip)
          {
            colour[static_cast<int>(step.target) - static_cast<int>(Target::Red)] =
                Colour(words_[w]);
          }
          ++w;
          continue;
        }
        const int64_t n = PlainNumber(words_[w++]);
        if (n < 0 || n > 255 || static_cast<size_t>(n) > words_.size() - w || !faces.Add(n))
        {
          return false;
        }
        for (int64_t k = 0; k < n; ++k)
        {
          const int64_t id = PlainNumber(words_[w++]);
          if (id < 0 || id >= vertices)
          {
            return false;
          }
          connectivity.push_back(id);
        }
      }
      offsets.push_back(static_cast<vtkTypeInt64>(connectivity.size()));
    }
    return true;
  }

private:
  // The next record's words; false when there is none or it has fewer than needed.
  bool NextRecord(size_t needed)
  {
    std::string_view line;
    return source_.ReadLine(line) == PlySource::Line::Read &&
           SplitPlyWords(line, words_, scratch_) && words_.size() >= needed;
  }

  const std::string& Terminated(std::string_view word)
  {
    word_.assign(word);
    return word_;
  }

  // atoi's value kept in a byte, as the reader stores a colour.
  unsigned char Colour(std::string_view word)
  {
    const std::string& text = Terminated(word);
    const int value = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return static_cast<unsigned char>(static_cast<unsigned int>(value));
  }

  // A word of at most nine plain digits as its value; -1 for any other, which the check and
  // VTK's reader are left to judge.
  static int64_t PlainNumber(std::string_view word)
  {
    if (word.empty() || word.size() > 9)
    {
      return -1;
    }
    int64_t value = 0;
    for (char c : word)
    {
      if (c < '0' || c > '9')
      {
        return -1;
      }
      value = value * 10 + (c - '0');
    }
    return value;
  }

  PlySource& source_;
  bool fast_;
  std::vector<std::string_view> words_;
  std::string scratch_, word_;
};

vtkSmartPointer<vtkUnsignedCharArray> ColourArray(const Layout& layout)
{
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName(layout.alpha ? "RGBA" : "RGB");
  colours->SetNumberOfComponents(layout.alpha ? 4 : 3);
  return colours;
}

} // namespace

FastRead ReadPlyFast(const std::string& path)
{
  FILE* file = vtksys::SystemTools::Fopen(path, "rb");
  if (file == nullptr)
  {
    return FastRead{};
  }
  PlySource source(file);
  const PlyHeader header = ReadPlyHeader(source);
  if (!header.problem.empty() || header.elements.size() != 2 ||
      header.elements[0].name != "vertex" || header.elements[1].name != "face")
  {
    return FastRead{};
  }
  const PlyReadingPlan plan = PlanPlyReading(header);
  if (!plan.problem.empty())
  {
    return FastRead{};
  }
  const PlyElement& vertex = header.elements[0];
  const PlyElement& face = header.elements[1];
  const bool vertexTextures = (Has(vertex, "u") && Has(vertex, "v")) ||
                              (Has(vertex, "texture_u") && Has(vertex, "texture_v"));
  const Layout vertices = PlanVertices(vertex);
  const Layout faces = PlanFaces(face, vertexTextures);
  if (!vertices.covered || !faces.covered)
  {
    return FastRead{};
  }

  // Nothing is allocated for more records than the rest of the file can hold: a header that
  // claims more is the check's to refuse.
  const uint64_t length = vtksys::SystemTools::FileLength(path);
  const uint64_t left = length > source.Offset() ? length - source.Offset() : 0;
  const bool isAscii = header.format == PlyFormat::Ascii;
#if defined(_WIN32)
  // VTK's reader converts ASCII numbers with the C runtime's atof, which on Windows reads some
  // forms (hexadecimal among them) otherwise than ours.
  if (isAscii)
  {
    return FastRead{};
  }
#endif
  uint64_t faceBytes = 0; // the least a face record takes
  for (const Step& step : faces.steps)
  {
    faceBytes += static_cast<uint64_t>(step.countType ? step.countType->size : step.type->size);
  }
  const uint64_t vertexBytes = isAscii ? 2 : vertices.recordSize;
  faceBytes = isAscii ? 2 : faceBytes;
  if (static_cast<uint64_t>(vertex.count) * vertexBytes +
          static_cast<uint64_t>(face.count) * faceBytes >
      left)
  {
    return FastRead{};
  }
  // Nor for more faces than the faces with corners the file can hold allow (PlyEmptyFaces.h).
  const uint64_t cornerBytes = isAscii ? 2 : 4; // a corner's index, and its separator
  const uint64_t faceBytesLeft = left - static_cast<uint64_t>(vertex.count) * vertexBytes;
  if (static_cast<uint64_t>(face.count) > MostFacesHeld(faceBytesLeft, faceBytes + cornerBytes))
  {
    return FastRead{};
  }

  // The calls VTK's reader makes, in its order, so that the arrays and their roles match.
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  vtkSmartPointer<vtkUnsignedCharArray> faceColours;
  if (faces.colours)
  {
    faceColours = ColourArray(faces);
    mesh->GetCellData()->AddArray(faceColours);
    mesh->GetCellData()->SetActiveScalars("RGB");
  }
  vtkSmartPointer<vtkUnsignedCharArray> vertexColours;
  if (vertices.colours)
  {
    vertexColours = ColourArray(vertices);
    mesh->GetPointData()->SetScalars(vertexColours);
  }
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(vertex.count);
  if (vertexColours)
  {
    vertexColours->SetNumberOfTuples(vertex.count);
  }
  BinaryBody binary(source, header.format == PlyFormat::BinaryBigEndian);
  AsciiBody ascii(source);
  float* xyz = vtkFloatArray::FastDownCast(points->GetData())->GetPointer(0);
  unsigned char* pointColours = vertexColours ? vertexColours->GetPointer(0) : nullptr;
  if (!(isAscii ? ascii.ReadVertices(vertices, vertex.count, xyz, pointColours)
                : binary.ReadVertices(vertices, vertex.count, xyz, pointColours)))
  {
    return FastRead{};
  }
  mesh->SetPoints(points);

  vtkNew<vtkTypeInt64Array> offsets, connectivity;
  std::vector<vtkTypeInt64> faceOffsets;
  std::vector<unsigned char> colourValues;
  // Reserved for the faces the header declares up to a million (what the file can hold may
  // still be far more than it holds); beyond that the arrays grow as faces are read.
  constexpr uint64_t kReservedFaces = uint64_t{1} << 20;
  faceOffsets.reserve(static_cast<size_t>(
      std::min<uint64_t>({static_cast<uint64_t>(face.count) + 1,
                          faceBytesLeft / (faceBytes + cornerBytes) + 1, kReservedFaces + 1})));
  std::vector<vtkTypeInt64> corners;
  corners.reserve(static_cast<size_t>(std::min<uint64_t>(
      {static_cast<uint64_t>(face.count) * 3, left / (isAscii ? 2 : 4), 3 * kReservedFaces})));
  std::vector<unsigned char>* cellColours = faceColours ? &colourValues : nullptr;
  if (!(isAscii
            ? ascii.ReadFaces(faces, face.count, vertex.count, faceOffsets, corners, cellColours)
            : binary.ReadFaces(faces, face.count, vertex.count, faceOffsets, corners,
                               cellColours)) ||
      source.Failed())
  {
    return FastRead{};
  }
  offsets->SetNumberOfValues(static_cast<vtkIdType>(faceOffsets.size()));
  std::copy(faceOffsets.begin(), faceOffsets.end(), offsets->GetPointer(0));
  std::vector<vtkTypeInt64>().swap(faceOffsets);
  if (faceColours)
  {
    faceColours->SetNumberOfTuples(face.count);
    std::copy(colourValues.begin(), colourValues.end(), faceColours->GetPointer(0));
  }
  connectivity->SetNumberOfValues(static_cast<vtkIdType>(corners.size()));
  std::copy(corners.begin(), corners.end(), connectivity->GetPointer(0));
  std::vector<vtkTypeInt64>().swap(corners);
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  mesh->SetPolys(polys);

  FastRead read;
  read.outcome = FastRead::Outcome::Read;
  read.mesh = mesh;
  return read;
}

} // namespace emw
