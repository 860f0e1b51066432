// Lists of recipient IDs, as a batch of copies reads them from a file.
#ifndef EMWATERMARK_IDLIST_H
#define EMWATERMARK_IDLIST_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace emw
{

// The text of an ID list: one ID per line, 32 characters "0"/"1", optionally followed by a
// label for the recipient, after blanks or a comma ("ID label", "ID,label"; a label in double
// quotes may hold commas, "" standing for one quote). Blanks (spaces, tabs) and a carriage
// return around an ID and a label are ignored; empty lines, lines whose first non-blank
// character is "#" and a CSV heading ("id" or "id,label", any case) before the first ID are
// skipped.
enum class IdLineProblem
{
  WrongLength, // not 32 characters
  NotBinary,   // 32 characters, but not all "0" or "1"
  Duplicate    // the same ID as an earlier line (firstLine)
};

struct IdLineError
{
  int line = 0; // 1-based
  IdLineProblem problem = IdLineProblem::WrongLength;
  std::string text;  // the ID as written
  int firstLine = 0; // for Duplicate: the line that holds the ID first
};

// Whether label can name a file inside a folder: no "/", "\\" or control character (C0, DEL,
// C1), and not "." or "..".
bool IsFileNameLabel(const std::string& label);

struct IdList
{
  std::vector<std::string> ids;    // the valid IDs in file order
  std::vector<std::string> labels; // their labels, empty where a line has none
  std::vector<int> lines;          // their lines, 1-based
  std::vector<IdLineError> errors;
};

IdList ParseIdList(const std::string& text);

// The bounds of an ID list file: one line (an ID and its label), and the whole file.
constexpr size_t kIdListLineLimit = 4096;
constexpr size_t kIdListSizeLimit = size_t(32) << 20;

enum class IdListReading
{
  Read,        // the whole text, within the bounds
  Unreadable,  // the stream failed
  LineTooLong, // a line longer than the line limit (line): reading stopped there
  TooLarge     // more than the size limit: reading stopped there
};

struct IdListText
{
  std::string text; // what was read (up to where reading stopped)
  IdListReading status = IdListReading::Read;
  int line = 0; // for LineTooLong: the line, 1-based
};

// Reads an ID list from in, never more than the bounds allow: it stops at the first line longer
// than lineLimit (0: no line limit, for a JSON manifest) and once more than sizeLimit bytes
// came, so that a device or FIFO without end, or a file of one huge line, is refused after
// little reading and little memory.
IdListText ReadIdListText(std::istream& in, size_t lineLimit = kIdListLineLimit,
                          size_t sizeLimit = kIdListSizeLimit);

} // namespace emw

#endif
