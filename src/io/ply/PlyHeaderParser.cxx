/*
 * Turns the lines from "ply" to "end_header" into a PlyHeader, accepting only types and counts the
 * reader can hold. The line loop dispatches on the first word: AddElement opens an element and
 * AddProperty attaches to the one opened last, so the order of lines gives the structure. The
 * source is left where the data begins, for the body check to go on from. A failure fills problem
 * and leaves no elements, so callers must test problem first.
 */
#include "io/ply/PlyHeaderParser.h"

#include "io/ply/PlyProblemText.h"

#include <limits>
#include <optional>
#include <string_view>

namespace emw
{
namespace
{

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// Every type name the reader knows.
const PlyScalarType kTypes[] = {
    {"char", 1, false, true, false},    {"short", 2, false, true, false},
    {"int", 4, false, true, false},     {"int8", 1, false, true, false},
    {"int16", 2, false, true, false},   {"int32", 4, false, true, false},
    {"uchar", 1, false, false, false},  {"ushort", 2, false, false, false},
    {"uint", 4, false, false, true},    {"uint8", 1, false, false, false},
    {"uint16", 2, false, false, false}, {"uint32", 4, false, false, true},
    {"float", 4, true, true, false},    {"float32", 4, true, true, false},
    {"double", 8, true, true, false},   {"float64", 8, true, true, false}};

// The pointer leads into the static table, so a property can keep it for good and nobody frees it.
// Names must match exactly, case included; an unknown one gives null.
const PlyScalarType* FindType(std::string_view name)
{
  for (const PlyScalarType& type : kTypes)
  {
    if (name == type.name)
    {
      return &type;
    }
  }
  return nullptr;
}

// A decimal count of the header: digits only, within the reader's int.
std::optional<int64_t> HeaderCount(std::string_view word)
{
  // Ten digits are enough for 2147483647 and keep value far inside int64_t, so the loop cannot
  // overflow. 2147483648 also has ten digits and is left to the last test; a sign fails as a
  // non-digit.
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

// Serves for one Parse, which moves header_ out.
class HeaderParser
{
public:
  explicit HeaderParser(PlySource& source) : source_(source) {}

  PlyHeader Parse()
  {
    // Elements read before the problem are dropped, so that no caller can work with half a header.
    if (!ReadLines())
    {
      header_.elements.clear();
    }
    return std::move(header_);
  }

private:
  bool Fail(std::string problem)
  {
    header_.problem = std::move(problem);
    return false;
  }

  std::string AtHeaderLine() const { return PlyHeaderLineText(source_.LineNumber()); }

  bool ReadLines()
  {
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> words;
    // The order of the tests matters: words is looked at only after a line was read and split, and
    // words[0] only when there is one. An empty file and a first line of "plyx" get the same
    // message.
    if (source_.ReadLine(line) != PlySource::Line::Read || !SplitPlyWords(line, words, scratch) ||
        words.empty() || words[0] != "ply")
    {
      return Fail("第1行不是“ply”，不是PLY文件");
    }
    // Needed because format starts out as Ascii, so its value alone cannot show that the line was
    // missing.
    bool sawFormat = false;
    for (;;)
    {
      const PlySource::Line read = source_.ReadLine(line);
      if (read == PlySource::Line::End)
      {
        return Fail("文件头没有以“end_header”结束");
      }
      if (read == PlySource::Line::TooLong || !SplitPlyWords(line, words, scratch))
      {
        return Fail(AtHeaderLine() + "行长超过" + std::to_string(kMaxPlyLineLength) + "字节");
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
      // May stand anywhere before end_header, and a repeated line overrides the earlier one.
      if (keyword == "format")
      {
        // The version must be present, but its value is not looked at.
        if (words.size() != 3)
        {
          return Fail(AtHeaderLine() + "format 行应为“format 格式 版本”");
        }
        if (words[1] == "ascii")
        {
          header_.format = PlyFormat::Ascii;
        }
        else if (words[1] == "binary_little_endian")
        {
          header_.format = PlyFormat::BinaryLittleEndian;
        }
        else if (words[1] == "binary_big_endian")
        {
          header_.format = PlyFormat::BinaryBigEndian;
        }
        else
        {
          return Fail(AtHeaderLine() + "未知的格式" + QuotedPlyWord(words[1]));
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
    // One element is enough, even one with a count of zero or without properties.
    if (header_.elements.empty())
    {
      return Fail("文件头没有声明任何元素");
    }
    return true;
  }

  bool AddElement(const std::vector<std::string_view>& words)
  {
    // Words after the count are ignored.
    if (words.size() < 3)
    {
      return Fail(AtHeaderLine() + "element 行缺少名称或数量");
    }
    const std::optional<int64_t> count = HeaderCount(words[2]);
    if (!count)
    {
      return Fail(AtHeaderLine() + "元素" + QuotedPlyWord(words[1]) + "的数量" +
                  QuotedPlyWord(words[2]) + "不是0到" + std::to_string(kMaxCount) + "之间的整数");
    }
    PlyElement element;
    // Copied, because the words are views that do not outlast the next line.
    element.name = std::string(words[1]);
    element.count = *count;
    element.headerLine = source_.LineNumber();
    header_.elements.push_back(std::move(element));
    return true;
  }

  bool AddProperty(const std::vector<std::string_view>& words)
  {
    // This test is also what makes elements.back() valid at the end.
    if (header_.elements.empty())
    {
      return Fail(AtHeaderLine() + "property 行出现在第一个 element 行之前");
    }
    PlyProperty property;
    property.headerLine = source_.LineNumber();
    std::string_view typeName;
    // The word "list" alone decides the form: "property list uchar int vertex_indices" gives
    // countType uchar, type int and the name from words[4]. Otherwise countType stays null, which
    // is what IsList tests.
    if (words.size() >= 2 && words[1] == "list")
    {
      if (words.size() < 5)
      {
        return Fail(AtHeaderLine() + "列表属性应为“property list 长度类型 元素类型 名称”");
      }
      // Any known type may give a length, floats included; the body check converts them as the
      // reader does.
      property.countType = FindType(words[2]);
      if (property.countType == nullptr)
      {
        return Fail(AtHeaderLine() + "未知的属性类型" + QuotedPlyWord(words[2]));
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
      return Fail(AtHeaderLine() + "未知的属性类型" + QuotedPlyWord(typeName));
    }
    header_.elements.back().properties.push_back(std::move(property));
    return true;
  }

  PlySource& source_;
  PlyHeader header_;
};

} // namespace

PlyHeader ReadPlyHeader(PlySource& source)
{
  return HeaderParser(source).Parse();
}

} // namespace emw
