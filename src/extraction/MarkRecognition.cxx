/*
 * Picks out the vertices tied at the highest valence, records each with its position and fan, then
 * tests them in turn for their number, their valence margin and their fans. The first test that
 * fails sets the reason, and the marks already gathered stay in the reading even then.
 */
#include "extraction/MarkRecognition.h"

#include "WatermarkLayout.h"
#include "marks/Fan.h"
#include "marks/TopValenceVertices.h"
#include "marks/Valences.h"

#include <vtkPolyData.h>

#include <algorithm>
#include <vector>

namespace emw
{

// Marks are appended, so the reading must arrive with none.
bool FindMarks(vtkPolyData* mesh, WatermarkReading& reading, const std::vector<int>* known)
{
  const std::vector<int> computed = known == nullptr ? ComputeValences(mesh) : std::vector<int>();
  const std::vector<int>& valences = known == nullptr ? computed : *known;
  // Asks for one vertex more than an embedding makes, so that a surplus shows in the size check
  // below.
  const std::vector<VertexValence> top = mesh->GetNumberOfPoints() > 0
                                             ? TopValenceVerticesOf(valences, kReferenceCount + 1)
                                             : std::vector<VertexValence>();
  reading.topVertexCount = static_cast<int>(top.size());
  if (top.empty())
  {
    reading.reason = ExtractionReason::NoTopVertex;
    return false;
  }
  const int topValence = top.front().valence;
  // Stays 0 when all vertices share the top valence; valences 9, 9, 6 give 6.
  reading.runnerUpValence = 0;
  for (int v : valences)
  {
    if (v < topValence)
    {
      reading.runnerUpValence = std::max(reading.runnerUpValence, v);
    }
  }
  bool allFans = true;
  std::vector<vtkIdType> topIds;
  for (const VertexValence& vertex : top)
  {
    topIds.push_back(vertex.pointId);
  }
  // cells[t] belongs to top[t] because topIds keeps the order of top.
  const std::vector<std::vector<std::vector<vtkIdType>>> cells = CellsUsingPoints(mesh, topIds);
  for (size_t t = 0; t < top.size(); ++t)
  {
    const VertexValence& vertex = top[t];
    MarkReading mark;
    mark.pointId = vertex.pointId;
    mark.valence = vertex.valence;
    mesh->GetPoint(vertex.pointId, mark.position.data());
    mark.fan = FanPoints(mesh, cells[t], vertex.pointId, valences);
    mark.fanPoints = static_cast<int>(mark.fan.size());
    allFans = allFans && mark.fanPoints > 0;
    reading.marks.push_back(mark);
  }
  // Marks are kept in position order, never in point-id order: a renumbered copy reads the same.
  std::sort(reading.marks.begin(), reading.marks.end(),
            [](const MarkReading& x, const MarkReading& y) { return x.position < y.position; });
  if (top.size() > static_cast<size_t>(kReferenceCount))
  {
    reading.reason = ExtractionReason::TooManyTopVertices;
    return false;
  }
  // With a margin of 2, valence 8 over a runner-up of 6 passes and 7 over 6 fails.
  if (static_cast<long>(topValence) < static_cast<long>(reading.runnerUpValence) + kValenceMargin)
  {
    reading.reason = ExtractionReason::ValenceTooClose;
    return false;
  }
  if (!allFans)
  {
    reading.reason = ExtractionReason::NoFan;
    return false;
  }
  return true;
}

} // namespace emw
