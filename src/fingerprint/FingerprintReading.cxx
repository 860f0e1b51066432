#include "fingerprint/FingerprintReading.h"

#include "fingerprint/SurfaceSampling.h"
#include "platform/WorkerThreads.h"
#include "tracing/Alignment.h"
#include "tracing/OriginalLayout.h"
#include "tracing/PointTree.h"

#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace emw
{
namespace
{

constexpr int kRefinementRounds = 3;
// Offsets farther from the median than this many robust spreads are clipped: a crop's edge or
// a spike weighs no more than an ordinary point.
constexpr double kClipSpreads = 4.0;
// A bump counts when the suspect was found under at least this share of its weight.
constexpr double kMinimumCoverage = 0.25;

Vec3 Sub(const Vec3& a, const Vec3& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Vec3& a, const Vec3& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Distance2(const Vec3& a, const Vec3& b)
{
  const Vec3 d = Sub(a, b);
  return Dot(d, d);
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// x -> A (x - centre) + centre + b: where the refinement puts an original point on the suspect.
struct Motion
{
  std::array<Vec3, 3> a{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Vec3 b{0, 0, 0};
  Vec3 centre{0, 0, 0};

  Vec3 Point(const Vec3& x) const
  {
    const Vec3 r = Sub(x, centre);
    return {Dot(a[0], r) + centre[0] + b[0], Dot(a[1], r) + centre[1] + b[1],
            Dot(a[2], r) + centre[2] + b[2]};
  }
  Vec3 Normal(const Vec3& n) const
  {
    Vec3 m{Dot(a[0], n), Dot(a[1], n), Dot(a[2], n)};
    const double l = std::sqrt(Dot(m, m));
    return l > 0 ? Vec3{m[0] / l, m[1] / l, m[2] / l} : n;
  }
};

constexpr size_t kUnknowns = 7 + FingerprintBasis::kSmoothingTerms;
using Row = std::array<double, kUnknowns>;

// Solves m x = v (Gaussian elimination, partial pivoting). The unknowns are scaled alike
// (arms in diagonals, the smoothing terms by their spread), and directions the offsets hardly
// constrain (a plane's slide within itself, a turn about a torus's axis) get a ridge that keeps
// them near 0.
Row Solve(std::array<Row, kUnknowns> m, Row v)
{
  const size_t u = kUnknowns;
  double trace = 0.0;
  for (size_t i = 0; i < u; ++i)
    trace += m[i][i];
  for (size_t i = 0; i < u; ++i)
    m[i][i] += 1e-3 * trace / static_cast<double>(u) + 1e-300;
  for (size_t c = 0; c < u; ++c)
  {
    size_t pivot = c;
    for (size_t r = c + 1; r < u; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
        pivot = r;
    std::swap(m[c], m[pivot]);
    std::swap(v[c], v[pivot]);
    if (m[c][c] == 0.0)
      continue;
    for (size_t r = c + 1; r < u; ++r)
    {
      const double f = m[r][c] / m[c][c];
      for (size_t k = c; k < u; ++k)
        m[r][k] -= f * m[c][k];
      v[r] -= f * v[c];
    }
  }
  Row x{};
  for (size_t c = u; c-- > 0;)
  {
    double s = v[c];
    for (size_t k = c + 1; k < u; ++k)
      s -= m[c][k] * x[k];
    x[c] = m[c][c] != 0.0 ? s / m[c][c] : 0.0;
  }
  return x;
}

double Median(std::vector<double> values)
{
  if (values.empty())
    return 0.0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// The offsets explained by the original alone: a rigid motion and scale about the centre
// (translation t, small turn w, scale s: t.n + w.((x - c) x n) + s (x - c).n) and the
// smoothing terms, fitted by least squares.
struct OffsetFit
{
  Row x{};
  std::array<double, FingerprintBasis::kSmoothingTerms> termScale{};

  Row Terms(const Vec3& r, const Vec3& n,
            const std::array<float, FingerprintBasis::kSmoothingTerms>& smoothing) const
  {
    const Vec3 rn = Cross(r, n);
    Row row{n[0], n[1], n[2], rn[0], rn[1], rn[2], Dot(r, n)};
    for (size_t j = 0; j < smoothing.size(); ++j)
      row[7 + j] = smoothing[j] * termScale[j];
    return row;
  }
  double Offset(const Vec3& r, const Vec3& n,
                const std::array<float, FingerprintBasis::kSmoothingTerms>& smoothing) const
  {
    const Row row = Terms(r, n, smoothing);
    double sum = 0.0;
    for (size_t a = 0; a < kUnknowns; ++a)
      sum += row[a] * x[a];
    return sum;
  }
};

using SmoothingTerms = std::array<float, FingerprintBasis::kSmoothingTerms>;

// Where the suspect was measured: points of the original's surface, each with its normal, its
// arm from the centre (in diagonals), its smoothing terms and bump weights, and the suspect's
// offset along the normal there.
struct Samples
{
  std::vector<Vec3> arm, normal;
  std::vector<SmoothingTerms> smoothing;
  std::vector<double> offset;
  std::vector<char> found;
  // Sample i's bumps are entries [first[i], first[i + 1]) of bump and weight.
  std::vector<int64_t> first;
  std::vector<int> bump;
  std::vector<double> weight;
};

OffsetFit FitOffsets(const Samples& samples, const std::vector<char>& use)
{
  OffsetFit fit;
  const size_t n = samples.offset.size();
  // Each smoothing term scaled to a unit spread over the samples used.
  std::array<double, FingerprintBasis::kSmoothingTerms> sum2{};
  double used = 0.0;
  for (size_t i = 0; i < n; ++i)
    if (use[i])
    {
      used += 1.0;
      for (size_t j = 0; j < sum2.size(); ++j)
        sum2[j] += samples.smoothing[i][j] * samples.smoothing[i][j];
    }
  for (size_t j = 0; j < sum2.size(); ++j)
    fit.termScale[j] = sum2[j] > 0 ? std::sqrt(used / sum2[j]) : 0.0;
  std::array<Row, kUnknowns> m{};
  Row v{};
  for (size_t i = 0; i < n; ++i)
  {
    if (!use[i])
      continue;
    const Row row = fit.Terms(samples.arm[i], samples.normal[i], samples.smoothing[i]);
    for (size_t a = 0; a < kUnknowns; ++a)
    {
      v[a] += row[a] * samples.offset[i];
      for (size_t b = 0; b < kUnknowns; ++b)
        m[a][b] += row[a] * row[b];
    }
  }
  fit.x = Solve(m, v);
  return fit;
}

// The samples found, and those within a few robust spreads of their median: the ones a fit
// uses.
std::vector<char> Inliers(const Samples& samples)
{
  std::vector<double> values;
  for (size_t i = 0; i < samples.offset.size(); ++i)
    if (samples.found[i])
      values.push_back(samples.offset[i]);
  const double median = Median(values);
  for (double& v : values)
    v = std::fabs(v - median);
  const double spread = 1.4826 * Median(values);
  std::vector<char> use(samples.offset.size(), 0);
  for (size_t i = 0; i < samples.offset.size(); ++i)
    use[i] =
        samples.found[i] && std::fabs(samples.offset[i] - median) <= kClipSpreads * spread + 1e-300;
  return use;
}

// What is left of the offsets once the fit is taken off, clipped to a few robust spreads,
// averaged under every bump: the bumps' coefficients (0 where too little of a bump was seen),
// and the residual's RMS.
struct Coefficients
{
  std::vector<double> value;
  std::vector<char> counted;
  double residualRms = 0.0;
  int sampled = 0;
};

Coefficients Coefficients_(const Samples& samples, const OffsetFit& fit, int bumpCount,
                           const std::vector<double>& totalWeight)
{
  const size_t n = samples.offset.size();
  std::vector<double> residual(n, 0.0);
  std::vector<double> values;
  for (size_t i = 0; i < n; ++i)
    if (samples.found[i])
    {
      residual[i] =
          samples.offset[i] - fit.Offset(samples.arm[i], samples.normal[i], samples.smoothing[i]);
      values.push_back(residual[i]);
    }
  const double median = Median(values);
  for (double& v : values)
    v = std::fabs(v - median);
  const double clip = kClipSpreads * 1.4826 * Median(values);
  Coefficients c;
  double sum2 = 0.0;
  for (size_t i = 0; i < n; ++i)
    if (samples.found[i])
    {
      residual[i] = std::max(-clip, std::min(clip, residual[i]));
      sum2 += residual[i] * residual[i];
      ++c.sampled;
    }
  c.residualRms = std::sqrt(sum2 / std::max(c.sampled, 1));
  const size_t k = static_cast<size_t>(bumpCount);
  std::vector<double> weighted(k, 0.0), seen(k, 0.0);
  for (size_t i = 0; i < n; ++i)
    if (samples.found[i])
      for (int64_t e = samples.first[i]; e < samples.first[i + 1]; ++e)
      {
        const size_t bump = static_cast<size_t>(samples.bump[static_cast<size_t>(e)]);
        const double w = samples.weight[static_cast<size_t>(e)];
        seen[bump] += w;
        weighted[bump] += w * residual[i];
      }
  // A bump counts when the samples under it weigh at least a share of what its part of the
  // surface should get: a suspect of fewer points than the original has less weight
  // everywhere, a crop none where it cut.
  double seenAll = 0.0, totalAll = 0.0;
  for (size_t b = 0; b < k; ++b)
  {
    seenAll += seen[b];
    totalAll += totalWeight[b];
  }
  const double density = totalAll > 0 ? seenAll / totalAll : 0.0;
  c.value.assign(k, 0.0);
  c.counted.assign(k, 0);
  for (size_t b = 0; b < k; ++b)
    if (totalWeight[b] > 0 && seen[b] > 0 && seen[b] >= kMinimumCoverage * density * totalWeight[b])
    {
      c.counted[b] = 1;
      c.value[b] = weighted[b] / seen[b];
    }
  return c;
}

Vec3 Mean(const std::vector<Vec3>& points)
{
  Vec3 centre{0, 0, 0};
  for (const Vec3& x : points)
    centre = {centre[0] + x[0], centre[1] + x[1], centre[2] + x[2]};
  const double n = static_cast<double>(std::max<size_t>(points.size(), 1));
  return {centre[0] / n, centre[1] / n, centre[2] / n};
}

// The inverse of the motion's map.
Motion Inverse(const Motion& m)
{
  const auto& a = m.a;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Motion inverse;
  inverse.centre = m.centre;
  if (!(std::fabs(det) > 0))
    return inverse;
  inverse.a[0] = {(a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det,
                  (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det,
                  (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det};
  inverse.a[1] = {(a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det,
                  (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det,
                  (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det};
  inverse.a[2] = {(a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det,
                  (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det,
                  (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det};
  // x = A (y - c) + c + b  <=>  y = A^-1 (x - c - b) + c
  const Vec3 ib{Dot(inverse.a[0], m.b), Dot(inverse.a[1], m.b), Dot(inverse.a[2], m.b)};
  inverse.b = {-ib[0], -ib[1], -ib[2]};
  return inverse;
}

} // namespace

GeometricLayerReading ReadGeometricLayer(const FingerprintBasis& basis, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids)
{
  GeometricLayerReading reading;
  for (const std::string& id : ids)
    reading.ids.push_back({id, 0.0, 1.0});
  const size_t n = basis.points.size();
  reading.originalPoints = static_cast<int>(n);
  if (basis.bumpCount == 0 || alignedSuspect == nullptr ||
      alignedSuspect->GetNumberOfPoints() == 0 || alignedSuspect->GetPolys() == nullptr ||
      alignedSuspect->GetPolys()->GetNumberOfCells() == 0)
  {
    return reading;
  }
  const size_t k = static_cast<size_t>(basis.bumpCount);
  std::vector<double> totalWeight(k, 0.0);
  for (size_t e = 0; e < basis.bump.size(); ++e)
    totalWeight[static_cast<size_t>(basis.bump[e])] += basis.weight[e];

  // The search reaches a few edges of either mesh, or six times the typical distance of the
  // suspect's points from the original's (measured on a few thousand of them) when noise has
  // moved them farther: far beyond the pattern, short of the other side of a thin part.
  const std::vector<Vec3> suspectPoints = PointsOf(alignedSuspect);
  double limit = 3.0 * std::max(basis.medianEdge, MedianEdgeLength(alignedSuspect));
  {
    const PointTree tree = BuildPointTree(basis.points);
    const size_t step = std::max<size_t>(1, suspectPoints.size() / 4000);
    std::vector<double> distances;
    vtkIdType hint = -1;
    for (size_t i = 0; i < suspectPoints.size(); i += step)
    {
      hint = FindClosestPoint(tree, suspectPoints[i].data(), hint);
      distances.push_back(
          std::sqrt(Distance2(suspectPoints[i], basis.points[static_cast<size_t>(hint)])));
    }
    limit = std::max(limit, 6.0 * Median(distances));
  }
  const SurfaceGrid originalGrid = BuildSurfaceGrid(basis.points, basis.triangles, limit);
  const Vec3 centre = Mean(basis.points);
  const auto armOf = [&](const Vec3& x)
  {
    const Vec3 r = Sub(x, centre);
    return Vec3{r[0] / basis.diagonal, r[1] / basis.diagonal, r[2] / basis.diagonal};
  };

  // First the suspect's surface at the original's points: the pattern is read where it was
  // written, and the small rigid motion left by the alignment is fitted and taken off.
  Samples atOriginal;
  atOriginal.arm.resize(n);
  for (size_t i = 0; i < n; ++i)
    atOriginal.arm[i] = armOf(basis.points[i]);
  atOriginal.normal = basis.normals;
  atOriginal.smoothing = basis.smoothing;
  atOriginal.offset.assign(n, 0.0);
  atOriginal.found.assign(n, 0);
  atOriginal.first = basis.offsets;
  atOriginal.bump = basis.bump;
  atOriginal.weight = basis.weight;
  const SurfaceGrid suspectGrid = BuildSurfaceGrid(alignedSuspect, limit);
  Motion motion;
  motion.centre = centre;
  OffsetFit fit;
  for (int round = 0; round < kRefinementRounds; ++round)
  {
    ParallelFor(static_cast<int64_t>(n), 2048,
                [&](int64_t begin, int64_t end)
                {
                  for (int64_t p = begin; p < end; ++p)
                  {
                    const size_t i = static_cast<size_t>(p);
                    atOriginal.found[i] = 0;
                    // Only points the pattern moves are read; the marks' regions carry nothing.
                    if (basis.offsets[i + 1] == basis.offsets[i] ||
                        Dot(basis.normals[i], basis.normals[i]) == 0.0)
                      continue;
                    const Vec3 x = motion.Point(basis.points[i]);
                    const Vec3 normal = motion.Normal(basis.normals[i]);
                    Vec3 q;
                    if (!ClosestSurfacePoint(suspectGrid, x, q))
                      continue;
                    const Vec3 d = Sub(q, x);
                    const double along = Dot(d, normal);
                    const Vec3 across{d[0] - along * normal[0], d[1] - along * normal[1],
                                      d[2] - along * normal[2]};
                    // A closest point off to the side is a crop's edge or another sheet, not this
                    // point's surface.
                    if (Dot(across, across) > 0.25 * limit * limit)
                      continue;
                    atOriginal.offset[i] = along;
                    atOriginal.found[i] = 1;
                  }
                });
    if (std::count(atOriginal.found.begin(), atOriginal.found.end(), 1) < 16)
    {
      return reading;
    }
    fit = FitOffsets(atOriginal, Inliers(atOriginal));
    if (round + 1 == kRefinementRounds)
      break;
    // Move the query points by the fit: translation, small turn and scale about the centre.
    const Vec3 t{fit.x[0], fit.x[1], fit.x[2]};
    const Vec3 w{fit.x[3] / basis.diagonal, fit.x[4] / basis.diagonal, fit.x[5] / basis.diagonal};
    const double s = fit.x[6] / basis.diagonal;
    const std::array<Vec3, 3> step{
        {{1 + s, -w[2], w[1]}, {w[2], 1 + s, -w[0]}, {-w[1], w[0], 1 + s}}};
    std::array<Vec3, 3> a{};
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 3; ++c)
        a[r][c] =
            step[r][0] * motion.a[0][c] + step[r][1] * motion.a[1][c] + step[r][2] * motion.a[2][c];
    const Vec3 b{Dot(step[0], motion.b) + t[0], Dot(step[1], motion.b) + t[1],
                 Dot(step[2], motion.b) + t[2]};
    motion.a = a;
    motion.b = b;
  }
  reading.refinementShift = std::sqrt(Dot(motion.b, motion.b)) / basis.diagonal;
  {
    // The turn from the skew part of the map, which a scale does not touch.
    const Vec3 axial{(motion.a[2][1] - motion.a[1][2]) / 2, (motion.a[0][2] - motion.a[2][0]) / 2,
                     (motion.a[1][0] - motion.a[0][1]) / 2};
    reading.refinementTurn = std::asin(std::min(1.0, std::sqrt(Dot(axial, axial))));
  }
  const Coefficients fromOriginal = Coefficients_(atOriginal, fit, basis.bumpCount, totalWeight);

  // Then the original's surface under the suspect's points, brought back by the refined
  // motion: each suspect point's own offset, where the pattern and the noise a leaker adds
  // both sit on the point (on a noisy surface the closest point found above follows the
  // spikes more than the pattern). The sample's normal, smoothing terms and bump weights are
  // interpolated over the original's triangle as the copy's surface interpolates its points.
  Samples atSuspect;
  {
    const size_t m = suspectPoints.size();
    const Motion back = Inverse(motion);
    atSuspect.arm.resize(m);
    atSuspect.normal.resize(m);
    atSuspect.smoothing.resize(m);
    atSuspect.offset.assign(m, 0.0);
    atSuspect.found.assign(m, 0);
    std::vector<int> triangleOf(m, -1);
    std::vector<std::array<double, 3>> weights(m);
    ParallelFor(static_cast<int64_t>(m), 2048,
                [&](int64_t begin, int64_t end)
                {
                  for (int64_t p = begin; p < end; ++p)
                  {
                    const size_t i = static_cast<size_t>(p);
                    const Vec3 y = back.Point(suspectPoints[i]);
                    Vec3 q;
                    int t;
                    if (!ClosestSurfacePoint(originalGrid, y, q, t))
                      continue;
                    const auto& corner = originalGrid.corners[static_cast<size_t>(t)];
                    const auto& tri = originalGrid.triangles[static_cast<size_t>(t)];
                    std::array<double, 3> beta = Barycentric(q, tri[0], tri[1], tri[2]);
                    Vec3 normal{0, 0, 0};
                    SmoothingTerms terms{};
                    bool carries = false;
                    for (size_t c = 0; c < 3; ++c)
                    {
                      const size_t v = static_cast<size_t>(corner[c]);
                      for (size_t a = 0; a < 3; ++a)
                        normal[a] += beta[c] * basis.normals[v][a];
                      for (size_t j = 0; j < terms.size(); ++j)
                        terms[j] += static_cast<float>(beta[c] * basis.smoothing[v][j]);
                      carries = carries || basis.offsets[v + 1] > basis.offsets[v];
                    }
                    const double length = std::sqrt(Dot(normal, normal));
                    if (!carries || !(length > 0))
                      continue;
                    normal = {normal[0] / length, normal[1] / length, normal[2] / length};
                    const Vec3 d = Sub(y, q);
                    const double along = Dot(d, normal);
                    const Vec3 across{d[0] - along * normal[0], d[1] - along * normal[1],
                                      d[2] - along * normal[2]};
                    if (Dot(across, across) > 0.25 * limit * limit)
                      continue;
                    atSuspect.arm[i] = armOf(q);
                    atSuspect.normal[i] = normal;
                    atSuspect.smoothing[i] = terms;
                    atSuspect.offset[i] = along;
                    atSuspect.found[i] = 1;
                    triangleOf[i] = t;
                    weights[i] = beta;
                  }
                });
    // The bump weights, interpolated from the triangle's corners.
    atSuspect.first.assign(m + 1, 0);
    std::vector<std::pair<int, double>> merged;
    for (size_t i = 0; i < m; ++i)
    {
      atSuspect.first[i] = static_cast<int64_t>(atSuspect.bump.size());
      if (!atSuspect.found[i])
        continue;
      merged.clear();
      const auto& corner = originalGrid.corners[static_cast<size_t>(triangleOf[i])];
      for (size_t c = 0; c < 3; ++c)
      {
        const size_t v = static_cast<size_t>(corner[c]);
        for (int64_t e = basis.offsets[v]; e < basis.offsets[v + 1]; ++e)
          merged.emplace_back(basis.bump[static_cast<size_t>(e)],
                              weights[i][c] * basis.weight[static_cast<size_t>(e)]);
      }
      std::sort(merged.begin(), merged.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t e = 0; e < merged.size();)
      {
        double w = 0.0;
        size_t f = e;
        for (; f < merged.size() && merged[f].first == merged[e].first; ++f)
          w += merged[f].second;
        if (w > 0)
        {
          atSuspect.bump.push_back(merged[e].first);
          atSuspect.weight.push_back(w);
        }
        e = f;
      }
    }
    atSuspect.first[m] = static_cast<int64_t>(atSuspect.bump.size());
  }
  Coefficients fromSuspect;
  if (std::count(atSuspect.found.begin(), atSuspect.found.end(), 1) >= 16)
  {
    fromSuspect = Coefficients_(atSuspect, FitOffsets(atSuspect, Inliers(atSuspect)),
                                basis.bumpCount, totalWeight);
  }

  // The suspect's own points carry the pattern with the noise a leaker adds on them, so their
  // reading is used; on a noisy surface the closest points found at the original's points
  // follow the spikes more than the pattern. A suspect with far fewer points than the original
  // (decimated) holds the pattern better between its points too: then both readings are
  // added, each scaled to unit length. The choice and the scales come from the data alone,
  // never from an ID's signs, so the bound below holds.
  const bool both = 4 * fromSuspect.sampled < fromOriginal.sampled;
  const auto lengthOf = [](const Coefficients& c)
  {
    double sum2 = 0.0;
    for (size_t b = 0; b < c.counted.size(); ++b)
      if (c.counted[b])
        sum2 += c.value[b] * c.value[b];
    return std::sqrt(sum2);
  };
  const double lengthA = both ? lengthOf(fromOriginal) : 0.0;
  const double lengthB = lengthOf(fromSuspect);
  std::vector<int> counted;
  std::vector<double> coefficient;
  double norm2 = 0.0;
  for (size_t b = 0; b < k; ++b)
  {
    double u = 0.0;
    bool any = false;
    if (lengthA > 0 && fromOriginal.counted[b])
    {
      u += fromOriginal.value[b] / lengthA;
      any = true;
    }
    if (lengthB > 0 && fromSuspect.counted[b])
    {
      u += fromSuspect.value[b] / lengthB;
      any = true;
    }
    if (any)
    {
      counted.push_back(static_cast<int>(b));
      coefficient.push_back(u);
      norm2 += u * u;
    }
  }
  reading.sampledPoints = fromOriginal.sampled;
  reading.suspectSamples = fromSuspect.sampled;
  reading.residualSpread = fromOriginal.residualRms / basis.diagonal;
  reading.suspectResidualSpread = fromSuspect.residualRms / basis.diagonal;
  reading.coefficientCount = static_cast<int>(counted.size());
  reading.coefficientRms = 0.0;
  {
    double sum2 = 0.0;
    int count = 0;
    for (const Coefficients* c : std::array<const Coefficients*, 2>{&fromOriginal, &fromSuspect})
      for (size_t b = 0; b < c->counted.size(); ++b)
        if (c->counted[b])
        {
          sum2 += c->value[b] * c->value[b];
          ++count;
        }
    reading.coefficientRms = count > 0 ? std::sqrt(sum2 / count) / basis.diagonal : 0.0;
  }
  if (counted.empty() || !(norm2 > 0))
  {
    return reading;
  }
  reading.read = true;
  reading.bumpCount = basis.bumpCount;
  reading.bumps = counted;
  reading.coefficients = coefficient;
  for (int b : counted)
  {
    reading.bumpCentres.push_back(basis.centres[static_cast<size_t>(b)]);
  }
  const double norm = std::sqrt(norm2);
  for (GeometricIdReading& id : reading.ids)
  {
    const std::vector<int8_t> signs = FingerprintSigns(key, originalDigest, id.id, basis.bumpCount);
    double sum = 0.0;
    for (size_t c = 0; c < counted.size(); ++c)
      sum += coefficient[c] * signs[static_cast<size_t>(counted[c])];
    id.statistic = sum / norm;
    id.probability = id.statistic > 0 ? std::exp(-id.statistic * id.statistic / 2.0) : 1.0;
  }
  return reading;
}

GeometricLayerReading ReadGeometricLayer(const OriginalLayout& layout, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids)
{
  if (layout.marks.empty())
  {
    return ReadGeometricLayer(FingerprintBasis(), alignedSuspect, key, originalDigest, ids);
  }
  return ReadGeometricLayer(BuildFingerprintBasis(layout.mesh, true), alignedSuspect, key,
                            originalDigest, ids);
}

GeometricLayerReading ReadGeometricLayer(vtkPolyData* original, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids)
{
  return ReadGeometricLayer(ComputeOriginalLayout(original), alignedSuspect, key, originalDigest,
                            ids);
}

} // namespace emw
