// Over 500 lines: AlignmentCandidates is one long but linear search (the starts, the trimmed
// fits, the retries one edge away) over the small helpers above it; split, its steps would pass
// half a dozen values between files.
#include "tracing/Alignment.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>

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

using Vec = std::array<double, 3>;
using Mat = std::array<std::array<double, 3>, 3>;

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
// A shape whose two principal spreads are this close has no reliable axes in their plane:
// starts are spun about the third axis.
constexpr double kCloseSpreads = 2.0;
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
// Pairs farther apart than this many times the median pair distance are left out.
constexpr double kTrimFactor = 2.5;
constexpr double kTrimFloorEdges = 0.1; // ...but pairs this close (in edges) always stay
// The search for the original's own symmetries: turns in steps that move the farthest point
// this many edges (at most this many degrees), screened on the first sample, refined, and
// measured on the second.
constexpr double kSymmetryStepEdges = 0.35;
constexpr double kSymmetryStepDegrees = 1.0;
constexpr size_t kSymmetryScanSample = 120;
constexpr size_t kSymmetryCheckSample = 800;
constexpr int kSymmetryIterations = 10;
// Shifts along the principal axes, up to this many edges, in steps of this many.
constexpr double kSymmetryShiftEdges = 1.5;
constexpr double kSymmetryShiftStepEdges = 0.125;

struct Moments
{
  Vec centroid{};
  Mat axes{};          // columns: principal axes, largest spread first
  Vec spreads{};       // along them
  double spread = 0.0; // mean squared distance from the centroid
};

Moments ComputeMoments(const std::vector<Vec>& points)
{
  Moments m;
  const double n = static_cast<double>(points.size());
  for (const Vec& p : points)
  {
    for (int i = 0; i < 3; ++i)
    {
      m.centroid[i] += p[i] / n;
    }
  }
  double c[3][3] = {};
  for (const Vec& p : points)
  {
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        c[i][j] += (p[i] - m.centroid[i]) * (p[j] - m.centroid[j]) / n;
      }
    }
  }
  m.spread = c[0][0] + c[1][1] + c[2][2];
  double* rows[3] = {c[0], c[1], c[2]};
  double w[3], v[3][3];
  double* vrows[3] = {v[0], v[1], v[2]};
  vtkMath::Jacobi(rows, w, vrows); // eigenvalues sorted, largest first; vectors as columns
  m.spreads = {w[0], w[1], w[2]};
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      m.axes[i][j] = v[i][j];
    }
  }
  return m;
}

Vec Transform(const SimilarityTransform& t, const Vec& x)
{
  return t.Apply(x.data());
}

double Determinant(const Mat& a)
{
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The similarity that best maps xs onto ys in the least-squares sense (Umeyama).
SimilarityTransform FitSimilarity(const std::vector<Vec>& xs, const std::vector<Vec>& ys)
{
  const double n = static_cast<double>(xs.size());
  Vec mx{}, my{};
  for (size_t k = 0; k < xs.size(); ++k)
  {
    for (int i = 0; i < 3; ++i)
    {
      mx[i] += xs[k][i] / n;
      my[i] += ys[k][i] / n;
    }
  }
  double cov[3][3] = {};
  double varX = 0.0;
  for (size_t k = 0; k < xs.size(); ++k)
  {
    for (int i = 0; i < 3; ++i)
    {
      varX += (xs[k][i] - mx[i]) * (xs[k][i] - mx[i]) / n;
      for (int j = 0; j < 3; ++j)
      {
        cov[i][j] += (ys[k][i] - my[i]) * (xs[k][j] - mx[j]) / n;
      }
    }
  }
  double u[3][3], w[3], vt[3][3];
  vtkMath::SingularValueDecomposition3x3(cov, u, w, vt);
  // vtkMath's decomposition already gives proper rotations, with the sign on w[2].
  SimilarityTransform t;
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      t.rotation[i][j] = u[i][0] * vt[0][j] + u[i][1] * vt[1][j] + u[i][2] * vt[2][j];
    }
  }
  t.scale = varX > 0.0 ? (w[0] + w[1] + w[2]) / varX : 1.0;
  const Vec rx = {t.rotation[0][0] * mx[0] + t.rotation[0][1] * mx[1] + t.rotation[0][2] * mx[2],
                  t.rotation[1][0] * mx[0] + t.rotation[1][1] * mx[1] + t.rotation[1][2] * mx[2],
                  t.rotation[2][0] * mx[0] + t.rotation[2][1] * mx[1] + t.rotation[2][2] * mx[2]};
  for (int i = 0; i < 3; ++i)
  {
    t.translation[i] = my[i] - t.scale * rx[i];
  }
  return t;
}

struct IcpResult
{
  SimilarityTransform transform;
  double medianResidual = std::numeric_limits<double>::infinity();
  int iterations = 0;
};

struct OriginalPoints
{
  vtkPolyData* mesh;
  vtkStaticPointLocator* locator;
  double edgeLength;
};

IcpResult RunIcp(const std::vector<Vec>& sample, const OriginalPoints& original,
                 SimilarityTransform start, double minScale, double maxScale, int iterations)
{
  IcpResult result;
  result.transform = start;
  std::vector<Vec> ys(sample.size());
  std::vector<double> distances(sample.size());
  std::vector<Vec> keptX, keptY;
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    for (size_t k = 0; k < sample.size(); ++k)
    {
      const Vec x = Transform(result.transform, sample[k]);
      const vtkIdType id = original.locator->FindClosestPoint(x.data());
      original.mesh->GetPoint(id, ys[k].data());
      distances[k] = std::sqrt(vtkMath::Distance2BetweenPoints(x.data(), ys[k].data()));
    }
    std::vector<double> sorted = distances;
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double median = *middle;
    result.medianResidual = median;
    result.iterations = iteration;
    // Near an exact fit the median is rounding noise; trimming to it would keep a few points
    // that need not pin the fit down.
    const double limit = std::max(kTrimFactor * median, kTrimFloorEdges * original.edgeLength);
    keptX.clear();
    keptY.clear();
    for (size_t k = 0; k < sample.size(); ++k)
    {
      if (distances[k] <= limit)
      {
        keptX.push_back(sample[k]);
        keptY.push_back(ys[k]);
      }
    }
    if (keptX.size() < 4)
    {
      break;
    }
    SimilarityTransform next = FitSimilarity(keptX, keptY);
    if (!(next.scale >= minScale && next.scale <= maxScale))
    {
      // A collapsing or exploding fit: keep the scale in bounds and refit the rest.
      next.scale =
          std::clamp(std::isfinite(next.scale) ? next.scale : start.scale, minScale, maxScale);
      Vec mx{}, my{};
      for (size_t k = 0; k < keptX.size(); ++k)
      {
        for (int i = 0; i < 3; ++i)
        {
          mx[i] += keptX[k][i] / static_cast<double>(keptX.size());
          my[i] += keptY[k][i] / static_cast<double>(keptY.size());
        }
      }
      SimilarityTransform centred = next;
      centred.translation = {0, 0, 0};
      const Vec rx = Transform(centred, mx);
      for (int i = 0; i < 3; ++i)
      {
        next.translation[i] = my[i] - rx[i];
      }
    }
    double change = std::abs(next.scale - result.transform.scale) / result.transform.scale;
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        change = std::max(change, std::abs(next.rotation[i][j] - result.transform.rotation[i][j]));
      }
    }
    result.transform = next;
    if (change < 1e-8)
    {
      break;
    }
  }
  return result;
}

std::vector<Vec> SamplePoints(const std::vector<Vec>& points, size_t count, unsigned seed)
{
  if (points.size() <= count)
  {
    return points;
  }
  std::vector<Vec> sample;
  sample.reserve(count);
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, points.size() - 1);
  for (size_t k = 0; k < count; ++k)
  {
    sample.push_back(points[pick(random)]);
  }
  return sample;
}

std::vector<Vec> UsedPoints(vtkPolyData* mesh)
{
  std::vector<Vec> points(static_cast<size_t>(mesh->GetNumberOfPoints()));
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    mesh->GetPoint(i, points[static_cast<size_t>(i)].data());
  }
  return points;
}

// Rotation by angle about the unit vector u.
Mat SpinAbout(const Vec& u, double angle)
{
  const double c = std::cos(angle), sn = std::sin(angle), t = 1.0 - c;
  return Mat{{{t * u[0] * u[0] + c, t * u[0] * u[1] - sn * u[2], t * u[0] * u[2] + sn * u[1]},
              {t * u[0] * u[1] + sn * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - sn * u[0]},
              {t * u[0] * u[2] - sn * u[1], t * u[1] * u[2] + sn * u[0], t * u[2] * u[2] + c}}};
}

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

// The area-weighted centre of the surface: unlike the points' centroid, it stays on a
// symmetric shape's axis where a region is tessellated more finely (the marks' fans).
Vec SurfaceCentre(vtkPolyData* mesh, const Vec& fallback)
{
  Vec sum{};
  double area = 0.0;
  auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
  {
    vtkIdType n;
    const vtkIdType* pts;
    it->GetCurrentCell(n, pts);
    if (n != 3)
    {
      continue;
    }
    double a[3], b[3], c[3], ab[3], ac[3], cross[3];
    mesh->GetPoint(pts[0], a);
    mesh->GetPoint(pts[1], b);
    mesh->GetPoint(pts[2], c);
    vtkMath::Subtract(b, a, ab);
    vtkMath::Subtract(c, a, ac);
    vtkMath::Cross(ab, ac, cross);
    const double w = 0.5 * vtkMath::Norm(cross);
    for (int i = 0; i < 3; ++i)
    {
      sum[i] += w * (a[i] + b[i] + c[i]) / 3.0;
    }
    area += w;
  }
  if (!(area > 0.0))
  {
    return fallback;
  }
  return {sum[0] / area, sum[1] / area, sum[2] / area};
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
  double sum = 0.0;
  size_t inliers = 0;
  std::vector<double> distances;
  distances.reserve(suspectPoints.size());
  for (const Vec& p : suspectPoints)
  {
    const Vec x = Transform(transform, p);
    double y[3];
    original.mesh->GetPoint(original.locator->FindClosestPoint(x.data()), y);
    const double d2 = vtkMath::Distance2BetweenPoints(x.data(), y);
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
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(original);
  locator->BuildLocator();
  const OriginalPoints target{original, locator, edgeLength};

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
  const std::vector<Vec> screen = SamplePoints(suspectPoints, kScreenSample, 1);
  std::vector<IcpResult> screened;
  for (const SimilarityTransform& start : starts)
  {
    screened.push_back(RunIcp(screen, target, start, lowest, highest, kScreenIterations));
  }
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
  screened.clear();
  for (const SimilarityTransform& start : spun)
  {
    screened.push_back(RunIcp(middle, target, start, lowest, highest, kMiddleIterations));
  }
  std::sort(screened.begin(), screened.end(),
            [&](const IcpResult& a, const IcpResult& b) { return score(a) < score(b); });
  screened.resize(std::min(screened.size(), kMiddleKept));
  const std::vector<Vec> coarse = SamplePoints(suspectPoints, kCoarseSample, 3);
  std::vector<IcpResult> followed;
  for (const IcpResult& start : screened)
  {
    followed.push_back(RunIcp(coarse, target, start.transform, lowest, highest, kCoarseIterations));
  }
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
      // Compared on the small sample, then followed on the larger one.
      IcpResult current = RunIcp(coarse, target, best.transform, lowest, highest, kShiftIterations);
      bool improved = false;
      for (const Vec& shift : shifts)
      {
        SimilarityTransform shiftedStart = best.transform;
        for (int i = 0; i < 3; ++i)
        {
          shiftedStart.translation[i] += edgeLength * shift[i];
        }
        const IcpResult r = RunIcp(coarse, target, shiftedStart, lowest, highest, kShiftIterations);
        if (score(r) < kShiftGain * score(current))
        {
          current = r;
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
  for (auto& f : finals)
  {
    f.first = RunIcp(fine, target, f.first.transform, lowest, highest, kFineIterations);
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
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(original);
  locator->BuildLocator();
  return Measure(UsedPoints(suspect), OriginalPoints{original, locator, edgeLength}, transform);
}

std::vector<NearSymmetry> NearSymmetries(vtkPolyData* original, double edgeLength,
                                         double maxResidual)
{
  std::vector<NearSymmetry> found;
  if (original == nullptr || original->GetNumberOfPoints() < 3 || !(edgeLength > 0.0))
  {
    return found;
  }
  vtkNew<vtkStaticPointLocator> locator;
  locator->SetDataSet(original);
  locator->BuildLocator();
  const OriginalPoints target{original, locator, edgeLength};
  const std::vector<Vec> points = UsedPoints(original);
  const Moments m = ComputeMoments(points);
  const Vec centre = SurfaceCentre(original, m.centroid);
  const std::vector<Vec> scan = SamplePoints(points, kSymmetryScanSample, 6);
  const std::vector<Vec> check = SamplePoints(points, kSymmetryCheckSample, 7);
  const std::vector<Vec> probes = SamplePoints(points, 16, 8);

  // The median distance, or infinity as soon as half the sample is farther than limit.
  auto medianDistance = [&](const SimilarityTransform& t, const std::vector<Vec>& sample,
                            double limit = std::numeric_limits<double>::infinity())
  {
    std::vector<double> d(sample.size());
    size_t beyond = 0;
    for (size_t k = 0; k < sample.size(); ++k)
    {
      const Vec x = Transform(t, sample[k]);
      double y[3];
      original->GetPoint(locator->FindClosestPoint(x.data()), y);
      d[k] = std::sqrt(vtkMath::Distance2BetweenPoints(x.data(), y));
      if (d[k] > limit && ++beyond > sample.size() / 2)
      {
        return std::numeric_limits<double>::infinity();
      }
    }
    auto middle = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), middle, d.end());
    return *middle;
  };
  // Where a turn or shift counts as a near miss worth refining: a step's move above the limit.
  const double screenLimit = maxResidual + kSymmetryStepEdges * edgeLength;
  // The rotation r about the centre.
  auto about = [&](const Mat& r)
  {
    SimilarityTransform t;
    t.rotation = r;
    for (int i = 0; i < 3; ++i)
    {
      t.translation[i] =
          centre[i] - (r[i][0] * centre[0] + r[i][1] * centre[1] + r[i][2] * centre[2]);
    }
    return t;
  };
  auto axis = [&](int k) { return Vec{m.axes[0][k], m.axes[1][k], m.axes[2][k]}; };
  auto times = [](const Mat& a, const Mat& b)
  {
    Mat r{};
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
      }
    }
    return r;
  };

  std::vector<SimilarityTransform> candidates;
  for (int k = 0; k < 3; ++k)
  {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const double wide = std::max(m.spreads[i], m.spreads[j]);
    const double narrow = std::max(std::min(m.spreads[i], m.spreads[j]), 1e-300);
    const Vec u = axis(k);
    if (wide > kCloseSpreads * narrow)
    {
      // Reliable axes in this plane: only the half turn about this one can map them onto
      // themselves.
      candidates.push_back(about(SpinAbout(u, vtkMath::Pi())));
      continue;
    }
    // No reliable axes in the plane: turns by any angle about u, and half turns about any
    // axis in the plane (each a turn about u after the half turn about one of them). Steps
    // fine enough that the farthest point moves a fraction of an edge.
    double reach = 0.0;
    for (const Vec& p : scan)
    {
      const Vec d = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
      const double along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
      reach = std::max(
          reach, std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along)));
    }
    const double step = std::min(vtkMath::RadiansFromDegrees(kSymmetryStepDegrees),
                                 kSymmetryStepEdges * edgeLength / std::max(reach, 1e-300));
    const int steps = static_cast<int>(std::ceil(2.0 * vtkMath::Pi() / step));
    const Mat flips[2] = {SpinAbout(u, 0.0), SpinAbout(axis(i), vtkMath::Pi())};
    for (const Mat& flip : flips)
    {
      std::vector<double> residuals(static_cast<size_t>(steps));
      std::vector<SimilarityTransform> turns(static_cast<size_t>(steps));
      for (int n = 0; n < steps; ++n)
      {
        turns[static_cast<size_t>(n)] =
            about(times(SpinAbout(u, 2.0 * vtkMath::Pi() * n / steps), flip));
        residuals[static_cast<size_t>(n)] =
            medianDistance(turns[static_cast<size_t>(n)], scan, screenLimit);
      }
      // The local minima, a step's move above the limit allowed for: the true symmetry lies
      // between two steps.
      for (int n = 0; n < steps; ++n)
      {
        const double r = residuals[static_cast<size_t>(n)];
        const double before = residuals[static_cast<size_t>((n + steps - 1) % steps)];
        const double after = residuals[static_cast<size_t>((n + 1) % steps)];
        if (r <= before && r <= after && r <= screenLimit)
        {
          candidates.push_back(turns[static_cast<size_t>(n)]);
        }
      }
    }
  }

  // A regular tessellation also fits itself shifted by a row along an axis it repeats along
  // (a cylinder's rings): a fit can lock a row off.
  std::vector<SimilarityTransform> shiftCandidates;
  const int shiftSteps =
      static_cast<int>(std::round(kSymmetryShiftEdges / kSymmetryShiftStepEdges));
  for (int k = 0; k < 3; ++k)
  {
    const Vec u = axis(k);
    std::vector<double> residuals;
    std::vector<SimilarityTransform> shifts;
    for (int n = -shiftSteps - 1; n <= shiftSteps + 1; ++n)
    {
      SimilarityTransform t;
      for (int i = 0; i < 3; ++i)
      {
        t.translation[i] = n * kSymmetryShiftStepEdges * edgeLength * u[i];
      }
      shifts.push_back(t);
      residuals.push_back(n == 0 ? 0.0 : medianDistance(t, scan, screenLimit));
    }
    for (size_t n = 1; n + 1 < residuals.size(); ++n)
    {
      if (residuals[n] <= residuals[n - 1] && residuals[n] <= residuals[n + 1] &&
          residuals[n] > 0.0 && residuals[n] <= maxResidual + kSymmetryShiftStepEdges * edgeLength)
      {
        shiftCandidates.push_back(shifts[n]);
      }
    }
  }

  std::vector<std::vector<Vec>> placed = {probes}; // the identity first: it is no symmetry
  // Keeps t when it is new and close enough; `sample` measures it.
  auto keep = [&](const SimilarityTransform& t, const std::vector<Vec>& sample)
  {
    std::vector<Vec> moved;
    for (const Vec& p : probes)
    {
      moved.push_back(Transform(t, p));
    }
    const bool repeated =
        std::any_of(placed.begin(), placed.end(),
                    [&](const std::vector<Vec>& other)
                    {
                      for (size_t k = 0; k < moved.size(); ++k)
                      {
                        if (vtkMath::Distance2BetweenPoints(moved[k].data(), other[k].data()) >
                            0.25 * edgeLength * edgeLength)
                        {
                          return false;
                        }
                      }
                      return true;
                    });
    if (repeated)
    {
      return false;
    }
    const double residual = medianDistance(t, sample);
    if (!(residual <= maxResidual))
    {
      return false;
    }
    placed.push_back(moved);
    found.push_back({t, residual});
    return true;
  };
  for (const SimilarityTransform& start : candidates)
  {
    keep(RunIcp(scan, target, start, 1.0, 1.0, kSymmetryIterations).transform, check);
  }
  const size_t turns = found.size();
  for (const SimilarityTransform& start : shiftCandidates)
  {
    keep(RunIcp(scan, target, start, 1.0, 1.0, kSymmetryIterations).transform, check);
  }
  const size_t shifts = found.size();
  // Each turn after each shift.
  for (size_t a = turns; a < shifts; ++a)
  {
    for (size_t b = 0; b < turns; ++b)
    {
      keep(Compose(found[a].motion, found[b].motion), scan);
    }
  }
  std::sort(found.begin(), found.end(),
            [](const NearSymmetry& a, const NearSymmetry& b) { return a.residual < b.residual; });
  return found;
}

std::vector<SimilarityTransform> SymmetricVariants(vtkPolyData* suspect,
                                                   const std::vector<Alignment>& fits,
                                                   const std::vector<NearSymmetry>& symmetries,
                                                   double edgeLength, double floorResidual,
                                                   const std::vector<SimilarityTransform>& known,
                                                   double sameShare)
{
  std::vector<SimilarityTransform> variants;
  if (suspect == nullptr || suspect->GetNumberOfPoints() == 0 || symmetries.empty())
  {
    return variants;
  }
  const std::vector<Vec> probes = SamplePoints(UsedPoints(suspect), 16, 4);
  auto place = [&](const SimilarityTransform& t)
  {
    std::vector<Vec> placed;
    for (const Vec& p : probes)
    {
      placed.push_back(Transform(t, p));
    }
    return placed;
  };
  std::vector<std::vector<Vec>> placements;
  for (const SimilarityTransform& t : known)
  {
    placements.push_back(place(t));
  }
  for (const Alignment& fit : fits)
  {
    for (const NearSymmetry& symmetry : symmetries)
    {
      if (symmetry.residual > std::max(fit.medianResidual, floorResidual))
      {
        continue;
      }
      const SimilarityTransform variant = Compose(symmetry.motion, fit.transform);
      std::vector<Vec> placed = place(variant);
      const bool repeated =
          std::any_of(placements.begin(), placements.end(),
                      [&](const std::vector<Vec>& other)
                      {
                        for (size_t k = 0; k < placed.size(); ++k)
                        {
                          if (vtkMath::Distance2BetweenPoints(placed[k].data(), other[k].data()) >
                              sameShare * sameShare * edgeLength * edgeLength)
                          {
                            return false;
                          }
                        }
                        return true;
                      });
      if (!repeated)
      {
        variants.push_back(variant);
        placements.push_back(std::move(placed));
      }
    }
  }
  return variants;
}

Alignment AlignToOriginal(vtkPolyData* suspect, vtkPolyData* original, double edgeLength)
{
  const std::vector<Alignment> candidates = AlignmentCandidates(suspect, original, edgeLength, 1);
  return candidates.empty() ? Alignment{} : candidates.front();
}

} // namespace emw
