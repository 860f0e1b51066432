#include "tracing/LeakedCopyTrace.h"

#include "WatermarkLayout.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "platform/WorkerThreads.h"
#include "tracing/LayerAlignment.h"
#include "tracing/NearSymmetries.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

namespace emw
{
namespace
{

// Fits of a near-symmetric shape whose corner orders are compared.
constexpr size_t kAlignmentCandidates = 8;
// The scratch that the threads reading variants side by side may keep in all.
constexpr size_t kReadScratchBudget = size_t(128) << 20;
// A symmetry this close (in edges) is exact: tried whatever the fit's residual.
constexpr double kExactSymmetryEdges = 0.05;
// Beyond this many symmetric variants, they are compared on every kScreeningStride-th layout
// triangle first and this many are read in full.
constexpr size_t kFullyReadVariants = 16;
constexpr size_t kScreeningStride = 4;
// Rounds of variants of the best variant so far.
constexpr int kFurtherRounds = 2;
// More points with as many neighbours as a mark than this: not the hubs of a marked copy's
// marks.
constexpr size_t kMaxHubs = 12;
// The slides of the best variant along a direction the shape repeats in: this many steps of
// this many edges each way.
constexpr int kFineShifts = 4;
constexpr double kFineShiftEdges = 0.125;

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

// The number of distinct neighbours of every point.
std::vector<int> NeighbourCounts(vtkPolyData* mesh)
{
  std::vector<std::pair<vtkIdType, vtkIdType>> edges;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    for (vtkIdType k = 0; k < n; ++k)
    {
      const vtkIdType a = pts[k], b = pts[(k + 1) % n];
      if (a != b)
      {
        edges.emplace_back(a, b);
        edges.emplace_back(b, a);
      }
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<int> neighbours(static_cast<size_t>(mesh->GetNumberOfPoints()), 0);
  for (const auto& e : edges)
  {
    ++neighbours[static_cast<size_t>(e.first)];
  }
  return neighbours;
}

// The directions of the symmetries that only shift.
std::vector<std::array<double, 3>> ShiftDirections(const std::vector<NearSymmetry>& symmetries)
{
  std::vector<std::array<double, 3>> axes;
  for (const NearSymmetry& symmetry : symmetries)
  {
    const auto& r = symmetry.motion.rotation;
    const double length = vtkMath::Norm(symmetry.motion.translation.data());
    if (r[0][0] + r[1][1] + r[2][2] < 3.0 - 1e-6 || !(length > 0.0))
    {
      continue;
    }
    std::array<double, 3> u = symmetry.motion.translation;
    vtkMath::MultiplyScalar(u.data(), 1.0 / length);
    if (std::none_of(axes.begin(), axes.end(),
                     [&](const std::array<double, 3>& a)
                     { return std::abs(vtkMath::Dot(a.data(), u.data())) > 0.99; }))
    {
      axes.push_back(u);
    }
  }
  return axes;
}

// A copy cut across a direction its shape repeats along (a cylinder cut in half) fits the
// original anywhere along it, and nothing but the marks' fans tells where: variants that slide
// the copy along such a direction until one of its hubs (points with at least as many
// neighbours as a mark) lies on one of the original's marks.
std::vector<SimilarityTransform> MarkAnchoredVariants(vtkPolyData* suspect,
                                                      const OriginalLayout& layout,
                                                      const std::vector<Alignment>& fits,
                                                      const std::vector<NearSymmetry>& symmetries,
                                                      double floorResidual)
{
  std::vector<SimilarityTransform> variants;
  const std::vector<std::array<double, 3>> axes = ShiftDirections(symmetries);
  if (axes.empty() || layout.marks.empty())
  {
    return variants;
  }
  // The marks' neighbour count, as the original's points at the marks have it.
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(layout.mesh);
  locator->BuildLocator();
  const std::vector<int> originalNeighbours = NeighbourCounts(layout.mesh);
  int markNeighbours = -1;
  for (const auto& mark : layout.marks)
  {
    const int v = originalNeighbours[static_cast<size_t>(locator->FindClosestPoint(mark.data()))];
    markNeighbours = markNeighbours < 0 ? v : std::min(markNeighbours, v);
  }
  const std::vector<int> suspectNeighbours = NeighbourCounts(suspect);
  std::vector<std::array<double, 3>> hubs;
  for (size_t i = 0; i < suspectNeighbours.size(); ++i)
  {
    if (suspectNeighbours[i] >= markNeighbours)
    {
      std::array<double, 3> p;
      suspect->GetPoint(static_cast<vtkIdType>(i), p.data());
      hubs.push_back(p);
    }
  }
  if (hubs.size() > kMaxHubs)
  {
    return variants; // not a marked copy's few hubs
  }
  std::vector<SimilarityTransform> motions = {SimilarityTransform{}};
  for (const Alignment& fit : fits)
  {
    for (const NearSymmetry& symmetry : symmetries)
    {
      if (symmetry.residual <= std::max(fit.medianResidual, floorResidual))
      {
        motions.push_back(symmetry.motion);
      }
    }
    for (const SimilarityTransform& motion : motions)
    {
      const SimilarityTransform v = Compose(motion, fit.transform);
      for (const auto& hub : hubs)
      {
        const std::array<double, 3> x = v.Apply(hub.data());
        for (const auto& mark : layout.marks)
        {
          for (const auto& u : axes)
          {
            double d[3];
            vtkMath::Subtract(mark.data(), x.data(), d);
            const double along = vtkMath::Dot(d, u.data());
            double across[3] = {d[0] - along * u[0], d[1] - along * u[1], d[2] - along * u[2]};
            if (vtkMath::Norm(across) <= 0.5 * layout.medianEdge &&
                std::abs(along) > 0.5 * layout.medianEdge)
            {
              SimilarityTransform slid = v;
              for (int i = 0; i < 3; ++i)
              {
                slid.translation[i] += along * u[i];
              }
              // Where the hub lands tells two slid variants apart, with their rotation.
              const bool repeated = std::any_of(
                  variants.begin(), variants.end(),
                  [&](const SimilarityTransform& other)
                  {
                    for (int i = 0; i < 3; ++i)
                    {
                      for (int j = 0; j < 3; ++j)
                      {
                        if (std::abs(other.rotation[i][j] - slid.rotation[i][j]) >= 1e-3)
                        {
                          return false; // another rotation: the common case, told first
                        }
                      }
                    }
                    const std::array<double, 3> a = other.Apply(hub.data()),
                                                b = slid.Apply(hub.data());
                    return vtkMath::Distance2BetweenPoints(a.data(), b.data()) <
                           0.25 * layout.medianEdge * layout.medianEdge;
                  });
              if (!repeated)
              {
                variants.push_back(slid);
              }
            }
          }
        }
      }
    }
    motions.resize(1);
  }
  return variants;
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
  // Built once: every variant read brings the layout into the suspect's frame.
  const SuspectIndex index = IndexSuspect(suspect);
  // Variants are read side by side, on as many threads as keep the reads' scratch within
  // kReadScratchBudget: a large suspect is read on fewer.
  const int readThreads = static_cast<int>(std::clamp<size_t>(
      kReadScratchBudget / std::max<size_t>(ReadScratchBytes(index), 1), 1, WorkerThreads()));
  auto readEach = [&](size_t count, const std::function<void(size_t)>& read)
  {
    ParallelParts(
        static_cast<int>(count), [&](int k) { read(static_cast<size_t>(k)); }, readThreads);
  };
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
      std::vector<std::pair<double, size_t>> screened(variants.size() - from);
      readEach(screened.size(),
               [&](size_t i)
               {
                 screened[i] = {-MajorityEvidence(ReadTraceVotes(layout, index, variants[from + i],
                                                                 kScreeningStride)),
                                from + i};
               });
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
    // Read side by side, then compared in order.
    std::vector<TraceVotes> reads(fullReads.size());
    readEach(reads.size(),
             [&](size_t i) { reads[i] = ReadTraceVotes(layout, index, variants[fullReads[i]]); });
    bool improved = false;
    for (size_t i = 0; i < fullReads.size(); ++i)
    {
      const size_t k = fullReads[i];
      TraceVotes& votes = reads[i];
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
    // Anchored on the marks: few, and each new one counts.
    std::vector<Alignment> anchored;
    for (const SimilarityTransform& t :
         MarkAnchoredVariants(suspect, layout, fits, symmetries, exact))
    {
      anchored.emplace_back();
      anchored.back().transform = t;
    }
    more =
        SymmetricVariants(suspect, anchored, {NearSymmetry{}}, layout.medianEdge, exact, variants);
    variants.insert(variants.end(), more.begin(), more.end());
    std::vector<NearSymmetry> fineShifts;
    for (const auto& u : ShiftDirections(symmetries))
    {
      for (int k = -kFineShifts; k <= kFineShifts; ++k)
      {
        if (k != 0)
        {
          NearSymmetry shift;
          for (int i = 0; i < 3; ++i)
          {
            shift.motion.translation[i] = k * kFineShiftEdges * layout.medianEdge * u[i];
          }
          fineShifts.push_back(shift);
        }
      }
    }
    // A fit of a part (a crop) can be off by a near symmetry that the whole shape shows only
    // faintly: the variants of the best variant so far are tried too, while they help.
    compare(from);
    // The best so far is followed further while that improves on it.
    for (int round = 0; round < kFurtherRounds; ++round)
    {
      Alignment best;
      best.transform = variants[chosen];
      best.medianResidual = fitResidual;
      from = variants.size();
      more = SymmetricVariants(suspect, {best}, symmetries, layout.medianEdge, exact, variants);
      variants.insert(variants.end(), more.begin(), more.end());
      // Along a direction the shape repeats in, noise leaves the fit free to settle between
      // rows: the best variant is also tried slid by fractions of an edge along it.
      more = SymmetricVariants(suspect, {best}, fineShifts, layout.medianEdge, exact, variants,
                               kFineShiftEdges / 2.0);
      variants.insert(variants.end(), more.begin(), more.end());
      if (from == variants.size() || !compare(from))
      {
        break;
      }
    }
  }
  if (!fits.empty())
  {
    result.alignment = chosen < fits.size() ? fits[chosen]
                                            : MeasureAlignment(suspect, layout.mesh,
                                                               variants[chosen], layout.medianEdge);
  }
  for (const Alignment& fit : fits)
  {
    result.fits.push_back(fit.transform);
  }
  result.votes.alignmentsTried = static_cast<int>(variants.size());
  if (fits.empty())
  {
    result.votes = ReadTraceVotes(layout, nullptr, SimilarityTransform{});
  }
  result.accusation = Accuse(result.votes, issued, threshold);
  result.accused = CombineLayers(result.accusation, {}, issued.size(), threshold);
  return result;
}

namespace
{

TraceResult TraceFiles(const std::string& suspectPath, const std::string& originalPath,
                       const std::vector<IssuedId>& issued, double threshold,
                       const FingerprintKey* key, const ModelDigest* originalDigest)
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
  const OriginalLayout layout = ComputeOriginalLayout(original.mesh);
  result = TraceSuspectMesh(suspect.mesh, layout, issued, threshold);
  if (key == nullptr || result.status != TraceStatus::Traced)
  {
    return result;
  }
  std::vector<std::string> ids;
  for (const IssuedId& id : issued)
  {
    ids.push_back(id.id);
  }
  // The suspect moved into the original's frame by the fit the corner orders chose (no ID
  // looked at), and by each of the other good fits: copies of a symmetric shape whose corner
  // orders carry nothing fit several ways, and only the right one shows the pattern. Every
  // reading that may be made is paid for; they are made in order until one names somebody.
  // Each fit is first slid along the original's axes to where the suspect covers it best, and
  // about an axis the original turns onto itself the chosen fit is turned all the way round:
  // geometry alone chooses these, but where it cannot tell the turns apart each is read.
  std::vector<SimilarityTransform> fits = {result.alignment.transform};
  for (const SimilarityTransform& t : result.fits)
  {
    fits.push_back(t);
  }
  const FingerprintBasis basis =
      layout.marks.empty() ? FingerprintBasis() : BuildFingerprintBasis(layout.mesh, true);
  const LayerMotions found =
      LayerReadingMotions(suspect.mesh, layout.mesh, fits, layout.medianEdge, basis.radius);
  std::vector<SimilarityTransform> motions = found.slid;
  motions.insert(motions.end(), found.turned.begin(), found.turned.end());
  // A weighted union bound, its weights fixed before any reading: the fits share 0.8 of the
  // threshold and the turns 0.2, so a copy the fits read right pays little for the turns.
  const double fitShare = found.turned.empty() ? 1.0 : 0.8;
  const auto readsFor = [&](size_t m)
  {
    return m < found.slid.size() ? static_cast<double>(found.slid.size()) / fitShare
                                 : static_cast<double>(found.turned.size()) / (1.0 - fitShare);
  };
  result.geometricReads = static_cast<int>(motions.size());
  vtkNew<vtkPolyData> aligned;
  vtkNew<vtkPoints> moved;
  moved->SetNumberOfPoints(suspect.mesh->GetNumberOfPoints());
  aligned->SetPoints(moved);
  aligned->SetPolys(suspect.mesh->GetPolys());
  for (size_t m = 0; m < motions.size(); ++m)
  {
    for (vtkIdType p = 0; p < suspect.mesh->GetNumberOfPoints(); ++p)
    {
      double x[3];
      suspect.mesh->GetPoint(p, x);
      const std::array<double, 3> y = motions[m].Apply(x);
      moved->SetPoint(p, y.data());
    }
    moved->Modified();
    GeometricLayerReading reading = ReadGeometricLayer(basis, aligned, *key, *originalDigest, ids);
    std::vector<double> probability(issued.size(), 1.0);
    double smallest = 1.0;
    if (reading.read)
    {
      for (size_t i = 0; i < issued.size() && i < reading.ids.size(); ++i)
      {
        // Union bounds over the issued IDs and (weighted) the readings.
        probability[i] = std::min(1.0, static_cast<double>(issued.size()) * readsFor(m) *
                                           reading.ids[i].probability);
        smallest = std::min(smallest, probability[i]);
      }
    }
    if (m == 0 || smallest < *std::min_element(result.geometricProbability.begin(),
                                               result.geometricProbability.end()))
    {
      result.geometric = std::move(reading);
      result.geometricProbability = probability;
    }
    if (smallest <= threshold)
    {
      break;
    }
  }
  result.accused =
      CombineLayers(result.accusation, result.geometricProbability, issued.size(), threshold);
  return result;
}

} // namespace

TraceResult TraceSuspectFile(const std::string& suspectPath, const std::string& originalPath,
                             const std::vector<IssuedId>& issued, double threshold)
{
  return TraceFiles(suspectPath, originalPath, issued, threshold, nullptr, nullptr);
}

TraceResult TraceSuspectFileWithKey(const std::string& suspectPath, const std::string& originalPath,
                                    const std::vector<IssuedId>& issued, const FingerprintKey& key,
                                    const ModelDigest& originalDigest, double threshold)
{
  return TraceFiles(suspectPath, originalPath, issued, threshold, &key, &originalDigest);
}

} // namespace emw
