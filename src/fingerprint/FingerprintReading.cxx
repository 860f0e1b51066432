#include "fingerprint/FingerprintReading.h"

#include "fingerprint/SurfaceSampling.h"
#include "io/fast/WorkerThreads.h"
#include "tracing/Alignment.h"
#include "tracing/OriginalLayout.h"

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

// Solves the 7 x 7 system m x = v (Gaussian elimination, partial pivoting); directions the
// points do not constrain (a plane's slide within itself) get a small ridge and stay near 0.
std::array<double, 7> Solve7(std::array<std::array<double, 7>, 7> m, std::array<double, 7> v)
{
  double trace = 0.0;
  for (size_t i = 0; i < 7; ++i)
    trace += m[i][i];
  for (size_t i = 0; i < 7; ++i)
    m[i][i] += 1e-9 * trace / 7.0 + 1e-300;
  for (size_t c = 0; c < 7; ++c)
  {
    size_t pivot = c;
    for (size_t r = c + 1; r < 7; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
        pivot = r;
    std::swap(m[c], m[pivot]);
    std::swap(v[c], v[pivot]);
    if (m[c][c] == 0.0)
      continue;
    for (size_t r = c + 1; r < 7; ++r)
    {
      const double f = m[r][c] / m[c][c];
      for (size_t k = c; k < 7; ++k)
        m[r][k] -= f * m[c][k];
      v[r] -= f * v[c];
    }
  }
  std::array<double, 7> x{};
  for (size_t c = 7; c-- > 0;)
  {
    double s = v[c];
    for (size_t k = c + 1; k < 7; ++k)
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

// The rigid motion and scale about the centre whose normal offsets (translation t,
// small turn w, scale s: t.n + w.((x - c) x n) + s (x - c).n) best fit the offsets.
struct RigidFit
{
  std::array<double, 7> x{};
  double Offset(const Vec3& r, const Vec3& n) const
  {
    const Vec3 rn = Cross(r, n);
    return x[0] * n[0] + x[1] * n[1] + x[2] * n[2] + x[3] * rn[0] + x[4] * rn[1] +
           x[5] * rn[2] + x[6] * Dot(r, n);
  }
};

RigidFit FitRigid(const std::vector<Vec3>& r, const std::vector<Vec3>& n,
                  const std::vector<double>& d, const std::vector<char>& use)
{
  std::array<std::array<double, 7>, 7> m{};
  std::array<double, 7> v{};
  for (size_t i = 0; i < d.size(); ++i)
  {
    if (!use[i])
      continue;
    const Vec3 rn = Cross(r[i], n[i]);
    const double row[7] = {n[i][0], n[i][1], n[i][2], rn[0], rn[1], rn[2], Dot(r[i], n[i])};
    for (size_t a = 0; a < 7; ++a)
    {
      v[a] += row[a] * d[i];
      for (size_t b = 0; b < 7; ++b)
        m[a][b] += row[a] * row[b];
    }
  }
  RigidFit fit;
  fit.x = Solve7(m, v);
  return fit;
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

  // The search reaches a few edges of either mesh: far beyond the pattern and the noise an
  // attack that keeps the shape adds, short of the other side of a thin part.
  const double limit =
      3.0 * std::max(basis.medianEdge, MedianEdgeLength(alignedSuspect));
  const SurfaceGrid grid = BuildSurfaceGrid(alignedSuspect, limit);

  Vec3 centre{0, 0, 0};
  for (const Vec3& x : basis.points)
    centre = {centre[0] + x[0], centre[1] + x[1], centre[2] + x[2]};
  centre = {centre[0] / n, centre[1] / n, centre[2] / n};
  std::vector<Vec3> arm(n);
  for (size_t i = 0; i < n; ++i)
    arm[i] = Sub(basis.points[i], centre);

  // Only points the pattern moves are read; the marks' regions carry nothing.
  std::vector<char> carries(n, 0);
  for (size_t i = 0; i < n; ++i)
    carries[i] = basis.offsets[i + 1] > basis.offsets[i] ? 1 : 0;

  Motion motion;
  motion.centre = centre;
  std::vector<double> offset(n, 0.0);
  std::vector<char> found(n, 0);
  RigidFit fit;
  for (int round = 0; round < kRefinementRounds; ++round)
  {
    ParallelFor(static_cast<int64_t>(n), 2048, [&](int64_t begin, int64_t end) {
      for (int64_t p = begin; p < end; ++p)
      {
        const size_t i = static_cast<size_t>(p);
        found[i] = 0;
        if (!carries[i] || Dot(basis.normals[i], basis.normals[i]) == 0.0)
          continue;
        const Vec3 x = motion.Point(basis.points[i]);
        const Vec3 normal = motion.Normal(basis.normals[i]);
        Vec3 q;
        if (!ClosestSurfacePoint(grid, x, q))
          continue;
        const Vec3 d = Sub(q, x);
        const double along = Dot(d, normal);
        const Vec3 across{d[0] - along * normal[0], d[1] - along * normal[1],
                          d[2] - along * normal[2]};
        // A closest point off to the side is a crop's edge or another sheet, not this point's
        // surface.
        if (Dot(across, across) > 0.25 * limit * limit)
          continue;
        offset[i] = along;
        found[i] = 1;
      }
    });
    std::vector<double> values;
    for (size_t i = 0; i < n; ++i)
      if (found[i])
        values.push_back(offset[i]);
    if (values.size() < 16)
    {
      return reading;
    }
    const double median = Median(values);
    for (double& v : values)
      v = std::fabs(v - median);
    const double spread = 1.4826 * Median(values);
    std::vector<char> use(n, 0);
    for (size_t i = 0; i < n; ++i)
      use[i] = found[i] && std::fabs(offset[i] - median) <= kClipSpreads * spread + 1e-300;
    fit = FitRigid(arm, basis.normals, offset, use);
    if (round + 1 == kRefinementRounds)
      break;
    // Move the query points by the fit: translation, small turn and scale about the centre.
    const Vec3 t{fit.x[0], fit.x[1], fit.x[2]};
    const Vec3 w{fit.x[3], fit.x[4], fit.x[5]};
    const double s = fit.x[6];
    const std::array<Vec3, 3> step{{{1 + s, -w[2], w[1]}, {w[2], 1 + s, -w[0]}, {-w[1], w[0], 1 + s}}};
    std::array<Vec3, 3> a{};
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 3; ++c)
        a[r][c] = step[r][0] * motion.a[0][c] + step[r][1] * motion.a[1][c] +
                  step[r][2] * motion.a[2][c];
    const Vec3 b{Dot(step[0], motion.b) + t[0], Dot(step[1], motion.b) + t[1],
                 Dot(step[2], motion.b) + t[2]};
    motion.a = a;
    motion.b = b;
  }
  reading.refinementShift = std::sqrt(Dot(motion.b, motion.b)) / basis.diagonal;
  {
    const double c = std::max(-1.0, std::min(1.0, (motion.a[0][0] + motion.a[1][1] +
                                                     motion.a[2][2] - 1.0) / 2.0));
    reading.refinementTurn = std::acos(c);
  }

  // The residual offsets, clipped to a few robust spreads.
  std::vector<double> residual(n, 0.0);
  std::vector<double> values;
  for (size_t i = 0; i < n; ++i)
    if (found[i])
    {
      residual[i] = offset[i] - fit.Offset(arm[i], basis.normals[i]);
      values.push_back(residual[i]);
    }
  const double median = Median(values);
  for (double& v : values)
    v = std::fabs(v - median);
  const double clip = kClipSpreads * 1.4826 * Median(values);
  double sum2 = 0.0;
  int sampled = 0;
  for (size_t i = 0; i < n; ++i)
    if (found[i])
    {
      residual[i] = std::max(-clip, std::min(clip, residual[i]));
      sum2 += residual[i] * residual[i];
      ++sampled;
    }
  reading.sampledPoints = sampled;
  reading.residualSpread = std::sqrt(sum2 / std::max(sampled, 1)) / basis.diagonal;

  // Each bump's coefficient: the weighted mean offset under it.
  const size_t k = static_cast<size_t>(basis.bumpCount);
  std::vector<double> weighted(k, 0.0), seen(k, 0.0), total(k, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (int64_t e = basis.offsets[i]; e < basis.offsets[i + 1]; ++e)
    {
      const size_t bump = static_cast<size_t>(basis.bump[static_cast<size_t>(e)]);
      const double w = basis.weight[static_cast<size_t>(e)];
      total[bump] += w;
      if (found[i])
      {
        seen[bump] += w;
        weighted[bump] += w * residual[i];
      }
    }
  std::vector<int> counted;
  std::vector<double> coefficient;
  double norm2 = 0.0;
  for (size_t b = 0; b < k; ++b)
    if (total[b] > 0 && seen[b] >= kMinimumCoverage * total[b])
    {
      counted.push_back(static_cast<int>(b));
      coefficient.push_back(weighted[b] / seen[b]);
      norm2 += coefficient.back() * coefficient.back();
    }
  reading.coefficientCount = static_cast<int>(counted.size());
  reading.coefficientRms =
      counted.empty() ? 0.0 : std::sqrt(norm2 / counted.size()) / basis.diagonal;
  if (counted.empty() || !(norm2 > 0))
  {
    return reading;
  }
  reading.read = true;
  const double norm = std::sqrt(norm2);
  for (GeometricIdReading& id : reading.ids)
  {
    const std::vector<int8_t> signs =
        FingerprintSigns(key, originalDigest, id.id, basis.bumpCount);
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
  return ReadGeometricLayer(BuildFingerprintBasis(layout.mesh), alignedSuspect, key,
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
