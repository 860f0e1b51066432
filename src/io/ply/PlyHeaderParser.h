// A PLY header as VTK's PLY reader understands it: the format, and the elements with their
// counts and properties, in the order the file declares them.
#ifndef EMWATERMARK_PLYHEADERPARSER_H
#define EMWATERMARK_PLYHEADERPARSER_H

#include "io/ply/PlySource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emw
{

struct PlyScalarType
{
  const char* name;
  int size;
  bool isFloat;
  bool isSigned;
  bool asciiUnsigned; // read from ASCII with strtoul; the other integers with atoi
};

struct PlyProperty
{
  std::string name;
  const PlyScalarType* type = nullptr;      // of the value, or of a list's entries
  const PlyScalarType* countType = nullptr; // of a list's length; null for a single value
  int headerLine = 0;
  bool IsList() const { return countType != nullptr; }
};

struct PlyElement
{
  std::string name;
  int64_t count = 0;
  std::vector<PlyProperty> properties;
  int headerLine = 0;
};

enum class PlyFormat
{
  Ascii,
  BinaryLittleEndian,
  BinaryBigEndian
};

struct PlyHeader
{
  PlyFormat format = PlyFormat::Ascii;
  std::vector<PlyElement> elements;
  std::string problem; // empty when the header is sound; else what is wrong and on which line
};

// Reads the header from the start of source up to and including its "end_header" line, which
// leaves source at the first byte of the data. Stops at the first problem.
PlyHeader ReadPlyHeader(PlySource& source);

} // namespace emw

#endif
