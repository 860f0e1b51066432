/*
 * Steps through the data behind a parsed PLY header, turning list lengths and vertex indices into
 * the int VTK's reader would make of them and stopping at the first that is missing or out of
 * range. The walk pairs header_.elements[i] with plan_.elements[i] and property j with
 * plan.uses[j], so the plan must come from the same header. ASCII and binary data have separate
 * walks that share the range tests, the message builders, problem_ and the tally of faces. A false
 * return means problem_ is already filled, and it is passed straight up to Walk.
 */
#include "io/ply/PlyBodyCheck.h"
#include "io/ply/PlyEmptyFaces.h"

#include "io/ply/PlyProblemText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace emw
{
namespace
{

// The reader keeps the lengths of the lists it stores (face corners, face texture
// coordinates) in one byte.
constexpr int64_t kMaxStoredListLength = 255;
constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max(); // the reader's int

// The int the reader makes of an ASCII word for a list length or a vertex index, for a word
// that is a plain number of the property's kind; nothing for any other word, where the
// reader would quietly take a prefix or 0, or overflow.
std::optional<int64_t> AsciiInteger(std::string_view word, const PlyScalarType& type)
{
  if (type.isFloat)
  {
    const std::string text(word); // strtod wants a terminated string
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The bounds are open because the cast truncates: 2147483647.9 still becomes 2147483647, while
    // 2147483648 is refused. Comparing end with the end of the text refuses trailing characters,
    // so "3x" gives nothing.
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
  // Ten digits keep value at or below 9999999999, far inside int64_t, so the loop cannot overflow
  // before the range tests. A lone sign is refused here too, and so is a number padded with zeros
  // to eleven digits.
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
    // 4294967295 passes and wraps to -1 in the cast below; the range tests of the walk then refuse
    // it, as a length or as an index.
    if (negative || value > std::numeric_limits<uint32_t>::max())
    {
      return std::nullopt;
    }
    // strtoul's unsigned value, then the reader's int.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  // The sign is applied before the range test because the two ends differ: -2147483648 is an int,
  // 2147483648 is not.
  value = negative ? -value : value;
  if (value < std::numeric_limits<int32_t>::min() || value > kMaxInt)
  {
    return std::nullopt;
  }
  return value;
}

// The int the reader makes of a binary value for a list length or a vertex index; nothing for
// NaN, which it would convert undefinedly.
std::optional<int64_t> BinaryInteger(const unsigned char* bytes, const PlyScalarType& type,
                                     bool bigEndian)
{
  // byte(0) is the most significant byte in either file order: for a little-endian int stored as
  // 05 00 00 00 it is bytes[3], and raw becomes 5. Widening to 64 bits first keeps the shifts
  // below from overflowing an int.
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
      // The bits go through a 32-bit integer first: copying four bytes straight out of raw would
      // take the wrong half on a big-endian host.
      const uint32_t bits = static_cast<uint32_t>(raw);
      float single = 0;
      std::memcpy(&single, &bits, sizeof single);
      value = single;
    }
    else
    {
      std::memcpy(&value, &raw, sizeof value);
    }
    // Must come before the clamp: NaN compares false with everything, so it would pass through min
    // and max unchanged and reach the cast. An infinity needs no such test, as the clamp turns it
    // into an end of the range.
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
    // The same byte 0xFF is -1 when signed, a refused length, and 255 when unsigned, the longest
    // list that may be stored.
    return type.isSigned ? int64_t{static_cast<int8_t>(raw)} : int64_t{static_cast<uint8_t>(raw)};
  case 2:
    return type.isSigned ? int64_t{static_cast<int16_t>(raw)} : int64_t{static_cast<uint16_t>(raw)};
  default:
    // Signed or not, the reader takes the four bytes as its int.
    return int64_t{static_cast<int32_t>(static_cast<uint32_t>(raw))};
  }
}

// One pass over one file's data. It keeps references, so source, header and plan must outlive it,
// and it serves for a single Walk: a second would start with the first one's face tally.
class BodyWalk
{
public:
  BodyWalk(PlySource& source, const PlyHeader& header, const PlyReadingPlan& plan)
      : source_(source), header_(header), plan_(plan)
  {
  }

  // An empty string stands for success, so a failing path has to go through Fail with some text.
  std::string Walk()
  {
    if (header_.format == PlyFormat::Ascii ? WalkAscii() : WalkBinary())
    {
      return {};
    }
    return std::move(problem_);
  }

private:
  // Returns false so that a check can record its message and leave in one statement.
  bool Fail(std::string problem)
  {
    problem_ = std::move(problem);
    return false;
  }

  std::string AtLine() const
  {
    return PlyPlace{true, static_cast<uint64_t>(source_.LineNumber())}.Text();
  }
  std::string AtByte() const { return PlyPlace{false, source_.Offset()}.Text(); }

  // The one-byte limit binds only lists the reader stores; a skipped list may have 1000 entries,
  // since they are merely passed over. This test and IsVertexIndex run for each value, while the
  // Report functions repeat the conditions to choose a message and are called only after a
  // refusal.
  static bool IsListLength(PlyPropertyUse use, std::optional<int64_t> length)
  {
    return length && *length >= 0 &&
           (use == PlyPropertyUse::Skipped || *length <= kMaxStoredListLength);
  }

  // The bound is exclusive: with 8 vertices read before, 7 passes and 8 fails; with none, no index
  // passes.
  static bool IsVertexIndex(int64_t verticesBefore, std::optional<int64_t> index)
  {
    return index && *index >= 0 && *index < verticesBefore;
  }

  // The problem with a length that IsListLength refused; false.
  bool ReportListLength(const PlyElement& e, int64_t record, const PlyProperty& p,
                        PlyPropertyUse use, std::optional<int64_t> length, PlyPlace place,
                        std::string_view word)
  {
    // Binary data has no word to quote, so its caller passes an empty one and the message leaves
    // the quotation out.
    if (!length || *length < 0)
    {
      return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                  "记录中，列表" + QuotedPlyWord(p.name) + "的长度" +
                  (word.empty() ? "" : QuotedPlyWord(word)) + "不是非负整数");
    }
    if (use != PlyPropertyUse::Skipped && *length > kMaxStoredListLength)
    {
      return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                  "记录中，列表" + QuotedPlyWord(p.name) + "有" + std::to_string(*length) +
                  "项，读取器最多支持" + std::to_string(kMaxStoredListLength) + "项");
    }
    // Not reached after a refusal as long as the conditions above match IsListLength. A condition
    // added there but not here would return true, and the walks would go on with the refused
    // length.
    return true;
  }

  // Counts a face of length corners (PlyEmptyFaces.h); false, with the problem, once those
  // without corners are too many.
  bool CountFace(const PlyElement& e, int64_t record, int64_t length, PlyPlace place)
  {
    // With no cornered faces so far, 1024 empty ones pass and the next fails; with 10 cornered
    // ones, 1034 pass.
    if (faces_.Add(length))
    {
      return true;
    }
    return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                "记录：没有顶点的面已有" + std::to_string(faces_.Empty()) + "个，多于有顶点的面（" +
                std::to_string(faces_.WithCorners()) + "个）");
  }

  // The problem with an index that IsVertexIndex refused; false.
  bool ReportVertexIndex(const PlyElement& e, int64_t verticesBefore, int64_t record,
                         std::optional<int64_t> index, PlyPlace place, std::string_view word)
  {
    if (!index)
    {
      return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                  "记录中，顶点索引" + QuotedPlyWord(word) + "不是有效的整数");
    }
    // The message shows the converted number, not the word, so that it tells what the reader would
    // have used.
    if (*index < 0 || *index >= verticesBefore)
    {
      return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                  "记录中，顶点索引" + std::to_string(*index) + "超出范围（此前读入的顶点数为" +
                  std::to_string(verticesBefore) + "）");
    }
    return true;
  }

  // Takes a line per record and moves w, the next unread word, across its properties: one word for
  // a single value, one plus the length for a list. Single values are counted but not parsed, and
  // words left after the last property are ignored.
  bool WalkAscii()
  {
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> words;
    for (size_t i = 0; i < header_.elements.size(); ++i)
    {
      const PlyElement& e = header_.elements[i];
      const PlyElementPlan& plan = plan_.elements[i];
      for (int64_t r = 0; r < e.count; ++r)
      {
        const PlySource::Line read = source_.ReadLine(line);
        if (read == PlySource::Line::End)
        {
          return Fail(AtLine() + "文件在元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(r) +
                      "记录之前结束（声明了" + std::to_string(e.count) + "条）");
        }
        if (read == PlySource::Line::TooLong || !SplitPlyWords(line, words, scratch))
        {
          return Fail(AtLine() + "行长超过" + std::to_string(kMaxPlyLineLength) + "字节");
        }
        const PlyPlace place{true, static_cast<uint64_t>(source_.LineNumber())};
        size_t w = 0;
        for (size_t j = 0; j < e.properties.size(); ++j)
        {
          const PlyProperty& p = e.properties[j];
          const PlyPropertyUse use = plan.uses[j];
          // Covers both kinds of property: it also makes words[w++] below valid when a list's
          // length is missing.
          if (w >= words.size())
          {
            return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(r) +
                        "记录缺少属性" + QuotedPlyWord(p.name) + "的数值");
          }
          if (!p.IsList())
          {
            ++w;
            continue;
          }
          const std::string_view lengthWord = words[w++];
          const std::optional<int64_t> length = AsciiInteger(lengthWord, *p.countType);
          if (!IsListLength(use, length) &&
              !ReportListLength(e, r, p, use, length, place, lengthWord))
          {
            return false;
          }
          // w is at most words.size() here, so the subtraction cannot wrap, and the test bounds
          // the reads of words[w + k] below. In the line "3 0 1" a length of 3 meets two remaining
          // words and is refused.
          if (static_cast<uint64_t>(*length) > words.size() - w)
          {
            return Fail(place.Text() + "元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(r) +
                        "记录中，列表" + QuotedPlyWord(p.name) + "声明了" +
                        std::to_string(*length) + "项，只给出" + std::to_string(words.size() - w) +
                        "项");
          }
          if (use == PlyPropertyUse::VertexIndices && !CountFace(e, r, *length, place))
          {
            return false;
          }
          if (use == PlyPropertyUse::VertexIndices)
          {
            for (int64_t k = 0; k < *length; ++k)
            {
              const std::string_view word = words[w + static_cast<size_t>(k)];
              const std::optional<int64_t> index = AsciiInteger(word, *p.type);
              if (!IsVertexIndex(plan.verticesBefore, index) &&
                  !ReportVertexIndex(e, plan.verticesBefore, r, index, place, word))
              {
                return false;
              }
            }
          }
          // Lists other than corner lists arrive here with their entries unread: for them it is
          // enough that the words exist.
          w += static_cast<size_t>(*length);
        }
      }
    }
    return true;
  }

  // Called right after a failed Skip or Peek, so the offset told is where that call left the
  // source.
  bool Truncated(const PlyElement& e, int64_t record)
  {
    return Fail(AtByte() + "文件在元素" + QuotedPlyWord(e.name) + "的" + PlyRecordOrdinal(record) +
                "记录中结束（声明了" + std::to_string(e.count) + "条）");
  }

  // Elements without lists have a fixed record size and are skipped in one go. The others are
  // walked value by value, since each list's length decides where the next value starts.
  bool WalkBinary()
  {
    const bool bigEndian = header_.format == PlyFormat::BinaryBigEndian;
    for (size_t i = 0; i < header_.elements.size(); ++i)
    {
      const PlyElement& e = header_.elements[i];
      const PlyElementPlan& plan = plan_.elements[i];
      uint64_t recordSize = 0;
      bool hasList = false;
      for (const PlyProperty& p : e.properties)
      {
        hasList = hasList || p.IsList();
        // For a list this adds only the length field, but the sum is used only when no list was
        // found, where it is exact: three floats and three uchars make 15 bytes.
        recordSize += static_cast<uint64_t>(p.IsList() ? p.countType->size : p.type->size);
      }
      if (!hasList)
      {
        // Kept from before the Skip so that a failure can tell how far the source got.
        const uint64_t start = source_.Offset();
        // count < 2^31 and recordSize < 2^32 (a header line per property): no overflow.
        const uint64_t needed = static_cast<uint64_t>(e.count) * recordSize;
        if (!source_.Skip(needed))
        {
          return Fail("字节偏移" + std::to_string(start) + "处：元素" + QuotedPlyWord(e.name) +
                      "的" + std::to_string(e.count) + "条记录需要" + std::to_string(needed) +
                      "字节，文件只剩" + std::to_string(source_.Offset() - start) + "字节");
        }
        continue;
      }
      for (int64_t r = 0; r < e.count; ++r)
      {
        for (size_t j = 0; j < e.properties.size(); ++j)
        {
          const PlyProperty& p = e.properties[j];
          const PlyPropertyUse use = plan.uses[j];
          if (!p.IsList())
          {
            if (!source_.Skip(static_cast<uint64_t>(p.type->size)))
            {
              return Truncated(e, r);
            }
            continue;
          }
          // Taken at the length field, before anything is consumed, so problems with the length,
          // the face or its indices all point to the start of the list.
          const PlyPlace place{false, source_.Offset()};
          const size_t countSize = static_cast<size_t>(p.countType->size);
          const unsigned char* count = source_.Peek(countSize);
          if (count == nullptr)
          {
            return Truncated(e, r);
          }
          const std::optional<int64_t> length = BinaryInteger(count, *p.countType, bigEndian);
          if (!IsListLength(use, length) && !ReportListLength(e, r, p, use, length, place, ""))
          {
            return false;
          }
          // length < 2^31 and entries of at most 8 bytes: no overflow.
          const uint64_t listBytes = static_cast<uint64_t>(*length) * p.type->size;
          // A list that is not stored has no length limit, so its entries go through Skip, not
          // through a Peek that must fit in the buffer.
          if (use != PlyPropertyUse::VertexIndices)
          {
            source_.Advance(countSize);
            if (!source_.Skip(listBytes))
            {
              return Truncated(e, r);
            }
            continue;
          }
          if (!CountFace(e, r, *length, place))
          {
            return false;
          }
          // A stored list has at most kMaxStoredListLength entries: it fits in the buffer.
          const unsigned char* list = source_.Peek(countSize + static_cast<size_t>(listBytes));
          if (list == nullptr)
          {
            return Truncated(e, r);
          }
          for (int64_t k = 0; k < *length; ++k)
          {
            // The length field has not been consumed, so list starts at it and each entry lies
            // countSize further on: with a uchar length and int entries, entry 2 is at byte 9.
            // BinaryInteger reads single bytes, so such odd addresses are no problem.
            const unsigned char* entry = list + countSize + k * p.type->size;
            const std::optional<int64_t> index = BinaryInteger(entry, *p.type, bigEndian);
            if (!IsVertexIndex(plan.verticesBefore, index) &&
                !ReportVertexIndex(e, plan.verticesBefore, r, index, place, ""))
            {
              return false;
            }
          }
          // Consumes the length and the entries together, once the peeked bytes are no longer
          // needed.
          source_.Advance(countSize + static_cast<size_t>(listBytes));
        }
      }
    }
    return true;
  }

  PlySource& source_;
  const PlyHeader& header_;
  const PlyReadingPlan& plan_;
  std::string problem_;
  // One tally for the whole walk: a later element with corner lists adds to it and does not start
  // anew.
  EmptyFaceCount faces_;
};

} // namespace

// Expects a header and a plan without problems, since the walk indexes the plan and follows the
// type pointers without testing them.
std::string CheckPlyBody(PlySource& source, const PlyHeader& header, const PlyReadingPlan& plan)
{
  return BodyWalk(source, header, plan).Walk();
}

} // namespace emw
