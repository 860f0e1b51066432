#include "entry/IdList.h"

#include "WatermarkLayout.h"

#include <unordered_map>

namespace emw
{
namespace
{

std::string TrimBlanks(const std::string& text)
{
  const char* const blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool IsBinary(const std::string& text)
{
  return text.find_first_not_of("01") == std::string::npos;
}

} // namespace

IdList ParseIdList(const std::string& text)
{
  IdList list;
  std::unordered_map<std::string, int> firstLineOf;
  // A list saved by a Windows editor may start with a UTF-8 byte order mark.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    ++line;
    const std::string entry = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty() || entry[0] == '#')
    {
      continue;
    }
    IdLineError error;
    error.line = line;
    error.text = entry;
    if (entry.size() != static_cast<size_t>(kWatermarkLength))
    {
      error.problem = IdLineProblem::WrongLength;
      list.errors.push_back(error);
      continue;
    }
    if (!IsBinary(entry))
    {
      error.problem = IdLineProblem::NotBinary;
      list.errors.push_back(error);
      continue;
    }
    const auto inserted = firstLineOf.emplace(entry, line);
    if (!inserted.second)
    {
      error.problem = IdLineProblem::Duplicate;
      error.firstLine = inserted.first->second;
      list.errors.push_back(error);
      continue;
    }
    list.ids.push_back(entry);
  }
  return list;
}

} // namespace emw
