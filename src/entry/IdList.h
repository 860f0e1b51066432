// Lists of recipient IDs, as a batch of copies reads them from a file.
#ifndef EMWATERMARK_IDLIST_H
#define EMWATERMARK_IDLIST_H

#include <string>
#include <vector>

namespace emw
{

// The text of an ID list: one ID per line, 32 characters "0"/"1". Blanks (spaces, tabs) and a
// carriage return around an ID are ignored; empty lines and lines whose first non-blank
// character is "#" are skipped.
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
  std::string text;  // the line without its surrounding blanks
  int firstLine = 0; // for Duplicate: the line that holds the ID first
};

struct IdList
{
  std::vector<std::string> ids; // the valid IDs in file order
  std::vector<IdLineError> errors;
};

IdList ParseIdList(const std::string& text);

} // namespace emw

#endif
