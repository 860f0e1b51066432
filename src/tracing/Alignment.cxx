#include "tracing/Alignment.h"

#include "platform/WorkerThreads.h"
#include "tracing/PointFitting.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace emw
{
namespace
{

using namespace fitting;

// Enough points to pin a similarity transform down, few enough for many starts.
constexpr size_t kScreenSample = 100;
constexpr int kScreenIterations = 3;
constexpr size_t kScreenKept = 24; // starts followed further after the screening
constexpr size_t kMiddleSample = 200;
constexpr int kMiddleIterations = 6;
constexpr size_t kMiddleKept = 12;
constexpr size_t kCoarseSample = 800;
constexpr int kCoarseIterations = 30;
constexpr size_t kFineSample = 2000;
constexpr int kFineIterations = 60;
constexpr int kSpinSteps = 12;
constexpr double kSpinNudges[] = {-20.0, -10.0, 10.0, 20.0};
// Axes are paired only when their shares of the spread are within this ratio (shares below
// kFlatShare counting as kFlatShare).
constexpr double kSpreadRatio = 4.0;
constexpr double kFlatShare = 0.01;
// A regular mesh can lock the fit one row of points off: the result is tried again shifted by
// an edge each way.
constexpr int kLatticeRetries = 3;
constexpr int kShiftIterations = 15;
// A shifted fit replaces the fit only when it is clearly better: a shape that repeats along a
// direction (a cylinder's rings) fits about as well one row off.
constexpr double kShiftGain = 0.7;
constexpr size_t kLatticeCandidates = 2; // the best fits, which are tried shifted
// Fits whose residual is within this factor of the best one's, plus this many of the suspect's
// edge lengths, are as good.
constexpr double kNearTie = 1.5;
constexpr double kNearTieEdges = 0.01;
// Starts closer than this (the angle between their rotations) are one start.
constexpr double kDistinctStartDegrees = 20.0;
// A crop moves the centroid: starts with the suspect's centroid this far along the original's
// two main axes, in units of the axis's extent.
constexpr double kCropShift = 0.25;
constexpr int kCropDirections = 8;
// Rotations taking the suspect's principal axes onto the original's: every pairing of the
// axes, with every choice of signs that keeps the rotation proper.
std::vector<Mat> AxisPairings(const Moments& suspect, const Moments& original)
{
  static const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                         {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const Mat& suspectAxes = suspect.axes;
  const Mat& originalAxes = original.axes;
  // Shares of the spread along each axis; an axis with almost none is the flat one.
  auto share = [](const Moments& m, int axis)
  { return std::max(m.spreads[axis] / std::max(m.spread, 1e-300), kFlatShare); };
  std::vector<Mat> rotations;
  for (const auto& perm : permutations)
  {
    bool plausible = true;
    for (int j = 0; j < 3; ++j)
    {
      const double ratio = share(suspect, perm[j]) / share(original, j);
      plausible = plausible && ratio < kSpreadRatio && ratio > 1.0 / kSpreadRatio;
    }
    if (!plausible)
    {
      continue; // a crop or decimation does not turn a thin axis into a wide one
    }
    for (int signs = 0; signs < 8; ++signs)
    {
      // R = O * P * S^T, with P sending suspect axis perm[j] to original axis j, signed.
      Mat r{};
      for (int i = 0; i < 3; ++i)
      {
        for (int k = 0; k < 3; ++k)
        {
          double sum = 0.0;
          for (int j = 0; j < 3; ++j)
          {
            const double sign = (signs >> j) & 1 ? -1.0 : 1.0;
            sum += originalAxes[i][j] * sign * suspectAxes[k][perm[j]];
          }
          r[i][k] = sum;
        }
      }
      if (Determinant(r) > 0.0)
      {
        rotations.push_back(r);
      }
    }
  }
  return rotations;
}

// The fit's figures over every suspect point: inliers within one original edge, and the median
// distance to the original.
Alignment Measure(const std::vector<Vec>& suspectPoints, const OriginalPoints& original,
                  const SimilarityTransform& transform)
{
  Alignment alignment;
  alignment.aligned = true;
  alignment.transform = transform;
  alignment.inlierDistance = original.edgeLength;
  // Every point's distance on the worker threads, each query hinted with the answer to the one
  // before (neighbouring points follow each other); then summed in order.
  std::vector<double> squared(suspectPoints.size());
  ParallelFor(static_cast<int64_t>(suspectPoints.size()), 1 << 12,
              [&](int64_t begin, int64_t end)
              {
                vtkIdType hint = -1;
                for (int64_t k = begin; k < end; ++k)
                {
                  const Vec x = Transform(transform, suspectPoints[static_cast<size_t>(k)]);
                  hint = FindClosestPoint(*original.tree, x.data(), hint);
                  squared[static_cast<size_t>(k)] = vtkMath::Distance2BetweenPoints(
                      x.data(), original.tree->points[static_cast<size_t>(hint)].data());
                }
              });
  double sum = 0.0;
  size_t inliers = 0;
  std::vector<double> distances;
  distances.reserve(suspectPoints.size());
  for (const double d2 : squared)
  {
    distances.push_back(std::sqrt(d2));
    if (d2 <= original.edgeLength * original.edgeLength)
    {
      sum += d2;
      ++inliers;
    }
  }
  if (!distances.empty())
  {
    auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), middle, distances.end());
    alignment.medianResidual = *middle;
  }
  alignment.inlierShare = suspectPoints.empty() ? 0.0
                                                : static_cast<double>(inliers) /
                                                      static_cast<double>(suspectPoints.size());
  alignment.rmsResidual = inliers > 0 ? std::sqrt(sum / static_cast<double>(inliers)) : 0.0;
  return alignment;
}

// Where a fit starts: a transform, or where an earlier fit ended.
const SimilarityTransform& StartOf(const SimilarityTransform& t)
{
  return t;
}
const SimilarityTransform& StartOf(const IcpResult& r)
{
  return r.transform;
}

// Residuals in the suspect's own units: a fit that shrinks the suspect onto a patch of the
// original gains nothing.
double Score(const IcpResult& r)
{
  return r.medianResidual / r.transform.scale;
}

void SortByScore(std::vector<IcpResult>& fits)
{
  std::sort(fits.begin(), fits.end(),
            [](const IcpResult& a, const IcpResult& b) { return Score(a) < Score(b); });
}

// What every fit of one alignment shares: the original's points and the scales it may reach.
struct Fitter
{
  const OriginalPoints& target;
  double lowest, highest;

  IcpResult Fit(const std::vector<Vec>& sample, const SimilarityTransform& start,
                int iterations) const
  {
    return RunIcp(sample, target, start, lowest, highest, iterations);
  }

  // Each start's fit on the worker threads, kept in the starts' order.
  template <typename Start>
  std::vector<IcpResult> FitEach(const std::vector<Start>& from, const std::vector<Vec>& sample,
                                 int iterations) const
  {
    std::vector<IcpResult> fits(from.size());
    ParallelFor(static_cast<int64_t>(from.size()), 1,
                [&](int64_t begin, int64_t end)
                {
                  for (int64_t k = begin; k < end; ++k)
                  {
                    fits[static_cast<size_t>(k)] =
                        Fit(sample, StartOf(from[static_cast<size_t>(k)]), iterations);
                  }
                });
    return fits;
  }
};

// The axes about which the starts are spun: those whose plane has no reliable axes, in either
// point set.
std::vector<Vec> SpinAxes(const Moments& s, const Moments& o)
{
  std::vector<Vec> spinAxes;
  for (int k = 0; k < 3; ++k)
  {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    auto close = [&](const Vec& w)
    { return std::max(w[i], w[j]) <= kCloseSpreads * std::max(std::min(w[i], w[j]), 1e-300); };
    if (!close(s.spreads) && !close(o.spreads))
    {
      continue;
    }
    spinAxes.push_back({o.axes[0][k], o.axes[1][k], o.axes[2][k]});
  }
  return spinAxes;
}

// The starts' rotations: every pairing of the axes, spun in kSpinSteps about each spin axis;
// distinct ones only, since a spin can repeat a pairing of the axes.
std::vector<Mat> StartRotations(const Moments& s, const Moments& o,
                                const std::vector<Vec>& spinAxes)
{
  std::vector<Mat> spins = {SpinAbout({0, 0, 1}, 0.0)};
  for (const Vec& axis : spinAxes)
  {
    for (int step = 1; step < kSpinSteps; ++step)
    {
      spins.push_back(SpinAbout(axis, 2.0 * vtkMath::Pi() * step / kSpinSteps));
    }
  }
  std::vector<Mat> rotations;
  const double sameTrace = 1.0 + 2.0 * std::cos(vtkMath::RadiansFromDegrees(kDistinctStartDegrees));
  for (const Mat& pairing : AxisPairings(s, o))
  {
    for (const Mat& spin : spins)
    {
      Mat r{};
      for (int i = 0; i < 3; ++i)
      {
        for (int j = 0; j < 3; ++j)
        {
          r[i][j] =
              spin[i][0] * pairing[0][j] + spin[i][1] * pairing[1][j] + spin[i][2] * pairing[2][j];
        }
      }
      const bool repeated = std::any_of(rotations.begin(), rotations.end(),
                                        [&](const Mat& q)
                                        {
                                          double trace = 0.0;
                                          for (int i = 0; i < 3; ++i)
                                          {
                                            for (int j = 0; j < 3; ++j)
                                            {
                                              trace += q[i][j] * r[i][j];
                                            }
                                          }
                                          return trace > sameTrace;
                                        });
      if (!repeated)
      {
        rotations.push_back(r);
      }
    }
  }
  return rotations;
}

// The starts' scales: the spread's, which a crop throws off, and where decimation throws that
// off, the edges' and one between.
std::vector<double> StartScales(double spreadScale, double suspectEdge, double edgeLength)
{
  std::vector<double> scales = {spreadScale};
  if (suspectEdge > 0.0 && edgeLength > 0.0)
  {
    const double edgeScale = edgeLength / suspectEdge;
    if (std::abs(std::log(edgeScale / spreadScale)) > std::log(1.15))
    {
      scales.push_back(edgeScale);
      scales.push_back(std::sqrt(edgeScale * spreadScale));
    }
  }
  return scales;
}

// Where the starts put the suspect's centroid: on the original's, and around it in the plane
// of its two main axes, as a crop moves it.
std::vector<Vec> StartPlacements(const Moments& o)
{
  std::vector<Vec> placements = {o.centroid};
  for (int step = 0; step < kCropDirections; ++step)
  {
    const double angle = 2.0 * vtkMath::Pi() * step / kCropDirections;
    const double a = kCropShift * std::sqrt(12.0 * std::max(o.spreads[0], 0.0)) * std::cos(angle);
    const double b = kCropShift * std::sqrt(12.0 * std::max(o.spreads[1], 0.0)) * std::sin(angle);
    placements.push_back({o.centroid[0] + a * o.axes[0][0] + b * o.axes[0][1],
                          o.centroid[1] + a * o.axes[1][0] + b * o.axes[1][1],
                          o.centroid[2] + a * o.axes[2][0] + b * o.axes[2][1]});
  }
  return placements;
}

// Every rotation at every scale and placement, then the identity: a copy that was not moved
// at all, or only cropped.
std::vector<SimilarityTransform> Starts(const std::vector<Mat>& rotations,
                                        const std::vector<double>& scales,
                                        const std::vector<Vec>& placements, const Vec& centroid)
{
  std::vector<SimilarityTransform> starts;
  starts.reserve(rotations.size() * scales.size() * placements.size() + 1);
  for (const Mat& r : rotations)
  {
    for (double scale : scales)
    {
      for (const Vec& place : placements)
      {
        SimilarityTransform t;
        t.rotation = r;
        t.scale = scale;
        SimilarityTransform centred = t;
        centred.translation = {0, 0, 0};
        const Vec rc = Transform(centred, centroid);
        for (int i = 0; i < 3; ++i)
        {
          t.translation[i] = place[i] - rc[i];
        }
        starts.push_back(t);
      }
    }
  }
  starts.push_back(SimilarityTransform{});
  return starts;
}

// The spins are coarse and a shape's basin in them can be narrow: each fit kept, and it spun a
// little each way about every spin axis, around where it puts the suspect's centroid.
std::vector<SimilarityTransform> NudgedSpins(const std::vector<IcpResult>& kept,
                                             const std::vector<Vec>& spinAxes, const Vec& centroid)
{
  std::vector<SimilarityTransform> spun;
  for (const IcpResult& r : kept)
  {
    spun.push_back(r.transform);
    const Vec centre = Transform(r.transform, centroid);
    for (const Vec& axis : spinAxes)
    {
      for (double degrees : kSpinNudges)
      {
        const Mat spin = SpinAbout(axis, vtkMath::RadiansFromDegrees(degrees));
        SimilarityTransform t = r.transform;
        for (int i = 0; i < 3; ++i)
        {
          for (int j = 0; j < 3; ++j)
          {
            t.rotation[i][j] = spin[i][0] * r.transform.rotation[0][j] +
                               spin[i][1] * r.transform.rotation[1][j] +
                               spin[i][2] * r.transform.rotation[2][j];
          }
        }
        const Vec away = {r.transform.translation[0] - centre[0],
                          r.transform.translation[1] - centre[1],
                          r.transform.translation[2] - centre[2]};
        for (int i = 0; i < 3; ++i)
        {
          t.translation[i] =
              centre[i] + spin[i][0] * away[0] + spin[i][1] * away[1] + spin[i][2] * away[2];
        }
        spun.push_back(t);
      }
    }
  }
  return spun;
}

// The starts screened in three rounds on growing samples, the best followed on the coarse one,
// best first. A copy that was not moved fits where it stands; a symmetric shape fits as well
// turned, so that fit is always among those the votes compare when it is about as good.
std::vector<IcpResult>
FollowedFits(const Fitter& fitter, const std::vector<SimilarityTransform>& starts,
             const std::vector<Vec>& suspectPoints, const std::vector<Vec>& coarse,
             const std::vector<Vec>& spinAxes, const Vec& centroid, double suspectEdge)
{
  const std::vector<Vec> screen = SamplePoints(suspectPoints, kScreenSample, 1);
  std::vector<IcpResult> screened = fitter.FitEach(starts, screen, kScreenIterations);
  SortByScore(screened);
  screened.resize(std::min(screened.size(), kScreenKept));
  const std::vector<Vec> middle = SamplePoints(suspectPoints, kMiddleSample, 5);
  screened = fitter.FitEach(NudgedSpins(screened, spinAxes, centroid), middle, kMiddleIterations);
  SortByScore(screened);
  screened.resize(std::min(screened.size(), kMiddleKept));
  std::vector<IcpResult> followed = fitter.FitEach(screened, coarse, kCoarseIterations);
  SortByScore(followed);
  const IcpResult unmoved = fitter.Fit(coarse, SimilarityTransform{}, kCoarseIterations);
  if (!followed.empty() &&
      Score(unmoved) <= kNearTie * Score(followed.front()) + kNearTieEdges * suspectEdge)
  {
    followed.insert(followed.begin(), unmoved);
  }
  return followed;
}

// One edge each way in the plane of the original's main axes, and across it.
std::vector<Vec> LatticeShifts(const Moments& o)
{
  std::vector<Vec> shifts;
  for (int step = 0; step < 8; ++step)
  {
    const double angle = vtkMath::Pi() * step / 4.0;
    shifts.push_back({std::cos(angle) * o.axes[0][0] + std::sin(angle) * o.axes[0][1],
                      std::cos(angle) * o.axes[1][0] + std::sin(angle) * o.axes[1][1],
                      std::cos(angle) * o.axes[2][0] + std::sin(angle) * o.axes[2][1]});
  }
  shifts.push_back({o.axes[0][2], o.axes[1][2], o.axes[2][2]});
  shifts.push_back({-o.axes[0][2], -o.axes[1][2], -o.axes[2][2]});
  return shifts;
}

// A fit locked one row of points off, tried again shifted by an edge each way (compared on the
// coarse sample for a few steps, the best followed) until a shift no longer clearly improves it.
IcpResult OffTheLattice(const Fitter& fitter, IcpResult best, const std::vector<Vec>& shifts,
                        const std::vector<Vec>& coarse, double edgeLength)
{
  for (int retry = 0; retry < kLatticeRetries; ++retry)
  {
    // The first start is the fit itself, the others it shifted.
    std::vector<SimilarityTransform> shiftedStarts(1, best.transform);
    for (const Vec& shift : shifts)
    {
      SimilarityTransform shiftedStart = best.transform;
      for (int i = 0; i < 3; ++i)
      {
        shiftedStart.translation[i] += edgeLength * shift[i];
      }
      shiftedStarts.push_back(shiftedStart);
    }
    const std::vector<IcpResult> shifted = fitter.FitEach(shiftedStarts, coarse, kShiftIterations);
    IcpResult current = shifted.front();
    bool improved = false;
    for (size_t k = 1; k < shifted.size(); ++k)
    {
      if (Score(shifted[k]) < kShiftGain * Score(current))
      {
        current = shifted[k];
        improved = true;
      }
    }
    if (!improved)
    {
      break;
    }
    const IcpResult followedShift = fitter.Fit(coarse, current.transform, kCoarseIterations);
    if (!(Score(followedShift) < kShiftGain * Score(best)))
    {
      break;
    }
    best = followedShift;
  }
  return best;
}

} // namespace

double MedianEdgeLength(vtkPolyData* mesh)
{
  std::vector<double> lengths;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    for (vtkIdType k = 0; k < n && n >= 3; ++k)
    {
      double a[3], b[3];
      mesh->GetPoint(pts[k], a);
      mesh->GetPoint(pts[(k + 1) % n], b);
      lengths.push_back(std::sqrt(vtkMath::Distance2BetweenPoints(a, b)));
    }
  }
  if (lengths.empty())
  {
    return 0.0;
  }
  auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), middle, lengths.end());
  return *middle;
}

std::array<double, 3> SimilarityTransform::Apply(const double x[3]) const
{
  std::array<double, 3> y{};
  for (int i = 0; i < 3; ++i)
  {
    y[i] = scale * (rotation[i][0] * x[0] + rotation[i][1] * x[1] + rotation[i][2] * x[2]) +
           translation[i];
  }
  return y;
}

std::vector<Alignment> AlignmentCandidates(vtkPolyData* suspect, vtkPolyData* original,
                                           double edgeLength, size_t maxCandidates)
{
  if (suspect == nullptr || original == nullptr || suspect->GetNumberOfPoints() < 3 ||
      original->GetNumberOfPoints() < 3 || maxCandidates == 0)
  {
    return {};
  }
  const PointTree tree = TreeOfPoints(original);
  const OriginalPoints target{original, &tree, edgeLength};

  const std::vector<Vec> suspectPoints = UsedPoints(suspect);
  const std::vector<Vec> originalPoints = UsedPoints(original);
  const Moments s = ComputeMoments(suspectPoints);
  const Moments o = ComputeMoments(originalPoints);
  const double spreadScale = s.spread > 0.0 ? std::sqrt(o.spread / s.spread) : 1.0;
  // A crop or decimation changes the spread, but not by more than this.
  const double minScale = spreadScale / 3.0, maxScale = spreadScale * 3.0;
  const Fitter fitter{target, std::min(minScale, 1.0), std::max(maxScale, 1.0)};

  const std::vector<Vec> spinAxes = SpinAxes(s, o);
  const double suspectEdge = MedianEdgeLength(suspect);
  const std::vector<SimilarityTransform> starts =
      Starts(StartRotations(s, o, spinAxes), StartScales(spreadScale, suspectEdge, edgeLength),
             StartPlacements(o), s.centroid);
  const std::vector<Vec> coarse = SamplePoints(suspectPoints, kCoarseSample, 3);
  const std::vector<IcpResult> followed =
      FollowedFits(fitter, starts, suspectPoints, coarse, spinAxes, s.centroid, suspectEdge);

  const std::vector<Vec> fine = SamplePoints(suspectPoints, kFineSample, 2);
  // Where each candidate puts a few suspect points: two candidates that agree there are one.
  const std::vector<Vec> probes = SamplePoints(suspectPoints, 16, 4);
  std::vector<std::pair<IcpResult, std::vector<Vec>>> finals;
  const std::vector<Vec> shifts = LatticeShifts(o);
  for (const IcpResult& start : followed)
  {
    if (finals.size() >= maxCandidates)
    {
      break;
    }
    const IcpResult best = finals.size() < kLatticeCandidates
                               ? OffTheLattice(fitter, start, shifts, coarse, edgeLength)
                               : start;
    std::vector<Vec> placed;
    for (const Vec& p : probes)
    {
      placed.push_back(Transform(best.transform, p));
    }
    const bool repeated =
        std::any_of(finals.begin(), finals.end(),
                    [&](const std::pair<IcpResult, std::vector<Vec>>& f)
                    {
                      for (size_t k = 0; k < placed.size(); ++k)
                      {
                        if (vtkMath::Distance2BetweenPoints(placed[k].data(), f.second[k].data()) >
                            0.25 * edgeLength * edgeLength)
                        {
                          return false;
                        }
                      }
                      return true;
                    });
    // Only fits about as good as the best are kept: a shape with a near symmetry fits
    // several ways, which its corner orders tell apart.
    if (!repeated && (finals.empty() || Score(best) <= kNearTie * Score(finals.front().first) +
                                                           kNearTieEdges * suspectEdge))
    {
      finals.emplace_back(best, placed);
    }
  }
  std::vector<IcpResult> toRefine;
  for (const auto& f : finals)
  {
    toRefine.push_back(f.first);
  }
  const std::vector<IcpResult> refined = fitter.FitEach(toRefine, fine, kFineIterations);
  for (size_t k = 0; k < finals.size(); ++k)
  {
    finals[k].first = refined[k];
  }
  std::sort(finals.begin(), finals.end(),
            [&](const auto& x, const auto& y) { return Score(x.first) < Score(y.first); });

  std::vector<Alignment> alignments;
  for (const auto& f : finals)
  {
    Alignment alignment = Measure(suspectPoints, target, f.first.transform);
    alignment.iterations = f.first.iterations;
    alignments.push_back(alignment);
  }
  return alignments;
}

SimilarityTransform Compose(const SimilarityTransform& after, const SimilarityTransform& before)
{
  SimilarityTransform t;
  t.scale = after.scale * before.scale;
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      t.rotation[i][j] = after.rotation[i][0] * before.rotation[0][j] +
                         after.rotation[i][1] * before.rotation[1][j] +
                         after.rotation[i][2] * before.rotation[2][j];
    }
  }
  t.translation = after.Apply(before.translation.data());
  return t;
}

Alignment MeasureAlignment(vtkPolyData* suspect, vtkPolyData* original,
                           const SimilarityTransform& transform, double edgeLength)
{
  if (suspect == nullptr || original == nullptr || suspect->GetNumberOfPoints() == 0 ||
      original->GetNumberOfPoints() == 0)
  {
    return {};
  }
  const PointTree tree = TreeOfPoints(original);
  return Measure(UsedPoints(suspect), OriginalPoints{original, &tree, edgeLength}, transform);
}

} // namespace emw
