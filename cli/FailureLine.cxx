#include "FailureLine.h"

#include "Commands.h"

#include "EMwatermark.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"

#include <vtksys/SystemTools.hxx>

namespace emcli
{

std::string DescribeEmbedFailure(int code, const std::string& input, const std::string& output)
{
  const bool writing = code == EMWATERMARK_WRITE_FAILED;
  const std::string& path = writing ? output : input;
  std::string reason;
  if (writing && !output.empty() && vtksys::SystemTools::SameFile(input, output))
  {
    reason = "it is the input file";
  }
  else if (writing && emw::IsNonRegularFile(output))
  {
    reason = "it exists and is not a regular file, which is never replaced";
  }
  else if (writing && !output.empty())
  {
    reason = emw::WhyUnwritable(output);
  }
  else if (code == EMWATERMARK_TOO_FEW_POINTS)
  {
    reason = emw::WhyUnreadable(input);
  }
  return path + (reason.empty() ? "" : " (" + reason + ")") + ": " + DescribeResultCode(code) +
         " (code " + std::to_string(code) + ")";
}

} // namespace emcli
