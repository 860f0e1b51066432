#include "FailureLine.h"

#include "Commands.h"

#include "ConsoleCapture.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "io/ModelReading.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"

#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

namespace emcli
{
namespace
{

// The points a readable model keeps after cleaning, as the run counted them; 0 when none (an
// empty or refused file, which the run's own messages describe).
vtkIdType CleanedPoints(const std::string& input)
{
  const std::optional<emw::ModelFormat> format = emw::FormatFromPath(input);
  if (!format)
  {
    return 0;
  }
  const ConsoleCapture quiet; // the run has reported the file already
  return emw::ReadCleanModel(input, *format).mesh->GetNumberOfPoints();
}

} // namespace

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
    const vtkIdType points = reason.empty() ? CleanedPoints(input) : 0;
    if (points > 0)
    {
      return input + ": the model has " + std::to_string(points) +
             " points after cleaning, fewer than the " + std::to_string(emw::kMinimumPoints) +
             " a watermark needs (code " + std::to_string(code) + ")";
    }
  }
  return path + (reason.empty() ? "" : " (" + reason + ")") + ": " + DescribeResultCode(code) +
         " (code " + std::to_string(code) + ")";
}

} // namespace emcli
