#include "extraction/WatermarkExtraction.h"

#include "EMwatermark.h"
#include "extraction/MarkRecognition.h"
#include "extraction/MarkVotes.h"
#include "extraction/WatermarkDecision.h"
#include "io/ModelReading.h"

#include <vtkPolyData.h>

#include <array>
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
  std::vector<std::vector<std::vector<TriangleVote>>> marksPlaces;
  for (const MarkReading& mark : reading.marks)
  {
    marksPlaces.push_back(ReadMarkVotes(mesh, mark.pointId));
  }
  const std::vector<std::vector<TriangleVote>> marksVotes = ChooseMarkPlaces(marksPlaces);
  // Which corner carries the bit is read from the votes too, since face inversion moves it.
  std::array<AssignedVotes, 3> underEachMap;
  std::array<WatermarkReading, 3> decided;
  for (int k = 0; k < 3; ++k)
  {
    underEachMap[static_cast<size_t>(k)] = AssignVotes(marksVotes, k);
    WatermarkReading& under = decided[static_cast<size_t>(k)];
    under = reading;
    under.firstCorner = k;
    for (size_t m = 0; m < under.marks.size(); ++m)
    {
      under.marks[m].groups = underEachMap[static_cast<size_t>(k)].counts[m];
    }
    DecideOnMarks(under);
    // A regular mesh's own corner order reads as all zeros under some map: then the order is
    // the mesh's, whatever another map reads.
    if (under.reason == ExtractionReason::NaturalOrder)
    {
      return under;
    }
  }
  const int firstCorner = ClearestCornerMap(underEachMap);
  if (firstCorner >= 0)
  {
    return decided[static_cast<size_t>(firstCorner)];
  }
  reading = decided[0];
  reading.firstCorner = -1;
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
