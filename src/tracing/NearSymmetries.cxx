#include "tracing/NearSymmetries.h"

#include "platform/WorkerThreads.h"
#include "tracing/PointFitting.h"

#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace emw
{
namespace
{

using namespace fitting;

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

// The median distance from the sample moved by t to the nearest original point, or infinity as
// soon as half the sample is farther than limit. Of a point farther than the limit the bounded
// search only tells that it is, and ends early; the distances of such points are found only
// when the median turns out to be one of them. hints: per sample point, the nearest found for
// it by a turn close by (-1 for none), kept up to date; they only make the searches quicker.
double MedianDistance(const PointTree& tree, const SimilarityTransform& t,
                      const std::vector<Vec>& sample,
                      double limit = std::numeric_limits<double>::infinity(),
                      std::vector<vtkIdType>* hints = nullptr)
{
  const double bound = limit * (1.0 + 1e-9);
  const double within2 =
      std::isfinite(bound) ? bound * bound * (1.0 + 1e-9) : std::numeric_limits<double>::infinity();
  const auto distance = [&](const Vec& x, vtkIdType id)
  {
    return id < 0 ? std::numeric_limits<double>::infinity()
                  : std::sqrt(vtkMath::Distance2BetweenPoints(
                        x.data(), tree.points[static_cast<size_t>(id)].data()));
  };
  std::vector<double> d(sample.size());
  bool unknown = false;
  size_t beyond = 0;
  for (size_t k = 0; k < sample.size(); ++k)
  {
    const Vec x = Transform(t, sample[k]);
    const vtkIdType id =
        FindClosestPointWithin(tree, x.data(), within2, hints ? (*hints)[k] : vtkIdType(-1));
    if (hints && id >= 0)
    {
      (*hints)[k] = id;
    }
    unknown = unknown || id < 0;
    d[k] = distance(x, id);
    if (d[k] > limit && ++beyond > sample.size() / 2)
    {
      return std::numeric_limits<double>::infinity();
    }
  }
  auto middle = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
  std::nth_element(d.begin(), middle, d.end());
  if (!unknown || std::isfinite(*middle))
  {
    return *middle;
  }
  // nth_element moved the entries: the distances are found again, in full.
  for (size_t k = 0; k < sample.size(); ++k)
  {
    const Vec x = Transform(t, sample[k]);
    d[k] = distance(x, FindClosestPoint(tree, x.data()));
  }
  std::nth_element(d.begin(), middle, d.end());
  return *middle;
}

// The rotation r about the centre.
SimilarityTransform About(const Mat& r, const Vec& centre)
{
  SimilarityTransform t;
  t.rotation = r;
  for (int i = 0; i < 3; ++i)
  {
    t.translation[i] =
        centre[i] - (r[i][0] * centre[0] + r[i][1] * centre[1] + r[i][2] * centre[2]);
  }
  return t;
}

Vec Axis(const Moments& m, int k)
{
  return Vec{m.axes[0][k], m.axes[1][k], m.axes[2][k]};
}

Mat Times(const Mat& a, const Mat& b)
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
}

// What the search shares: the original's points, the samples, where it turns about, and the
// limits.
struct SymmetrySearch
{
  const PointTree& tree;
  const Moments& m;
  const Vec& centre;
  const std::vector<Vec>& scan;
  double edgeLength;
  double maxResidual;
  // Where a turn or shift counts as a near miss worth refining: a step's move above the limit.
  double screenLimit;
};

// The turns worth refining. About an axis whose plane has reliable axes, only the half turn
// about it can map them onto themselves. About one whose plane has none: turns by any angle,
// and half turns about any axis in the plane (each a turn about the axis after the half turn
// about one of them), in steps fine enough that the farthest point moves a fraction of an
// edge; of those, the local minima of the residual within the screening limit.
std::vector<SimilarityTransform> TurnCandidates(const SymmetrySearch& search)
{
  const Moments& m = search.m;
  const Vec& centre = search.centre;
  std::vector<SimilarityTransform> candidates;
  for (int k = 0; k < 3; ++k)
  {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const double wide = std::max(m.spreads[i], m.spreads[j]);
    const double narrow = std::max(std::min(m.spreads[i], m.spreads[j]), 1e-300);
    const Vec u = Axis(m, k);
    if (wide > kCloseSpreads * narrow)
    {
      candidates.push_back(About(SpinAbout(u, vtkMath::Pi()), centre));
      continue;
    }
    double reach = 0.0;
    for (const Vec& p : search.scan)
    {
      const Vec d = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
      const double along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
      reach = std::max(
          reach, std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along)));
    }
    const double step = std::min(vtkMath::RadiansFromDegrees(kSymmetryStepDegrees),
                                 kSymmetryStepEdges * search.edgeLength / std::max(reach, 1e-300));
    const int steps = static_cast<int>(std::ceil(2.0 * vtkMath::Pi() / step));
    const Mat flips[2] = {SpinAbout(u, 0.0), SpinAbout(Axis(m, i), vtkMath::Pi())};
    for (const Mat& flip : flips)
    {
      std::vector<double> residuals(static_cast<size_t>(steps));
      std::vector<SimilarityTransform> turns(static_cast<size_t>(steps));
      // A fine model takes thousands of steps: they are measured on the worker threads.
      ParallelFor(
          steps, 16,
          [&](int64_t begin, int64_t end)
          {
            // The steps of a range follow each other: each point's nearest at one step is a
            // hint for the next.
            std::vector<vtkIdType> hints(search.scan.size(), -1);
            for (int64_t n = begin; n < end; ++n)
            {
              turns[static_cast<size_t>(n)] = About(
                  Times(SpinAbout(u, 2.0 * vtkMath::Pi() * static_cast<double>(n) / steps), flip),
                  centre);
              residuals[static_cast<size_t>(n)] =
                  MedianDistance(search.tree, turns[static_cast<size_t>(n)], search.scan,
                                 search.screenLimit, &hints);
            }
          });
      // The local minima, a step's move above the limit allowed for: the true symmetry lies
      // between two steps.
      for (int n = 0; n < steps; ++n)
      {
        const double r = residuals[static_cast<size_t>(n)];
        const double before = residuals[static_cast<size_t>((n + steps - 1) % steps)];
        const double after = residuals[static_cast<size_t>((n + 1) % steps)];
        if (r <= before && r <= after && r <= search.screenLimit)
        {
          candidates.push_back(turns[static_cast<size_t>(n)]);
        }
      }
    }
  }
  return candidates;
}

// A regular tessellation also fits itself shifted by a row along an axis it repeats along
// (a cylinder's rings): a fit can lock a row off. The shifts along the principal axes at the
// local minima of the residual, within a step's move of the limit.
std::vector<SimilarityTransform> ShiftCandidates(const SymmetrySearch& search)
{
  std::vector<SimilarityTransform> shiftCandidates;
  const int shiftSteps =
      static_cast<int>(std::round(kSymmetryShiftEdges / kSymmetryShiftStepEdges));
  for (int k = 0; k < 3; ++k)
  {
    const Vec u = Axis(search.m, k);
    std::vector<double> residuals;
    std::vector<SimilarityTransform> shifts;
    for (int n = -shiftSteps - 1; n <= shiftSteps + 1; ++n)
    {
      SimilarityTransform t;
      for (int i = 0; i < 3; ++i)
      {
        t.translation[i] = n * kSymmetryShiftStepEdges * search.edgeLength * u[i];
      }
      shifts.push_back(t);
      residuals.push_back(n == 0 ? 0.0
                                 : MedianDistance(search.tree, t, search.scan, search.screenLimit));
    }
    for (size_t n = 1; n + 1 < residuals.size(); ++n)
    {
      if (residuals[n] <= residuals[n - 1] && residuals[n] <= residuals[n + 1] &&
          residuals[n] > 0.0 &&
          residuals[n] <= search.maxResidual + kSymmetryShiftStepEdges * search.edgeLength)
      {
        shiftCandidates.push_back(shifts[n]);
      }
    }
  }
  return shiftCandidates;
}

// The fits from every candidate on the worker threads, kept in the candidates' order.
std::vector<SimilarityTransform> FitEach(const std::vector<Vec>& scan, const OriginalPoints& target,
                                         const std::vector<SimilarityTransform>& starts)
{
  std::vector<SimilarityTransform> fitted(starts.size());
  ParallelFor(static_cast<int64_t>(starts.size()), 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t k = begin; k < end; ++k)
                {
                  fitted[static_cast<size_t>(k)] =
                      RunIcp(scan, target, starts[static_cast<size_t>(k)], 1.0, 1.0,
                             kSymmetryIterations)
                          .transform;
                }
              });
  return fitted;
}

// The symmetries found so far, and where each puts the probes (the identity's first: it is no
// symmetry).
struct FoundSymmetries
{
  FoundSymmetries(const SymmetrySearch& s, const std::vector<Vec>& p)
      : search(s), probes(p), placed{p}
  {
  }

  const SymmetrySearch& search;
  const std::vector<Vec>& probes;
  std::vector<std::vector<Vec>> placed;
  std::vector<NearSymmetry> found;

  // Keeps t when it puts the probes where no earlier one does and `sample` measures it within
  // the largest residual.
  void Keep(const SimilarityTransform& t, const std::vector<Vec>& sample)
  {
    const double edgeLength = search.edgeLength;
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
      return;
    }
    const double residual = MedianDistance(search.tree, t, sample);
    if (!(residual <= search.maxResidual))
    {
      return;
    }
    placed.push_back(moved);
    found.push_back({t, residual});
  }
};

} // namespace

std::vector<NearSymmetry> NearSymmetries(vtkPolyData* original, double edgeLength,
                                         double maxResidual)
{
  if (original == nullptr || original->GetNumberOfPoints() < 3 || !(edgeLength > 0.0))
  {
    return {};
  }
  const PointTree tree = TreeOfPoints(original);
  const OriginalPoints target{original, &tree, edgeLength};
  const std::vector<Vec> points = UsedPoints(original);
  const Moments m = ComputeMoments(points);
  const Vec centre = SurfaceCentre(original, m.centroid);
  const std::vector<Vec> scan = SamplePoints(points, kSymmetryScanSample, 6);
  const std::vector<Vec> check = SamplePoints(points, kSymmetryCheckSample, 7);
  const std::vector<Vec> probes = SamplePoints(points, 16, 8);
  const SymmetrySearch search{tree,
                              m,
                              centre,
                              scan,
                              edgeLength,
                              maxResidual,
                              maxResidual + kSymmetryStepEdges * edgeLength};

  const std::vector<SimilarityTransform> turnCandidates = TurnCandidates(search);
  const std::vector<SimilarityTransform> shiftCandidates = ShiftCandidates(search);
  FoundSymmetries symmetries(search, probes);
  for (const SimilarityTransform& t : FitEach(scan, target, turnCandidates))
  {
    symmetries.Keep(t, check);
  }
  const size_t turns = symmetries.found.size();
  for (const SimilarityTransform& t : FitEach(scan, target, shiftCandidates))
  {
    symmetries.Keep(t, check);
  }
  const size_t shifts = symmetries.found.size();
  // Each turn after each shift.
  for (size_t a = turns; a < shifts; ++a)
  {
    for (size_t b = 0; b < turns; ++b)
    {
      symmetries.Keep(Compose(symmetries.found[a].motion, symmetries.found[b].motion), scan);
    }
  }
  std::vector<NearSymmetry> found = std::move(symmetries.found);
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

} // namespace emw
