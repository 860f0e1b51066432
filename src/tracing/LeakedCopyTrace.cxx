#include "tracing/LeakedCopyTrace.h"

#include "entry/WatermarkRun.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"

#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace emw
{
namespace
{

// Fits of a near-symmetric shape whose corner orders are compared.
constexpr size_t kAlignmentCandidates = 8;

// How unlikely the groups' majorities are from fair coins: the sum of -log of their tails.
double MajorityEvidence(const TraceVotes& votes)
{
  double evidence = 0.0;
  for (const GroupTally& g : votes.groups)
  {
    evidence -=
        std::log(std::max(FairCoinTail(g.zeros + g.ones, std::max(g.zeros, g.ones)), 1e-300));
  }
  return evidence;
}

} // namespace

TraceResult TraceSuspectMesh(vtkPolyData* suspect, const OriginalLayout& layout,
                             const std::vector<IssuedId>& issued, double threshold)
{
  TraceResult result;
  result.layoutTriangles = static_cast<int>(layout.triangles.size());
  result.groupedTriangles = layout.groupedTriangles;
  result.markCount = static_cast<int>(layout.marks.size());
  if (issued.empty())
  {
    result.status = TraceStatus::NoIds;
    return result;
  }
  if (layout.marks.empty())
  {
    result.status = TraceStatus::OriginalUnmarked;
    return result;
  }
  if (suspect == nullptr || suspect->GetNumberOfPolys() == 0)
  {
    result.status = TraceStatus::SuspectUnread;
    return result;
  }
  // Of fits about as good as each other (a near symmetry), the corner orders pick the one
  // under which the groups' majorities are least likely from fair coins; no ID is looked at.
  // (A wrong fit can match more triangles, so the sum of the margins would favour it.)
  const std::vector<Alignment> fits =
      AlignmentCandidates(suspect, layout.mesh, layout.medianEdge, kAlignmentCandidates);
  bool first = true;
  double bestEvidence = 0.0;
  for (const Alignment& fit : fits)
  {
    TraceVotes votes = ReadTraceVotes(layout, suspect, fit.transform);
    const double evidence = MajorityEvidence(votes);
    if (first || evidence > bestEvidence)
    {
      result.alignment = fit;
      result.votes = std::move(votes);
      bestEvidence = evidence;
      first = false;
    }
  }
  result.votes.alignmentsTried = static_cast<int>(fits.size());
  if (fits.empty())
  {
    result.votes = ReadTraceVotes(layout, nullptr, SimilarityTransform{});
  }
  result.accusation = Accuse(result.votes, issued, threshold);
  return result;
}

TraceResult TraceSuspectFile(const std::string& suspectPath, const std::string& originalPath,
                             const std::vector<IssuedId>& issued, double threshold)
{
  TraceResult result;
  const auto suspectFormat = FormatFromPath(suspectPath);
  const auto originalFormat = FormatFromPath(originalPath);
  if (!suspectFormat)
  {
    result.status = TraceStatus::BadSuspectPath;
    return result;
  }
  if (!originalFormat)
  {
    result.status = TraceStatus::BadOriginalPath;
    return result;
  }
  if (issued.empty())
  {
    result.status = TraceStatus::NoIds;
    return result;
  }
  const CleanModel original = ReadCleanModel(originalPath, *originalFormat);
  if (original.mesh->GetNumberOfPolys() == 0)
  {
    result.status = TraceStatus::OriginalUnread;
    return result;
  }
  if (original.mesh->GetNumberOfPoints() < kMinimumPoints)
  {
    result.status = TraceStatus::OriginalUnmarked; // a run refuses it: no copy exists
    return result;
  }
  const CleanModel suspect = ReadCleanModel(suspectPath, *suspectFormat);
  if (suspect.mesh->GetNumberOfPolys() == 0)
  {
    result.status = TraceStatus::SuspectUnread;
    return result;
  }
  return TraceSuspectMesh(suspect.mesh, ComputeOriginalLayout(original.mesh), issued, threshold);
}

} // namespace emw
