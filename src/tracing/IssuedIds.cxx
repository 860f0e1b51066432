/*
 * Makes one pass over the text, sorting its lines into accepted IDs with labels and rejected lines
 * with a reason. An ID is checked for length, then characters, then repetition, and only the first
 * failure is reported.
 */
#include "tracing/IssuedIds.h"

#include "WatermarkLayout.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace emw
{
namespace
{

std::string Trim(const std::string& text)
{
  // The carriage return is here so that CRLF line ends do not count as part of a field.
  const char* const blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

} // namespace

IssuedIdList ParseIssuedIds(const std::string& text)
{
  IssuedIdList list;
  std::unordered_map<std::string, int> firstLineOf;
  // A UTF-8 byte order mark would otherwise stick to the first field.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 0;
  bool firstEntry = true;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    // Counted before any skip, so that reported numbers match the file.
    ++line;
    const std::string entry = Trim(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty() || entry[0] == '#')
    {
      continue;
    }
    const size_t split = entry.find_first_of(", \t");
    const std::string id = Trim(entry.substr(0, split));
    std::string label = split == std::string::npos ? std::string() : entry.substr(split + 1);
    label = Trim(label);
    // Only after a blank separator: "ID,,x" keeps its second comma and gives the label ",x".
    if (!label.empty() && entry[split] != ',' && label[0] == ',')
    {
      label = Trim(label.substr(1)); // "ID , label"
    }
    // The size test stops a lone quote from matching as both ends.
    if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
    {
      label = label.substr(1, label.size() - 2);
    }
    const bool header = firstEntry && (Lower(id) == "id" || Lower(id) == "watermark");
    // Cleared by the first entry whatever it holds, so a later "id" line goes through the checks.
    firstEntry = false;
    if (header)
    {
      continue;
    }
    IdLineError error;
    error.line = line;
    error.text = id;
    if (id.size() != static_cast<size_t>(kWatermarkLength))
    {
      error.problem = IdLineProblem::WrongLength;
      list.errors.push_back(error);
      continue;
    }
    if (id.find_first_not_of("01") != std::string::npos)
    {
      error.problem = IdLineProblem::NotBinary;
      list.errors.push_back(error);
      continue;
    }
    // A repeat leaves the stored line unchanged, so a third occurrence also points to the first.
    const auto inserted = firstLineOf.emplace(id, line);
    if (!inserted.second)
    {
      error.problem = IdLineProblem::Duplicate;
      error.firstLine = inserted.first->second;
      list.errors.push_back(error);
      continue;
    }
    list.ids.push_back({id, label});
  }
  return list;
}

} // namespace emw
