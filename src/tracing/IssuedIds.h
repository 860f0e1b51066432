// The list of IDs handed out, with the recipients' labels, as a trace reads it.
#ifndef EMWATERMARK_ISSUEDIDS_H
#define EMWATERMARK_ISSUEDIDS_H

#include "entry/IdList.h"
#include "tracing/Accusation.h"

#include <string>
#include <vector>

namespace emw
{

struct IssuedIdList
{
  std::vector<IssuedId> ids;       // in file order
  std::vector<IdLineError> errors; // as for an ID list; text is the ID field
};

// The ID list of a batch of copies, where each ID may be followed by a label: "ID label" or
// "ID,label" (CSV; a label in double quotes loses them). Blank and "#" lines are skipped as
// in an ID list, and so is a first line whose first field is a column name ("id",
// "watermark"). An ID line without a label is an ID list's line.
IssuedIdList ParseIssuedIds(const std::string& text);

} // namespace emw

#endif
