#include "io/checks/PlyFileCheck.h"

#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace emw
{
namespace
{

// VTK's reader reads a line into 4096 bytes: a longer line ends its reading, and a line of
// 4095 bytes loses its last one.
constexpr size_t kMaxLineLength = 4094;
// The reader keeps the lengths of the lists it stores (face corners, face texture
// coordinates) in one byte.
constexpr int64_t kMaxStoredListLength = 255;
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

struct FileCloser
{
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ScalarType
{
  const char* name;
  int size;
  bool isFloat;
  bool isSigned;
  bool asciiUnsigned; // read from ASCII with strtoul; the other integers with atoi
};

// Every type name the reader knows.
const ScalarType kTypes[] = {{"char", 1, false, true, false},    {"short", 2, false, true, false},
                             {"int", 4, false, true, false},     {"int8", 1, false, true, false},
                             {"int16", 2, false, true, false},   {"int32", 4, false, true, false},
                             {"uchar", 1, false, false, false},  {"ushort", 2, false, false, false},
                             {"uint", 4, false, false, true},    {"uint8", 1, false, false, false},
                             {"uint16", 2, false, false, false}, {"uint32", 4, false, false, true},
                             {"float", 4, true, true, false},    {"float32", 4, true, true, false},
                             {"double", 8, true, true, false},   {"float64", 8, true, true, false}};

const ScalarType* FindType(std::string_view name)
{
  for (const ScalarType& type : kTypes)
  {
    if (name == type.name)
    {
      return &type;
    }
  }
  return nullptr;
}

enum class Use
{
  Skipped,       // read past
  Scalar,        // stored as one value
  VertexIndices, // a face's corners: every entry must name a vertex read before
  List           // another list the reader stores
};

struct Property
{
  std::string name;
  const ScalarType* type = nullptr;      // of the value, or of a list's entries
  const ScalarType* countType = nullptr; // of a list's length; null for a single value
  Use use = Use::Skipped;
  int headerLine = 0;
  bool IsList() const { return countType != nullptr; }
};

struct Element
{
  std::string name;
  int64_t count = 0;
  std::vector<Property> properties;
  int headerLine = 0;
  int64_t verticesBefore = 0; // vertices the reader holds when it reads this element
};

// A name or word of the file in a message: printable ASCII only, and not too long, since the
// file may hold anything there.
std::string Quoted(std::string_view text)
{
  constexpr size_t kShown = 64;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kShown; ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return "“" + shown + (text.size() > kShown ? "…" : "") + "”";
}

std::string Ordinal(int64_t index)
{
  return "第" + std::to_string(index + 1) + "条";
}

// Where a problem lies: a line of an ASCII file or a byte offset of a binary one. Texts are
// made only for a problem, never per record.
struct Place
{
  bool isLine;
  uint64_t at;
  std::string Text() const
  {
    return isLine ? "第" + std::to_string(at) + "行：" : "字节偏移" + std::to_string(at) + "处：";
  }
};

// The words of a line as the reader splits it: up to the first NUL, with "vertex_index"
// completed to "vertex_indices" (the reader's rename, which drops the rest of the line), split
// at spaces, tabs and carriage returns. False when the rename makes the line longer than the
// reader's buffer. The words point into line or, when it had to be changed, into scratch.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words, std::string& scratch)
{
  words.clear();
  const size_t renamed = line.find("vertex_index");
  if (renamed != std::string_view::npos || line.find('\0') != std::string_view::npos)
  {
    scratch.assign(line.substr(0, line.find('\0')));
    const size_t at = scratch.find("vertex_index");
    if (at != std::string::npos)
    {
      scratch.resize(at);
      scratch += "vertex_indices";
      if (scratch.size() > kMaxLineLength)
      {
        return false;
      }
    }
    line = scratch;
  }
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t i = 0;
  while (i < line.size())
  {
    while (i < line.size() && separator(line[i]))
    {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && !separator(line[i]))
    {
      ++i;
    }
    if (i > start)
    {
      words.push_back(line.substr(start, i - start));
    }
  }
  return true;
}

// A decimal count of the header: digits only, within the reader's int.
std::optional<int64_t> HeaderCount(std::string_view word)
{
  if (word.empty() || word.size() > 10)
  {
    return std::nullopt;
  }
  int64_t value = 0;
  for (char c : word)
  {
    if (c < '0' || c > '9')
    {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value <= kMaxCount ? std::optional<int64_t>(value) : std::nullopt;
}

// The int the reader makes of an ASCII word for a list length or a vertex index, for a word
// that is a plain number of the property's kind; nothing for any other word, where the
// reader would quietly take a prefix or 0, or overflow.
std::optional<int64_t> AsciiInteger(std::string_view word, const ScalarType& type)
{
  if (type.isFloat)
  {
    const std::string text(word); // strtod wants a terminated string
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= -2147483649.0 ||
        value >= 2147483648.0)
    {
      return std::nullopt;
    }
    return static_cast<int64_t>(value); // toward zero, as the reader's (int) does
  }
  size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '-' || word[0] == '+'))
  {
    ++i;
  }
  if (i == word.size() || word.size() - i > 10)
  {
    return std::nullopt;
  }
  int64_t value = 0;
  for (; i < word.size(); ++i)
  {
    if (word[i] < '0' || word[i] > '9')
    {
      return std::nullopt;
    }
    value = value * 10 + (word[i] - '0');
  }
  if (type.asciiUnsigned)
  {
    if (negative || value > std::numeric_limits<uint32_t>::max())
    {
      return std::nullopt;
    }
    // strtoul's unsigned value, then the reader's int.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  value = negative ? -value : value;
  if (value < std::numeric_limits<int32_t>::min() || value > kMaxCount)
  {
    return std::nullopt;
  }
  return value;
}

// The int the reader makes of a binary value for a list length or a vertex index; nothing for
// NaN, which it would convert undefinedly.
std::optional<int64_t> BinaryInteger(const unsigned char* bytes, const ScalarType& type,
                                     bool bigEndian)
{
  const auto byte = [&](int i) { return uint64_t{bytes[bigEndian ? i : type.size - 1 - i]}; };
  uint64_t raw = 0;
  switch (type.size)
  {
  case 1:
    raw = bytes[0];
    break;
  case 2:
    raw = byte(0) << 8 | byte(1);
    break;
  case 4:
    raw = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    break;
  default:
    for (int i = 0; i < type.size; ++i)
    {
      raw = (raw << 8) | byte(i);
    }
  }
  if (type.isFloat)
  {
    double value = 0;
    if (type.size == 4)
    {
      const uint32_t bits = static_cast<uint32_t>(raw);
      float single = 0;
      std::memcpy(&single, &bits, sizeof single);
      value = single;
    }
    else
    {
      std::memcpy(&value, &raw, sizeof value);
    }
    if (std::isnan(value))
    {
      return std::nullopt;
    }
    // The reader clamps to what its int holds (for float, the largest float below 2^31).
    const double high = type.size == 4 ? 2147483520.0 : 2147483647.0;
    return static_cast<int64_t>(std::min(std::max(value, -2147483648.0), high));
  }
  switch (type.size)
  {
  case 1:
    return type.isSigned ? int64_t{static_cast<int8_t>(raw)} : int64_t{static_cast<uint8_t>(raw)};
  case 2:
    return type.isSigned ? int64_t{static_cast<int16_t>(raw)} : int64_t{static_cast<uint16_t>(raw)};
  default:
    // Signed or not, the reader takes the four bytes as its int.
    return int64_t{static_cast<int32_t>(static_cast<uint32_t>(raw))};
  }
}

// Buffered reading that counts bytes and lines.
class Source
{
public:
  explicit Source(FILE* file) : file_(file), buffer_(1 << 20) {}

  enum class Line
  {
    Read,
    End,
    TooLong
  };

  // One line as the reader's getline takes it: the bytes before '\n', which is consumed. A
  // last line without '\n' is no line to the reader. The view lasts until the next call.
  Line ReadLine(std::string_view& line)
  {
    ++lineNumber_;
    if (pos_ == end_ && !Fill())
    {
      return Line::End;
    }
    spill_.clear();
    for (;;)
    {
      const char* start = reinterpret_cast<const char*>(buffer_.data()) + pos_;
      const size_t available = end_ - pos_;
      const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
      const size_t take = newline != nullptr ? static_cast<size_t>(newline - start) : available;
      if (spill_.size() + take > kMaxLineLength)
      {
        return Line::TooLong;
      }
      if (newline != nullptr && spill_.empty())
      {
        line = std::string_view(start, take); // the whole line is in the buffer
        pos_ += take + 1;
        return Line::Read;
      }
      spill_.append(start, take);
      pos_ += take;
      if (newline != nullptr)
      {
        ++pos_;
        line = spill_;
        return Line::Read;
      }
      if (!Fill())
      {
        return Line::End;
      }
    }
  }

  // n contiguous bytes at the current offset, or null when fewer remain. They last until the
  // next call; n must not exceed the buffer.
  const unsigned char* Peek(size_t n)
  {
    if (end_ - pos_ < n)
    {
      const size_t tail = end_ - pos_;
      std::memmove(buffer_.data(), buffer_.data() + pos_, tail);
      base_ += pos_;
      pos_ = 0;
      end_ = tail;
      while (end_ < n)
      {
        const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
        if (got == 0)
        {
          return nullptr;
        }
        end_ += got;
      }
    }
    return buffer_.data() + pos_;
  }

  void Advance(size_t n) { pos_ += n; }

  // Passes over n bytes; false when fewer remain.
  bool Skip(uint64_t n)
  {
    while (n > 0)
    {
      if (pos_ == end_ && !Fill())
      {
        return false;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }

  bool AtEnd() { return pos_ == end_ && !Fill(); }
  uint64_t Offset() const { return base_ + pos_; }
  int LineNumber() const { return lineNumber_; }
  bool Failed() const { return std::ferror(file_) != 0; }

private:
  bool Fill()
  {
    base_ += end_;
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    return end_ > 0;
  }

  FILE* file_;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0, end_ = 0;
  uint64_t base_ = 0; // file offset of buffer_[0]
  int lineNumber_ = 0;
  std::string spill_; // a line that crosses the end of the buffer
};

enum class Format
{
  Ascii,
  BinaryLittleEndian,
  BinaryBigEndian
};

class Checker
{
public:
  explicit Checker(FILE* file) : source_(file) {}

  // The whole check; exactEnd also demands that nothing follows the data.
  bool Run(bool exactEnd)
  {
    if (!ReadHeader() || !PlanReading())
    {
      return false;
    }
    if (!(format_ == Format::Ascii ? WalkAscii() : WalkBinary()))
    {
      return false;
    }
    if (exactEnd && !source_.AtEnd())
    {
      return Fail(AtByte() + "数据之后还有多余的内容");
    }
    return true;
  }

  bool IsBinary() const { return format_ != Format::Ascii; }
  const std::string& Problem() const { return problem_; }

private:
  bool Fail(std::string problem)
  {
    problem_ = source_.Failed() ? AtByte() + "读取文件时出错" : std::move(problem);
    return false;
  }

  std::string AtHeaderLine() const
  {
    return "文件头第" + std::to_string(source_.LineNumber()) + "行：";
  }
  std::string AtLine() const
  {
    return Place{true, static_cast<uint64_t>(source_.LineNumber())}.Text();
  }
  std::string AtByte() const { return Place{false, source_.Offset()}.Text(); }

  bool ReadHeader()
  {
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> words;
    if (source_.ReadLine(line) != Source::Line::Read || !SplitWords(line, words, scratch) ||
        words.empty() || words[0] != "ply")
    {
      return Fail("第1行不是“ply”，不是PLY文件");
    }
    bool sawFormat = false;
    for (;;)
    {
      const Source::Line read = source_.ReadLine(line);
      if (read == Source::Line::End)
      {
        return Fail("文件头没有以“end_header”结束");
      }
      if (read == Source::Line::TooLong || !SplitWords(line, words, scratch))
      {
        return Fail(AtHeaderLine() + "行长超过" + std::to_string(kMaxLineLength) + "字节");
      }
      if (words.empty())
      {
        // The reader would end the header here and take what follows for data.
        return Fail(AtHeaderLine() + "空行");
      }
      const std::string_view keyword = words[0];
      if (keyword == "end_header")
      {
        break;
      }
      if (keyword == "format")
      {
        if (words.size() != 3)
        {
          return Fail(AtHeaderLine() + "format 行应为“format 格式 版本”");
        }
        if (words[1] == "ascii")
        {
          format_ = Format::Ascii;
        }
        else if (words[1] == "binary_little_endian")
        {
          format_ = Format::BinaryLittleEndian;
        }
        else if (words[1] == "binary_big_endian")
        {
          format_ = Format::BinaryBigEndian;
        }
        else
        {
          return Fail(AtHeaderLine() + "未知的格式" + Quoted(words[1]));
        }
        sawFormat = true;
      }
      else if (keyword == "element")
      {
        if (!AddElement(words))
        {
          return false;
        }
      }
      else if (keyword == "property")
      {
        if (!AddProperty(words))
        {
          return false;
        }
      }
      // comment, obj_info and unknown keywords are passed over, as the reader does.
    }
    if (!sawFormat)
    {
      return Fail("文件头缺少 format 行");
    }
    if (elements_.empty())
    {
      return Fail("文件头没有声明任何元素");
    }
    return true;
  }

  bool AddElement(const std::vector<std::string_view>& words)
  {
    if (words.size() < 3)
    {
      return Fail(AtHeaderLine() + "element 行缺少名称或数量");
    }
    const std::optional<int64_t> count = HeaderCount(words[2]);
    if (!count)
    {
      return Fail(AtHeaderLine() + "元素" + Quoted(words[1]) + "的数量" + Quoted(words[2]) +
                  "不是0到" + std::to_string(kMaxCount) + "之间的整数");
    }
    Element element;
    element.name = std::string(words[1]);
    element.count = *count;
    element.headerLine = source_.LineNumber();
    elements_.push_back(std::move(element));
    return true;
  }

  bool AddProperty(const std::vector<std::string_view>& words)
  {
    if (elements_.empty())
    {
      return Fail(AtHeaderLine() + "property 行出现在第一个 element 行之前");
    }
    Property property;
    property.headerLine = source_.LineNumber();
    std::string_view typeName;
    if (words.size() >= 2 && words[1] == "list")
    {
      if (words.size() < 5)
      {
        return Fail(AtHeaderLine() + "列表属性应为“property list 长度类型 元素类型 名称”");
      }
      property.countType = FindType(words[2]);
      if (property.countType == nullptr)
      {
        return Fail(AtHeaderLine() + "未知的属性类型" + Quoted(words[2]));
      }
      typeName = words[3];
      property.name = std::string(words[4]);
    }
    else
    {
      if (words.size() < 3)
      {
        return Fail(AtHeaderLine() + "属性应为“property 类型 名称”");
      }
      typeName = words[1];
      property.name = std::string(words[2]);
    }
    property.type = FindType(typeName);
    if (property.type == nullptr)
    {
      return Fail(AtHeaderLine() + "未知的属性类型" + Quoted(typeName));
    }
    elements_.back().properties.push_back(std::move(property));
    return true;
  }

  static Property* FindProperty(Element* element, const char* name)
  {
    if (element == nullptr)
    {
      return nullptr;
    }
    for (Property& p : element->properties)
    {
      if (p.name == name)
      {
        return &p; // the reader uses the first of a name
      }
    }
    return nullptr;
  }

  bool Keep(const Element& element, Property* property, Use use)
  {
    property->use = use;
    const bool wantsList = use != Use::Scalar;
    if (property->IsList() == wantsList)
    {
      return true;
    }
    return Fail("文件头第" + std::to_string(property->headerLine) + "行：元素" +
                Quoted(element.name) + "的属性" + Quoted(property->name) +
                (wantsList ? "应为列表" : "应为单个数值，不能是列表"));
  }

  bool KeepAll(const Element& element, std::initializer_list<Property*> properties)
  {
    for (Property* p : properties)
    {
      if (!Keep(element, p, Use::Scalar))
      {
        return false;
      }
    }
    return true;
  }

  // Marks what VTK's reader stores, chosen as it chooses, and refuses what it would misread.
  bool PlanReading()
  {
    Element* vertex = nullptr;
    Element* face = nullptr;
    size_t lastRead = 0; // index of the last element the reader reads
    for (size_t i = 0; i < elements_.size(); ++i)
    {
      Element& e = elements_[i];
      if (e.name == "vertex" || e.name == "face")
      {
        Element*& slot = e.name == "vertex" ? vertex : face;
        if (slot != nullptr)
        {
          return Fail("文件头第" + std::to_string(e.headerLine) + "行：元素" + Quoted(e.name) +
                      "重复声明");
        }
        slot = &e;
        lastRead = i;
      }
    }
    // The reader frees a property table that it allocates only for the first property.
    for (const Element& e : elements_)
    {
      if (e.properties.empty())
      {
        return Fail("文件头第" + std::to_string(e.headerLine) + "行：元素" + Quoted(e.name) +
                    "没有任何属性");
      }
    }
    Property* x = FindProperty(vertex, "x");
    Property* y = FindProperty(vertex, "y");
    Property* z = FindProperty(vertex, "z");
    if (x == nullptr || y == nullptr || z == nullptr)
    {
      return Fail("没有带 x、y、z 属性的 vertex 元素");
    }
    // The reader reads elements in order but does not pass over the others: their data would
    // be taken for vertices or faces.
    for (size_t i = 0; i < lastRead; ++i)
    {
      const Element& e = elements_[i];
      if (&e != vertex && &e != face)
      {
        return Fail("文件头第" + std::to_string(e.headerLine) + "行：元素" + Quoted(e.name) +
                    "位于 vertex 或 face 之前，读取器无法越过它的数据");
      }
    }
    for (Element& e : elements_)
    {
      e.verticesBefore = 0;
    }
    if (face != nullptr && face - elements_.data() > vertex - elements_.data())
    {
      face->verticesBefore = vertex->count;
    }

    if (!KeepAll(*vertex, {x, y, z}))
    {
      return false;
    }
    bool vertexTextures = false;
    for (const auto& names : {std::pair{"u", "v"}, std::pair{"texture_u", "texture_v"}})
    {
      Property* u = FindProperty(vertex, names.first);
      Property* v = FindProperty(vertex, names.second);
      if (u != nullptr && v != nullptr)
      {
        if (!KeepAll(*vertex, {u, v}))
        {
          return false;
        }
        vertexTextures = true;
        break;
      }
    }
    Property* nx = FindProperty(vertex, "nx");
    Property* ny = FindProperty(vertex, "ny");
    Property* nz = FindProperty(vertex, "nz");
    if (nx != nullptr && ny != nullptr && nz != nullptr && !KeepAll(*vertex, {nx, ny, nz}))
    {
      return false;
    }
    for (const char* prefix : {"", "diffuse_"})
    {
      const std::string p = prefix;
      Property* red = FindProperty(vertex, (p + "red").c_str());
      Property* green = FindProperty(vertex, (p + "green").c_str());
      Property* blue = FindProperty(vertex, (p + "blue").c_str());
      if (red != nullptr && green != nullptr && blue != nullptr)
      {
        if (!KeepAll(*vertex, {red, green, blue}))
        {
          return false;
        }
        Property* alpha = FindProperty(vertex, "alpha");
        if (alpha != nullptr && !Keep(*vertex, alpha, Use::Scalar))
        {
          return false;
        }
        break;
      }
    }

    if (face != nullptr)
    {
      Property* corners = FindProperty(face, "vertex_indices");
      if (corners == nullptr && face->count > 0)
      {
        return Fail("文件头第" + std::to_string(face->headerLine) +
                    "行：face 元素缺少 vertex_indices 属性");
      }
      if (corners != nullptr && !Keep(*face, corners, Use::VertexIndices))
      {
        return false;
      }
      Property* intensity = FindProperty(face, "intensity");
      if (intensity != nullptr && !Keep(*face, intensity, Use::Scalar))
      {
        return false;
      }
      Property* red = FindProperty(face, "red");
      Property* green = FindProperty(face, "green");
      Property* blue = FindProperty(face, "blue");
      if (red != nullptr && green != nullptr && blue != nullptr)
      {
        if (!KeepAll(*face, {red, green, blue}))
        {
          return false;
        }
        Property* alpha = FindProperty(face, "alpha");
        if (alpha != nullptr && !Keep(*face, alpha, Use::Scalar))
        {
          return false;
        }
      }
      Property* texcoord = FindProperty(face, "texcoord");
      if (texcoord != nullptr && !vertexTextures && !Keep(*face, texcoord, Use::List))
      {
        return false;
      }
    }

    // Passing over an unused list in ASCII, the reader indexes a table with a value it never
    // set.
    if (format_ == Format::Ascii)
    {
      for (const Element* e : {vertex, face})
      {
        if (e == nullptr)
        {
          continue;
        }
        for (const Property& p : e->properties)
        {
          if (p.IsList() && p.use == Use::Skipped)
          {
            return Fail("文件头第" + std::to_string(p.headerLine) + "行：ASCII 格式下，元素" +
                        Quoted(e->name) + "中不被读取的列表属性" + Quoted(p.name) + "无法安全跳过");
          }
        }
      }
    }
    return true;
  }

  static bool IsListLength(const Property& p, std::optional<int64_t> length)
  {
    return length && *length >= 0 && (p.use == Use::Skipped || *length <= kMaxStoredListLength);
  }

  static bool IsVertexIndex(const Element& e, std::optional<int64_t> index)
  {
    return index && *index >= 0 && *index < e.verticesBefore;
  }

  // The problem with a length that IsListLength refused; false.
  bool ReportListLength(const Element& e, int64_t record, const Property& p,
                        std::optional<int64_t> length, Place place, std::string_view word)
  {
    if (!length || *length < 0)
    {
      return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(record) + "记录中，列表" +
                  Quoted(p.name) + "的长度" + (word.empty() ? "" : Quoted(word)) + "不是非负整数");
    }
    if (p.use != Use::Skipped && *length > kMaxStoredListLength)
    {
      return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(record) + "记录中，列表" +
                  Quoted(p.name) + "有" + std::to_string(*length) + "项，读取器最多支持" +
                  std::to_string(kMaxStoredListLength) + "项");
    }
    return true;
  }

  // The problem with an index that IsVertexIndex refused; false.
  bool ReportVertexIndex(const Element& e, int64_t record, std::optional<int64_t> index,
                         Place place, std::string_view word)
  {
    if (!index)
    {
      return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(record) +
                  "记录中，顶点索引" + Quoted(word) + "不是有效的整数");
    }
    if (*index < 0 || *index >= e.verticesBefore)
    {
      return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(record) +
                  "记录中，顶点索引" + std::to_string(*index) + "超出范围（此前读入的顶点数为" +
                  std::to_string(e.verticesBefore) + "）");
    }
    return true;
  }

  bool WalkAscii()
  {
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> words;
    for (const Element& e : elements_)
    {
      for (int64_t r = 0; r < e.count; ++r)
      {
        const Source::Line read = source_.ReadLine(line);
        if (read == Source::Line::End)
        {
          return Fail(AtLine() + "文件在元素" + Quoted(e.name) + "的" + Ordinal(r) +
                      "记录之前结束（声明了" + std::to_string(e.count) + "条）");
        }
        if (read == Source::Line::TooLong || !SplitWords(line, words, scratch))
        {
          return Fail(AtLine() + "行长超过" + std::to_string(kMaxLineLength) + "字节");
        }
        const Place place{true, static_cast<uint64_t>(source_.LineNumber())};
        size_t w = 0;
        for (const Property& p : e.properties)
        {
          if (w >= words.size())
          {
            return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(r) +
                        "记录缺少属性" + Quoted(p.name) + "的数值");
          }
          if (!p.IsList())
          {
            ++w;
            continue;
          }
          const std::string_view lengthWord = words[w++];
          const std::optional<int64_t> length = AsciiInteger(lengthWord, *p.countType);
          if (!IsListLength(p, length) && !ReportListLength(e, r, p, length, place, lengthWord))
          {
            return false;
          }
          if (static_cast<uint64_t>(*length) > words.size() - w)
          {
            return Fail(place.Text() + "元素" + Quoted(e.name) + "的" + Ordinal(r) +
                        "记录中，列表" + Quoted(p.name) + "声明了" + std::to_string(*length) +
                        "项，只给出" + std::to_string(words.size() - w) + "项");
          }
          if (p.use == Use::VertexIndices)
          {
            for (int64_t k = 0; k < *length; ++k)
            {
              const std::string_view word = words[w + static_cast<size_t>(k)];
              const std::optional<int64_t> index = AsciiInteger(word, *p.type);
              if (!IsVertexIndex(e, index) && !ReportVertexIndex(e, r, index, place, word))
              {
                return false;
              }
            }
          }
          w += static_cast<size_t>(*length);
        }
      }
    }
    return true;
  }

  bool Truncated(const Element& e, int64_t record)
  {
    return Fail(AtByte() + "文件在元素" + Quoted(e.name) + "的" + Ordinal(record) +
                "记录中结束（声明了" + std::to_string(e.count) + "条）");
  }

  bool WalkBinary()
  {
    const bool bigEndian = format_ == Format::BinaryBigEndian;
    for (const Element& e : elements_)
    {
      uint64_t recordSize = 0;
      bool hasList = false;
      for (const Property& p : e.properties)
      {
        hasList = hasList || p.IsList();
        recordSize += static_cast<uint64_t>(p.IsList() ? p.countType->size : p.type->size);
      }
      if (!hasList)
      {
        const uint64_t start = source_.Offset();
        // count < 2^31 and recordSize < 2^32 (a header line per property): no overflow.
        const uint64_t needed = static_cast<uint64_t>(e.count) * recordSize;
        if (!source_.Skip(needed))
        {
          return Fail("字节偏移" + std::to_string(start) + "处：元素" + Quoted(e.name) + "的" +
                      std::to_string(e.count) + "条记录需要" + std::to_string(needed) +
                      "字节，文件只剩" + std::to_string(source_.Offset() - start) + "字节");
        }
        continue;
      }
      for (int64_t r = 0; r < e.count; ++r)
      {
        for (const Property& p : e.properties)
        {
          if (!p.IsList())
          {
            if (!source_.Skip(static_cast<uint64_t>(p.type->size)))
            {
              return Truncated(e, r);
            }
            continue;
          }
          const Place place{false, source_.Offset()};
          const size_t countSize = static_cast<size_t>(p.countType->size);
          const unsigned char* count = source_.Peek(countSize);
          if (count == nullptr)
          {
            return Truncated(e, r);
          }
          const std::optional<int64_t> length = BinaryInteger(count, *p.countType, bigEndian);
          if (!IsListLength(p, length) && !ReportListLength(e, r, p, length, place, ""))
          {
            return false;
          }
          // length < 2^31 and entries of at most 8 bytes: no overflow.
          const uint64_t listBytes = static_cast<uint64_t>(*length) * p.type->size;
          if (p.use != Use::VertexIndices)
          {
            source_.Advance(countSize);
            if (!source_.Skip(listBytes))
            {
              return Truncated(e, r);
            }
            continue;
          }
          // A stored list has at most kMaxStoredListLength entries: it fits in the buffer.
          const unsigned char* list = source_.Peek(countSize + static_cast<size_t>(listBytes));
          if (list == nullptr)
          {
            return Truncated(e, r);
          }
          for (int64_t k = 0; k < *length; ++k)
          {
            const unsigned char* entry = list + countSize + k * p.type->size;
            const std::optional<int64_t> index = BinaryInteger(entry, *p.type, bigEndian);
            if (!IsVertexIndex(e, index) && !ReportVertexIndex(e, r, index, place, ""))
            {
              return false;
            }
          }
          source_.Advance(countSize + static_cast<size_t>(listBytes));
        }
      }
    }
    return true;
  }

  Source source_;
  Format format_ = Format::Ascii;
  std::vector<Element> elements_;
  std::string problem_;
};

} // namespace

PlyFileCheck CheckPlyFile(const std::string& path)
{
  PlyFileCheck result;
  FilePtr file(vtksys::SystemTools::Fopen(path, "rb"));
  if (!file)
  {
    result.status = PlyFileCheck::Status::CannotOpen;
    return result;
  }
  Checker checker(file.get());
  if (!checker.Run(false))
  {
    result.status = PlyFileCheck::Status::Malformed;
    result.problem = checker.Problem();
    return result;
  }
  result.status = PlyFileCheck::Status::Readable;
  return result;
}

bool IsCompleteBinaryPly(const std::string& path)
{
  FilePtr file(vtksys::SystemTools::Fopen(path, "rb"));
  if (!file)
  {
    return false;
  }
  Checker checker(file.get());
  return checker.Run(true) && checker.IsBinary();
}

} // namespace emw
