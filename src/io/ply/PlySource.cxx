/*
 * Splits one header or data line into words, viewing the line itself unless a NUL or a rename
 * forces a changed copy.
 */
#include "io/ply/PlySource.h"

namespace emw
{

bool SplitPlyWords(std::string_view line, std::vector<std::string_view>& words,
                   std::string& scratch)
{
  words.clear();
  const size_t renamed = line.find("vertex_index");
  if (renamed != std::string_view::npos || line.find('\0') != std::string_view::npos)
  {
    // Cutting at the NUL first means a name after it is not renamed.
    scratch.assign(line.substr(0, line.find('\0')));
    const size_t at = scratch.find("vertex_index");
    if (at != std::string::npos)
    {
      scratch.resize(at);
      scratch += "vertex_indices";
      // The rename adds two characters, so a name ending at 4093 gives 4095 and fails.
      if (scratch.size() > kMaxPlyLineLength)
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
    // False only after trailing separators, so no word is empty.
    if (i > start)
    {
      words.push_back(line.substr(start, i - start));
    }
  }
  return true;
}

} // namespace emw
