#include "extraction/WatermarkExtraction.h"

#include "EMwatermark.h"
#include "extraction/MarkRecognition.h"
#include "extraction/MarkVotes.h"
#include "extraction/WatermarkDecision.h"
#include "io/FormatRoundTrip.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace emw
{

WatermarkReading ExtractWatermark(vtkPolyData* mesh, const std::vector<int>* valences)
{
  WatermarkReading reading;
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0 || mesh->GetPoints() == nullptr)
  {
    return reading;
  }
  if (!FindMarks(mesh, reading, valences))
  {
    return reading;
  }
  // The marks are taken in position order; the embedding's order is recovered from the votes.
  const MarksPlaceVotes marksPlaces = ReadMarksVotes(mesh, reading.marks);
  const std::vector<PlaceVotes> marksVotes = ChooseMarkPlaces(marksPlaces);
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

namespace
{

// Whether a point from firstNew on shares its position with another point: cleaning would
// merge them, and their cells with them.
bool HasCoincidentPoints(const float* xyz, vtkIdType count, vtkIdType firstNew)
{
  struct Position
  {
    float x, y, z;
    bool operator==(const Position& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct PositionHash
  {
    size_t operator()(const Position& p) const
    {
      // Equal floats have equal bits but for zeros of either sign, which this folds together.
      auto bits = [](float v)
      {
        uint32_t b = 0;
        v = v == 0.0f ? 0.0f : v;
        std::memcpy(&b, &v, sizeof b);
        return static_cast<size_t>(b);
      };
      return (bits(p.x) * 73856093u) ^ (bits(p.y) * 19349663u) ^ (bits(p.z) * 83492791u);
    }
  };
  auto at = [&](vtkIdType i) { return Position{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; };
  firstNew = std::clamp<vtkIdType>(firstNew, 0, count);
  std::unordered_set<Position, PositionHash> added;
  added.reserve(static_cast<size_t>(count - firstNew));
  for (vtkIdType i = firstNew; i < count; ++i)
  {
    if (!added.insert(at(i)).second)
    {
      return true;
    }
  }
  // The added points are few and close together: a point outside their box is none of them.
  std::array<float, 3> low{}, high{};
  for (size_t k = 0; k < 3; ++k)
  {
    low[k] = std::numeric_limits<float>::infinity();
    high[k] = -std::numeric_limits<float>::infinity();
    for (vtkIdType i = firstNew; i < count; ++i)
    {
      low[k] = std::min(low[k], xyz[3 * i + k]);
      high[k] = std::max(high[k], xyz[3 * i + k]);
    }
  }
  for (vtkIdType i = 0; i < firstNew; ++i)
  {
    const float* p = xyz + 3 * i;
    // Not a number is outside every box, and equal to no point.
    if (p[0] >= low[0] && p[0] <= high[0] && p[1] >= low[1] && p[1] <= high[1] && p[2] >= low[2] &&
        p[2] <= high[2] && added.count(at(i)) != 0)
    {
      return true;
    }
  }
  return false;
}

} // namespace

WatermarkReading ExtractWatermarkAsWritten(vtkPolyData* mesh, ModelFormat format,
                                           vtkIdType firstNewPoint,
                                           const std::vector<int>* valences)
{
  if (mesh == nullptr || mesh->GetPoints() == nullptr)
  {
    return WatermarkReading();
  }
  vtkPoints* points = mesh->GetPoints();
  vtkSmartPointer<vtkPoints> single = points;
  if (points->GetDataType() != VTK_FLOAT ||
      vtkFloatArray::SafeDownCast(points->GetData()) == nullptr)
  {
    single = vtkSmartPointer<vtkPoints>::New();
    single->SetDataTypeToFloat();
    single->SetNumberOfPoints(points->GetNumberOfPoints());
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
    {
      single->SetPoint(i, points->GetPoint(i));
    }
    firstNewPoint = 0; // rounding may have made any two points one
  }
  const bool dropsCells = !RoundTripOf(format).keepsVertsAndLines &&
                          (mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0);
  // The mesh was cleaned before the marks were made; the points they added can coincide with
  // others (a long fan's points, in single precision).
  const bool merges =
      HasCoincidentPoints(vtkFloatArray::SafeDownCast(single->GetData())->GetPointer(0),
                          single->GetNumberOfPoints(), firstNewPoint);
  if (single == points && !dropsCells && !merges)
  {
    return ExtractWatermark(mesh, valences);
  }
  return ExtractWatermark(ReadBackAsWritten(mesh, single, format, merges));
}

} // namespace emw
