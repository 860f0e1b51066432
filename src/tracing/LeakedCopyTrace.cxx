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
// A symmetry this close (in edges) is exact: tried whatever the fit's residual.
constexpr double kExactSymmetryEdges = 0.05;
// Beyond this many symmetric variants, they are compared on every kScreeningStride-th layout
// triangle first and this many are read in full.
constexpr size_t kFullyReadVariants = 16;
constexpr size_t kScreeningStride = 4;
// Rounds of variants of the best variant so far.
constexpr int kFurtherRounds = 2;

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
  // (A wrong fit can match more triangles, so the sum of the margins would favour it.) A
  // shape that maps onto itself (a cylinder turned by a segment, a torus by a row) fits every
  // such way as well, and the search may have found any: each fit is also tried followed by
  // each of the original's symmetries that its residual cannot tell from none.
  const std::vector<Alignment> fits =
      AlignmentCandidates(suspect, layout.mesh, layout.medianEdge, kAlignmentCandidates);
  double fitResidual = kExactSymmetryEdges * layout.medianEdge;
  for (const Alignment& fit : fits)
  {
    fitResidual = std::max(fitResidual, fit.medianResidual);
  }
  const std::vector<NearSymmetry> symmetries =
      fits.empty() ? std::vector<NearSymmetry>{}
                   : NearSymmetries(layout.mesh, layout.medianEdge, fitResidual);
  const double exact = kExactSymmetryEdges * layout.medianEdge;
  std::vector<SimilarityTransform> variants;
  for (const Alignment& fit : fits)
  {
    variants.push_back(fit.transform);
  }
  size_t chosen = 0;
  double bestEvidence = 0.0;
  // Reads variants [from, end) and keeps the best; returns whether it improved on the choice.
  auto compare = [&](size_t from)
  {
    // Many variants (a cylinder's turns by a segment, each a row up or down) are first compared
    // on a share of the layout's triangles, and the best of them read in full.
    std::vector<size_t> fullReads;
    if (variants.size() - from > kFullyReadVariants && from >= fits.size())
    {
      std::vector<std::pair<double, size_t>> screened;
      for (size_t k = from; k < variants.size(); ++k)
      {
        screened.emplace_back(
            -MajorityEvidence(ReadTraceVotes(layout, suspect, variants[k], kScreeningStride)), k);
      }
      std::sort(screened.begin(), screened.end());
      for (size_t k = 0; k < kFullyReadVariants; ++k)
      {
        fullReads.push_back(screened[k].second);
      }
    }
    else
    {
      for (size_t k = from; k < variants.size(); ++k)
      {
        fullReads.push_back(k);
      }
    }
    bool improved = false;
    for (size_t k : fullReads)
    {
      TraceVotes votes = ReadTraceVotes(layout, suspect, variants[k]);
      const double evidence = MajorityEvidence(votes);
      if (k == 0 || evidence > bestEvidence)
      {
        chosen = k;
        result.votes = std::move(votes);
        bestEvidence = evidence;
        improved = true;
      }
    }
    return improved;
  };
  compare(0);
  if (!symmetries.empty())
  {
    size_t from = variants.size();
    std::vector<SimilarityTransform> more =
        SymmetricVariants(suspect, fits, symmetries, layout.medianEdge, exact, variants);
    variants.insert(variants.end(), more.begin(), more.end());
    // A fit of a part (a crop) can be off by a near symmetry that the whole shape shows only
    // faintly: the variants of the best variant so far are tried too, while they help.
    for (int round = 0; round <= kFurtherRounds && from < variants.size(); ++round)
    {
      if (!compare(from) || round == kFurtherRounds)
      {
        break;
      }
      Alignment best;
      best.transform = variants[chosen];
      best.medianResidual = fitResidual;
      from = variants.size();
      more = SymmetricVariants(suspect, {best}, symmetries, layout.medianEdge, exact, variants);
      variants.insert(variants.end(), more.begin(), more.end());
    }
  }
  if (!fits.empty())
  {
    result.alignment = chosen < fits.size() ? fits[chosen]
                                            : MeasureAlignment(suspect, layout.mesh,
                                                               variants[chosen], layout.medianEdge);
  }
  result.votes.alignmentsTried = static_cast<int>(variants.size());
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
