/*
 * Reads the text of a recipient list within bounds and parses it into IDs, labels and errors.
 * ReadIdListText only collects bytes and enforces the limits; ParseIdList cuts the text into
 * lines, splits each into ID and label, and files it under the valid entries or the errors. A bad
 * line does not stop the parse, so one pass gathers the errors of the whole list. ids, labels and
 * lines grow together, so one index serves all three.
 */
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
  // An empty text passes too, so ParseIdList checks the length first.
  return text.find_first_not_of("01") == std::string::npos;
}

// "ID", "ID label" or "ID,label": the ID and the label (unquoted), both trimmed.
std::pair<std::string, std::string> SplitEntry(const std::string& entry)
{
  const size_t separator = entry.find_first_of(" \t,");
  if (separator == std::string::npos)
  {
    return {entry, std::string()};
  }
  std::string label = TrimBlanks(entry.substr(separator + 1));
  if (entry[separator] != ',' && !label.empty() && label[0] == ',')
  {
    label = TrimBlanks(label.substr(1)); // "ID , label"
  }
  if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
  {
    std::string unquoted;
    // The bounds leave out the outer quotes. A doubled quote is copied once and its twin skipped,
    // so "a""b" becomes a"b.
    for (size_t i = 1; i + 1 < label.size(); ++i)
    {
      unquoted += label[i];
      if (label[i] == '"' && label[i + 1] == '"')
      {
        ++i;
      }
    }
    label = unquoted;
  }
  return {entry.substr(0, separator), label};
}

bool IsHeading(const std::string& id)
{
  return id.size() == 2 && (id[0] == 'i' || id[0] == 'I') && (id[1] == 'd' || id[1] == 'D');
}

} // namespace

bool IsFileNameLabel(const std::string& label)
{
  if (label == "." || label == "..")
  {
    return false;
  }
  for (size_t i = 0; i < label.size(); ++i)
  {
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as below
    // 0x20 without this cast.
    const unsigned char c = static_cast<unsigned char>(label[i]);
    // C1 controls (U+0080 to U+009F, C2 80 to C2 9F) are terminal controls too: a copy's name
    // is shown in the progress lines.
    const bool c1 =
        c == 0xC2 && i + 1 < label.size() && static_cast<unsigned char>(label[i + 1]) < 0xA0;
    if (c < 0x20 || c == 0x7f || c1 || c == '/' || c == '\\')
    {
      return false;
    }
  }
  return true;
}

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
    const auto [id, label] = SplitEntry(entry);
    // Holds only until a line has been accepted or refused; a later "id" line is a WrongLength
    // error.
    if (list.ids.empty() && list.errors.empty() && IsHeading(id))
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
    if (!IsBinary(id))
    {
      error.problem = IdLineProblem::NotBinary;
      list.errors.push_back(error);
      continue;
    }
    // emplace leaves an existing entry alone, so a third copy of an ID still names the line of the
    // first.
    const auto inserted = firstLineOf.emplace(id, line);
    if (!inserted.second)
    {
      error.problem = IdLineProblem::Duplicate;
      error.firstLine = inserted.first->second;
      list.errors.push_back(error);
      continue;
    }
    list.ids.push_back(id);
    list.labels.push_back(label);
    list.lines.push_back(line);
  }
  return list;
}

IdListText ReadIdListText(std::istream& in, size_t lineLimit, size_t sizeLimit)
{
  IdListText read;
  std::vector<char> chunk(64 * 1024);
  size_t lineLength = 0;
  int line = 1;
  while (in)
  {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually comes up short and fails the stream, yet its bytes count and are
    // scanned before the loop ends.
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i)
    {
      if (chunk[i] == '\n')
      {
        ++line;
        lineLength = 0;
      }
      else if (++lineLength > lineLimit && lineLimit != 0)
      {
        // With a limit of 4096 the 4097th byte of a line stops the reading, and the text ends just
        // before that byte.
        read.text.append(chunk.data(), i);
        read.status = IdListReading::LineTooLong;
        read.line = line;
        return read;
      }
    }
    // A chunk that would pass the limit is dropped whole; exactly sizeLimit bytes are still
    // accepted.
    if (read.text.size() + got > sizeLimit)
    {
      read.status = IdListReading::TooLarge;
      return read;
    }
    read.text.append(chunk.data(), got);
  }
  // Reaching the end sets the fail and eof bits but not bad, so a normal end stays Read.
  if (in.bad())
  {
    read.status = IdListReading::Unreadable;
  }
  return read;
}

} // namespace emw
