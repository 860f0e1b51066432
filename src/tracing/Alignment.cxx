// Over 500 lines: AlignmentCandidates is one long but linear search (the starts, the trimmed
// fits, the retries one edge away); split, its steps would pass half a dozen values between
// files.
#include "tracing/Alignment.h"

#include "io/fast/WorkerThreads.h"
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

  // Spins about an axis whose plane has no reliable axes, in either point set.
  std::vector<Mat> spins = {SpinAbout({0, 0, 1}, 0.0)};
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
    for (int step = 1; step < kSpinSteps; ++step)
    {
      spins.push_back(SpinAbout(spinAxes.back(), 2.0 * vtkMath::Pi() * step / kSpinSteps));
    }
  }
  // Distinct rotations: a spin can repeat a pairing of the axes.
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
  // The spread's scale is thrown off by a crop, the edges' by decimation.
  std::vector<double> scales = {spreadScale};
  const double suspectEdge = MedianEdgeLength(suspect);
  if (suspectEdge > 0.0 && edgeLength > 0.0)
  {
    const double edgeScale = edgeLength / suspectEdge;
    if (std::abs(std::log(edgeScale / spreadScale)) > std::log(1.15))
    {
      scales.push_back(edgeScale);
      scales.push_back(std::sqrt(edgeScale * spreadScale));
    }
  }
  // Around the original's centroid, in the plane of its two main axes.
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
        const Vec rc = Transform(centred, s.centroid);
        for (int i = 0; i < 3; ++i)
        {
          t.translation[i] = place[i] - rc[i];
        }
        starts.push_back(t);
      }
    }
  }
  // A copy that was not moved at all, or only cropped.
  starts.push_back(SimilarityTransform{});

  // Residuals in the suspect's own units: a fit that shrinks the suspect onto a patch of the
  // original gains nothing.
  auto score = [](const IcpResult& r) { return r.medianResidual / r.transform.scale; };
  const double lowest = std::min(minScale, 1.0), highest = std::max(maxScale, 1.0);
  // Each start's fit on the worker threads, kept in the starts' order.
  auto fitEach = [&](const auto& from, const std::vector<Vec>& sample, int iterations)
  {
    std::vector<IcpResult> fits(from.size());
    ParallelFor(static_cast<int64_t>(from.size()), 1,
                [&](int64_t begin, int64_t end)
                {
                  for (int64_t k = begin; k < end; ++k)
                  {
                    fits[static_cast<size_t>(k)] =
                        RunIcp(sample, target, StartOf(from[static_cast<size_t>(k)]), lowest,
                               highest, iterations);
                  }
                });
    return fits;
  };
  const std::vector<Vec> screen = SamplePoints(suspectPoints, kScreenSample, 1);
  std::vector<IcpResult> screened = fitEach(starts, screen, kScreenIterations);
  std::sort(screened.begin(), screened.end(),
            [&](const IcpResult& a, const IcpResult& b) { return score(a) < score(b); });
  screened.resize(std::min(screened.size(), kScreenKept));
  // The spins are coarse and a shape's basin in them can be narrow: the starts kept are
  // tried again spun a little each way.
  std::vector<SimilarityTransform> spun;
  for (const IcpResult& r : screened)
  {
    spun.push_back(r.transform);
    const Vec centre = Transform(r.transform, s.centroid);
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
  const std::vector<Vec> middle = SamplePoints(suspectPoints, kMiddleSample, 5);
  screened = fitEach(spun, middle, kMiddleIterations);
  std::sort(screened.begin(), screened.end(),
            [&](const IcpResult& a, const IcpResult& b) { return score(a) < score(b); });
  screened.resize(std::min(screened.size(), kMiddleKept));
  const std::vector<Vec> coarse = SamplePoints(suspectPoints, kCoarseSample, 3);
  std::vector<IcpResult> followed = fitEach(screened, coarse, kCoarseIterations);
  std::sort(followed.begin(), followed.end(),
            [&](const IcpResult& x, const IcpResult& y) { return score(x) < score(y); });
  // A copy that was not moved fits where it stands; a symmetric shape fits as well turned,
  // so that fit is always among those the votes compare.
  const IcpResult unmoved =
      RunIcp(coarse, target, SimilarityTransform{}, lowest, highest, kCoarseIterations);
  if (!followed.empty() &&
      score(unmoved) <= kNearTie * score(followed.front()) + kNearTieEdges * suspectEdge)
  {
    followed.insert(followed.begin(), unmoved);
  }

  const std::vector<Vec> fine = SamplePoints(suspectPoints, kFineSample, 2);
  // Where each candidate puts a few suspect points: two candidates that agree there are one.
  const std::vector<Vec> probes = SamplePoints(suspectPoints, 16, 4);
  std::vector<std::pair<IcpResult, std::vector<Vec>>> finals;
  // One edge each way in the plane of the original's main axes, and across it.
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
  for (const IcpResult& start : followed)
  {
    if (finals.size() >= maxCandidates)
    {
      break;
    }
    IcpResult best = start;
    for (int retry = 0; finals.size() < kLatticeCandidates && retry < kLatticeRetries; ++retry)
    {
      // Compared on the small sample, then followed on the larger one. The first start is the
      // fit itself, the others it shifted.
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
      const std::vector<IcpResult> shifted = fitEach(shiftedStarts, coarse, kShiftIterations);
      IcpResult current = shifted.front();
      bool improved = false;
      for (size_t k = 1; k < shifted.size(); ++k)
      {
        if (score(shifted[k]) < kShiftGain * score(current))
        {
          current = shifted[k];
          improved = true;
        }
      }
      if (!improved)
      {
        break;
      }
      const IcpResult followedShift =
          RunIcp(coarse, target, current.transform, lowest, highest, kCoarseIterations);
      if (!(score(followedShift) < kShiftGain * score(best)))
      {
        break;
      }
      best = followedShift;
    }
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
    if (!repeated && (finals.empty() || score(best) <= kNearTie * score(finals.front().first) +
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
  const std::vector<IcpResult> refined = fitEach(toRefine, fine, kFineIterations);
  for (size_t k = 0; k < finals.size(); ++k)
  {
    finals[k].first = refined[k];
  }
  std::sort(finals.begin(), finals.end(),
            [&](const auto& x, const auto& y) { return score(x.first) < score(y.first); });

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
