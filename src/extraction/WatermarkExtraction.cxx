#include "extraction/WatermarkExtraction.h"

#include "EMwatermark.h"
#include "extraction/MarkRecognition.h"
#include "extraction/MarkVotes.h"
#include "extraction/WatermarkDecision.h"
#include "io/ModelReading.h"

#include <vtkPolyData.h>

#include <optional>
#include <vector>

namespace emw
{

WatermarkReading ExtractWatermark(vtkPolyData* mesh)
{
  WatermarkReading reading;
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0 || mesh->GetPoints() == nullptr)
  {
    return reading;
  }
  if (!FindMarks(mesh, reading))
  {
    return reading;
  }
  // The marks are taken in position order; the embedding's order is recovered from the votes.
  std::vector<std::vector<TriangleVote>> marksVotes;
  for (const MarkReading& mark : reading.marks)
  {
    marksVotes.push_back(ReadMarkVotes(mesh, mark.pointId));
  }
  const std::vector<std::vector<GroupVotes>> counts = AssignVotes(marksVotes);
  for (size_t m = 0; m < reading.marks.size(); ++m)
  {
    reading.marks[m].groups = counts[m];
  }
  DecideOnMarks(reading);
  return reading;
}

WatermarkReading ExtractWatermarkFromFile(const std::string& path)
{
  WatermarkReading reading;
  const std::optional<ModelFormat> format = FormatFromPath(path);
  if (!format)
  {
    reading.status = EMWATERMARK_BAD_INPUT_PATH;
    return reading;
  }
  CleanModel model = ReadCleanModel(path, *format);
  if (model.mesh->GetNumberOfPolys() == 0)
  {
    reading.status = EMWATERMARK_TOO_FEW_POINTS;
    return reading;
  }
  return ExtractWatermark(model.mesh);
}

} // namespace emw
