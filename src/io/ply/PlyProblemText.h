// The pieces a PLY problem is told with: a word of the file, a record, a place in the file.
#ifndef EMWATERMARK_PLYPROBLEMTEXT_H
#define EMWATERMARK_PLYPROBLEMTEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace emw
{

// A name or word of the file in a message: printable ASCII only, and not too long, since the
// file may hold anything there.
std::string QuotedPlyWord(std::string_view text);

// The record at a zero-based index, counted from one.
std::string PlyRecordOrdinal(int64_t index);

// Where a problem lies: a line of an ASCII file or a byte offset of a binary one. Texts are
// made only for a problem, never per record.
struct PlyPlace
{
  bool isLine;
  uint64_t at;
  std::string Text() const;
};

// A line of the header.
std::string PlyHeaderLineText(int64_t line);

} // namespace emw

#endif
