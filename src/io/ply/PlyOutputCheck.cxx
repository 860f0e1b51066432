/*
 * Reads a PLY file back through the header, plan and body checks, reducing their outcome to yes or
 * no.
 */
#include "io/ply/PlyOutputCheck.h"

#include "io/ply/PlyBodyCheck.h"
#include "io/ply/PlyHeaderParser.h"
#include "io/ply/PlyReadingPlan.h"
#include "io/ply/PlySource.h"

#include <vtksys/SystemTools.hxx>

namespace emw
{

bool IsCompleteBinaryPly(const std::string& path)
{
  FILE* file = vtksys::SystemTools::Fopen(path, "rb");
  if (file == nullptr)
  {
    return false;
  }
  PlySource source(file);
  const PlyHeader header = ReadPlyHeader(source);
  if (!header.problem.empty() || header.format == PlyFormat::Ascii)
  {
    return false;
  }
  const PlyReadingPlan plan = PlanPlyReading(header);
  // AtEnd comes last: only after a passed body check does the source stand behind the last record,
  // where leftover bytes fail the file.
  return plan.problem.empty() && CheckPlyBody(source, header, plan).empty() && source.AtEnd();
}

} // namespace emw
