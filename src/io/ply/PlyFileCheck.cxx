#include "io/ply/PlyFileCheck.h"

#include "io/ply/PlyBodyCheck.h"
#include "io/ply/PlyHeaderParser.h"
#include "io/ply/PlyProblemText.h"
#include "io/ply/PlyReadingPlan.h"
#include "io/ply/PlySource.h"

#include <vtksys/SystemTools.hxx>

namespace emw
{
namespace
{

// The first problem of the header, the plan and the data, in that order; empty when none.
std::string FirstProblem(PlySource& source)
{
  const PlyHeader header = ReadPlyHeader(source);
  if (!header.problem.empty())
  {
    return header.problem;
  }
  const PlyReadingPlan plan = PlanPlyReading(header);
  if (!plan.problem.empty())
  {
    return plan.problem;
  }
  return CheckPlyBody(source, header, plan);
}

} // namespace

PlyFileCheck CheckPlyFile(const std::string& path, std::string* bytesRead)
{
  PlyFileCheck result;
  FILE* file = vtksys::SystemTools::Fopen(path, "rb");
  if (file == nullptr)
  {
    result.status = PlyFileCheck::Status::CannotOpen;
    return result;
  }
  PlySource source(file, bytesRead);
  std::string problem = FirstProblem(source);
  if (!problem.empty())
  {
    // Whatever the file seemed to lack, a failed read is the cause.
    result.status = PlyFileCheck::Status::Malformed;
    result.problem =
        source.Failed() ? PlyPlace{false, source.Offset()}.Text() + "读取文件时出错" : problem;
    return result;
  }
  result.status = PlyFileCheck::Status::Readable;
  return result;
}

} // namespace emw
