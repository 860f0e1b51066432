/*
 * Judges whether a binary PLY is whole by arithmetic on sizes. The header is parsed into elements
 * with the byte sizes of their properties, then the data after it is measured against that
 * description. An element of fixed-size records needs one multiplication and a seek, while one
 * holding lists is walked, because each record's length depends on counts stored inside it. As
 * long as the file does not change meanwhile, consumed never exceeds available, which keeps the
 * unsigned subtractions from wrapping.
 */
#include "PlyValidation.h"

#include <vtksys/SystemTools.hxx>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace emw
{
namespace
{

struct FileCloser
{
  // unique_ptr calls its deleter for non-null pointers only, so a failed open never reaches
  // fclose.
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

int TypeSize(const std::string& type)
{
  if (type == "char" || type == "uchar" || type == "int8" || type == "uint8")
  {
    return 1;
  }
  if (type == "short" || type == "ushort" || type == "int16" || type == "uint16")
  {
    return 2;
  }
  if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" ||
      type == "float32")
  {
    return 4;
  }
  if (type == "double" || type == "float64")
  {
    return 8;
  }
  // Zero marks an unknown type name. The header parser rejects the file on it, since a record of
  // unknown size cannot be measured.
  return 0;
}

struct Property
{
  int size = 0;      // scalar size, or the size of one list entry
  int countSize = 0; // size of a list's count, 0 for a scalar
};

struct Element
{
  uint64_t count = 0;
  std::vector<Property> properties;
};

// Moves past bytes of the file. A face's short index list is read through the stream's
// buffer: a seek per face would cost a system call per face.
bool Skip(FILE* file, uint64_t bytes)
{
  unsigned char scratch[256];
  if (bytes <= sizeof scratch)
  {
    return std::fread(scratch, 1, static_cast<size_t>(bytes), file) == bytes;
  }
  // fseek can succeed past the end of the file, so the caller compares the length with the bytes
  // left before calling.
  return std::fseek(file, static_cast<long>(bytes), SEEK_CUR) == 0;
}

// Builds the value from the most significant byte down, whatever the host's byte order.
// Little-endian 03 00 00 00 is taken from index 3 to 0 and gives 3; big-endian 00 00 01 02 gives
// 258.
uint64_t ReadCount(const unsigned char* bytes, int size, bool bigEndian)
{
  uint64_t value = 0;
  for (int i = 0; i < size; ++i)
  {
    value = (value << 8) | bytes[bigEndian ? i : size - 1 - i];
  }
  // Counts are read as unsigned: a negative signed count is absurd either way.
  return value;
}

} // namespace

bool IsCompleteBinaryPly(const std::string& path)
{
  FilePtr file(vtksys::SystemTools::Fopen(path, "rb"));
  if (!file)
  {
    return false;
  }
  char line[4096];
  bool bigEndian = false, sawFormat = false;
  std::vector<Element> elements;
  if (std::fgets(line, sizeof line, file.get()) == nullptr || std::strcmp(line, "ply\n") != 0)
  {
    return false;
  }
  for (;;)
  {
    if (std::fgets(line, sizeof line, file.get()) == nullptr)
    {
      return false;
    }
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "end_header")
    {
      break;
    }
    if (keyword == "format")
    {
      std::string format;
      words >> format;
      // An ASCII file leaves sawFormat false and is rejected after the header.
      sawFormat = format == "binary_little_endian" || format == "binary_big_endian";
      bigEndian = format == "binary_big_endian";
    }
    else if (keyword == "element")
    {
      std::string name;
      Element element;
      if (!(words >> name >> element.count))
      {
        return false;
      }
      elements.push_back(element);
    }
    else if (keyword == "property")
    {
      if (elements.empty())
      {
        return false;
      }
      std::string type;
      words >> type;
      Property property;
      if (type == "list")
      {
        std::string countType, entryType;
        words >> countType >> entryType;
        property.countSize = TypeSize(countType);
        property.size = TypeSize(entryType);
        // A count of at most 4 bytes with entries of at most 8 keeps the later product below 2^35,
        // so it cannot overflow 64 bits.
        if (property.countSize == 0 || property.countSize > 4)
        {
          return false;
        }
      }
      else
      {
        property.size = TypeSize(type);
      }
      if (property.size == 0)
      {
        return false;
      }
      elements.back().properties.push_back(property);
    }
  }
  if (!sawFormat)
  {
    return false;
  }
  // fgets has consumed the end_header line with its newline, so this is the offset of the first
  // data byte.
  const long dataStart = std::ftell(file.get());
  const uint64_t fileSize = vtksys::SystemTools::FileLength(path);
  if (dataStart < 0 || fileSize < static_cast<uint64_t>(dataStart))
  {
    return false;
  }
  const uint64_t available = fileSize - static_cast<uint64_t>(dataStart);
  uint64_t consumed = 0;
  for (const Element& element : elements)
  {
    bool hasList = false;
    uint64_t fixed = 0;
    for (const Property& p : element.properties)
    {
      hasList = hasList || p.countSize != 0;
      fixed += static_cast<uint64_t>(p.countSize != 0 ? p.countSize : p.size);
    }
    if (!hasList)
    {
      // Dividing the remaining bytes avoids an overflow that count * fixed could have with a huge
      // count. With 100 bytes left and 12 per record, 8 records pass and 9 fail. An element
      // without properties has fixed 0 and takes no space.
      if (fixed != 0 && element.count > (available - consumed) / fixed)
      {
        return false;
      }
      consumed += element.count * fixed;
      if (std::fseek(file.get(), static_cast<long>(dataStart + consumed), SEEK_SET) != 0)
      {
        return false;
      }
      continue;
    }
    // Elements with lists are walked record by record.
    for (uint64_t r = 0; r < element.count; ++r)
    {
      for (const Property& p : element.properties)
      {
        unsigned char bytes[8];
        const int size = p.countSize != 0 ? p.countSize : p.size;
        if (std::fread(bytes, 1, static_cast<size_t>(size), file.get()) !=
            static_cast<size_t>(size))
        {
          return false;
        }
        consumed += static_cast<uint64_t>(size);
        if (p.countSize != 0)
        {
          const uint64_t entries = ReadCount(bytes, size, bigEndian);
          const uint64_t skip = entries * static_cast<uint64_t>(p.size);
          if (skip > available - consumed || !Skip(file.get(), skip))
          {
            return false;
          }
          consumed += skip;
        }
      }
    }
  }
  // Bytes left over after the last element fail the check too.
  return consumed == available;
}

} // namespace emw
