#include "tracing/ShapeSignature.h"

#include "fingerprint/SurfaceSampling.h"

#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmoothPolyDataFilter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace emw
{
namespace
{

constexpr size_t kSamples = 4096;
constexpr size_t kPairSamples = 1024; // D2 over all pairs of this many samples of a part
constexpr size_t kTriples = 32768;
constexpr double kD2Range = 3.0;     // distances up to 3 times the mean
constexpr double kRadialRange = 2.5; // distances to the centroid up to 2.5 times the mean
constexpr double kPi = 3.14159265358979323846;
constexpr int kSmoothingPairs = 2;
constexpr double kSpreadWeight = 0.25;
// A half is preferred only when it is clearly nearer than the whole: an uncropped suspect's
// whole resembles some other model's half more often than its own model's whole otherwise.
constexpr double kHalfPenalty = 1.25;
// Likewise for the smoothed shapes, so that an unsmoothed copy prefers its model's own shape.
constexpr double kSmoothedPenalty = 1.1;
constexpr int kSmoothedSteps[kSignatureVariants - 1] = {3, 10};

Vec3 Sub(const Vec3& a, const Vec3& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Vec3& a, const Vec3& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Norm(const Vec3& a)
{
  return std::sqrt(Dot(a, a));
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A counter-based generator (splitmix64): the same stream on every platform and thread, unlike
// the standard distributions, whose mappings are the library's own.
uint64_t Mix(uint64_t x)
{
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double Fraction(double x)
{
  return x - std::floor(x);
}

struct Face
{
  std::array<Vec3, 3> corners;
  double area = 0.0;
  double key = 0.0;
};

struct Surface
{
  std::vector<Face> faces;
  std::vector<Vec3> samples;
};

// Samples spread over the surface by area: the triangles in an order their geometry alone
// fixes (distance of their centroid from the surface's, then area), so that renumbering and
// reordering give the same samples; the n-th sample at the n-th equal step of the cumulative
// area, its place in its triangle from a low-discrepancy sequence; then in a fixed shuffled
// order, so that any prefix spreads over the whole surface.
// Taubin's smoothing (a shrinking step, then an inflating one) of the points over the
// triangles' edges: noise wrinkles a dense region's triangles and inflates their area, which
// would weigh that region more; the smoothing irons it out and leaves the shape's scale alone.
void SmoothPoints(std::vector<Vec3>& points, const std::vector<std::array<int64_t, 3>>& triangles)
{
  std::vector<std::pair<int64_t, int64_t>> edges;
  edges.reserve(3 * triangles.size());
  for (const auto& t : triangles)
  {
    for (size_t i = 0; i < 3; ++i)
    {
      const int64_t a = t[i];
      const int64_t b = t[(i + 1) % 3];
      if (a != b)
      {
        edges.emplace_back(std::min(a, b), std::max(a, b));
      }
    }
  }
  std::sort(edges.begin(), edges.end());
  // A boundary's points stay: smoothing would pull an open surface's rim inwards, more on a
  // coarse tessellation than on a fine one.
  std::vector<char> fixed(points.size(), 0);
  for (size_t i = 0; i < edges.size();)
  {
    size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i])
    {
      ++j;
    }
    if (j - i == 1)
    {
      fixed[static_cast<size_t>(edges[i].first)] = 1;
      fixed[static_cast<size_t>(edges[i].second)] = 1;
    }
    i = j;
  }
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Vec3> sum(points.size());
  std::vector<double> count(points.size());
  for (int step = 0; step < 2 * kSmoothingPairs; ++step)
  {
    const double factor = step % 2 == 0 ? 0.5 : -0.53;
    std::fill(sum.begin(), sum.end(), Vec3{0.0, 0.0, 0.0});
    std::fill(count.begin(), count.end(), 0.0);
    for (const auto& [a, b] : edges)
    {
      for (size_t k = 0; k < 3; ++k)
      {
        sum[static_cast<size_t>(a)][k] += points[static_cast<size_t>(b)][k];
        sum[static_cast<size_t>(b)][k] += points[static_cast<size_t>(a)][k];
      }
      count[static_cast<size_t>(a)] += 1.0;
      count[static_cast<size_t>(b)] += 1.0;
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
      if (count[i] > 0.0 && !fixed[i])
      {
        for (size_t k = 0; k < 3; ++k)
        {
          points[i][k] += factor * (sum[i][k] / count[i] - points[i][k]);
        }
      }
    }
  }
}

Surface SampleSurface(vtkPolyData* mesh)
{
  std::vector<Vec3> points = PointsOf(mesh);
  const std::vector<std::array<int64_t, 3>> triangles = TrianglesOf(mesh);
  SmoothPoints(points, triangles);
  Surface surface;
  std::vector<Face>& faces = surface.faces;
  faces.reserve(triangles.size());
  Vec3 centroid{};
  double total = 0.0;
  for (const auto& t : triangles)
  {
    Face f;
    for (size_t i = 0; i < 3; ++i)
    {
      f.corners[i] = points[static_cast<size_t>(t[i])];
    }
    f.area = 0.5 * Norm(Cross(Sub(f.corners[1], f.corners[0]), Sub(f.corners[2], f.corners[0])));
    if (!(f.area > 0.0) || !std::isfinite(f.area))
    {
      continue;
    }
    for (size_t k = 0; k < 3; ++k)
    {
      centroid[k] += f.area * (f.corners[0][k] + f.corners[1][k] + f.corners[2][k]) / 3.0;
    }
    total += f.area;
    faces.push_back(f);
  }
  if (faces.empty())
  {
    return surface;
  }
  for (double& c : centroid)
  {
    c /= total;
  }
  for (Face& f : faces)
  {
    // Corners nearest the centroid first, so that a corner rotation samples the same points.
    std::array<double, 3> d{};
    for (size_t i = 0; i < 3; ++i)
    {
      d[i] = Norm(Sub(f.corners[i], centroid));
    }
    std::array<size_t, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d[a] < d[b]; });
    f.corners = {f.corners[order[0]], f.corners[order[1]], f.corners[order[2]]};
    const Vec3 mid{(f.corners[0][0] + f.corners[1][0] + f.corners[2][0]) / 3.0,
                   (f.corners[0][1] + f.corners[1][1] + f.corners[2][1]) / 3.0,
                   (f.corners[0][2] + f.corners[1][2] + f.corners[2][2]) / 3.0};
    f.key = Norm(Sub(mid, centroid));
  }
  std::stable_sort(faces.begin(), faces.end(),
                   [](const Face& a, const Face& b)
                   { return a.key != b.key ? a.key < b.key : a.area < b.area; });

  std::vector<Vec3>& samples = surface.samples;
  samples.reserve(kSamples);
  size_t face = 0;
  double before = 0.0; // the area of the faces before `face`
  for (size_t s = 0; s < kSamples; ++s)
  {
    const double at = (static_cast<double>(s) + 0.5) / kSamples * total;
    while (face + 1 < faces.size() && before + faces[face].area < at)
    {
      before += faces[face].area;
      ++face;
    }
    double u = Fraction(0.5 + 0.7548776662466927 * static_cast<double>(s));
    double v = Fraction(0.5 + 0.5698402909980532 * static_cast<double>(s));
    if (u + v > 1.0)
    {
      u = 1.0 - u;
      v = 1.0 - v;
    }
    const auto& c = faces[face].corners;
    samples.push_back({c[0][0] + u * (c[1][0] - c[0][0]) + v * (c[2][0] - c[0][0]),
                       c[0][1] + u * (c[1][1] - c[0][1]) + v * (c[2][1] - c[0][1]),
                       c[0][2] + u * (c[1][2] - c[0][2]) + v * (c[2][2] - c[0][2])});
  }
  for (size_t i = samples.size() - 1; i > 0; --i)
  {
    std::swap(samples[i], samples[static_cast<size_t>(Mix(i) % (i + 1))]);
  }
  return surface;
}

// A value's share spread over the two nearest bins (by their centres), so that a small shift
// moves the histogram a little instead of jumping a bin.
void Splat(std::vector<double>& bins, double value, double range)
{
  const double x = std::clamp(value / range, 0.0, 1.0) * static_cast<double>(bins.size()) - 0.5;
  const double lowBin = std::floor(x);
  const double w = x - lowBin;
  const long last = static_cast<long>(bins.size()) - 1;
  const long low = std::clamp(static_cast<long>(lowBin), 0L, last);
  const long high = std::clamp(static_cast<long>(lowBin) + 1, 0L, last);
  bins[static_cast<size_t>(low)] += 1.0 - w;
  bins[static_cast<size_t>(high)] += w;
}

// The cumulative shares of the bins, written to out.
void WriteCumulative(const std::vector<double>& bins, float* out)
{
  const double total = std::accumulate(bins.begin(), bins.end(), 0.0);
  double sum = 0.0;
  for (size_t i = 0; i < bins.size(); ++i)
  {
    sum += bins[i];
    out[i] = static_cast<float>(total > 0.0 ? sum / total : 0.0);
  }
}

// The surface's centroid and principal axes (columns, largest spread first) with their
// variances, from the triangles' exact area moments: samples would add their own scatter.
void PrincipalAxes(const std::vector<const Face*>& faces, Vec3& centroid, double axes[3][3],
                   double w[3])
{
  double total = 0.0;
  centroid = {0.0, 0.0, 0.0};
  double second[3][3] = {};
  for (const Face* f : faces)
  {
    const auto& c = f->corners;
    const Vec3 sum{c[0][0] + c[1][0] + c[2][0], c[0][1] + c[1][1] + c[2][1],
                   c[0][2] + c[1][2] + c[2][2]};
    total += f->area;
    for (size_t i = 0; i < 3; ++i)
    {
      centroid[i] += f->area * sum[i] / 3.0;
      for (size_t j = 0; j < 3; ++j)
      {
        // The mean of x x^T over a triangle: (sum of corner products + sum times sum) / 12.
        second[i][j] +=
            f->area *
            (c[0][i] * c[0][j] + c[1][i] * c[1][j] + c[2][i] * c[2][j] + sum[i] * sum[j]) / 12.0;
      }
    }
  }
  double cov[3][3] = {};
  if (total > 0.0)
  {
    for (double& c : centroid)
    {
      c /= total;
    }
    for (size_t i = 0; i < 3; ++i)
    {
      for (size_t j = 0; j < 3; ++j)
      {
        cov[i][j] = second[i][j] / total - centroid[i] * centroid[j];
      }
    }
  }
  double* rows[3] = {cov[0], cov[1], cov[2]};
  double* vrows[3] = {axes[0], axes[1], axes[2]};
  vtkMath::Jacobi(rows, w, vrows); // eigenvalues sorted, largest first; vectors as columns
  for (size_t i = 0; i < 3; ++i)
  {
    w[i] = std::max(w[i], 0.0);
  }
}

void DescribePart(const std::vector<Vec3>& p, const std::vector<const Face*>& faces, float* out)
{
  Vec3 centroid;
  double axes[3][3];
  double w[3];
  PrincipalAxes(faces, centroid, axes, w);

  std::vector<double> radial(kSignatureRadialBins, 0.0);
  double meanRadius = 0.0;
  for (const Vec3& x : p)
  {
    meanRadius += Norm(Sub(x, centroid));
  }
  meanRadius /= static_cast<double>(p.size());
  for (const Vec3& x : p)
  {
    Splat(radial, meanRadius > 0.0 ? Norm(Sub(x, centroid)) / meanRadius : 0.0, kRadialRange);
  }

  const size_t m = std::min(p.size(), kPairSamples);
  std::vector<double> distances;
  distances.reserve(m * (m - 1) / 2);
  double meanDistance = 0.0;
  for (size_t i = 0; i < m; ++i)
  {
    for (size_t j = i + 1; j < m; ++j)
    {
      distances.push_back(Norm(Sub(p[i], p[j])));
      meanDistance += distances.back();
    }
  }
  meanDistance /= static_cast<double>(std::max<size_t>(distances.size(), 1));
  std::vector<double> d2(kSignatureD2Bins, 0.0);
  for (double d : distances)
  {
    Splat(d2, meanDistance > 0.0 ? d / meanDistance : 0.0, kD2Range);
  }

  std::vector<double> angles(kSignatureAngleBins, 0.0);
  const uint64_t n = p.size();
  for (uint64_t t = 0; t < kTriples; ++t)
  {
    const Vec3& a = p[Mix(3 * t) % n];
    const Vec3 u = Sub(p[Mix(3 * t + 1) % n], a);
    const Vec3 v = Sub(p[Mix(3 * t + 2) % n], a);
    const double lengths = Norm(u) * Norm(v);
    if (lengths > 0.0)
    {
      Splat(angles, std::acos(std::clamp(Dot(u, v) / lengths, -1.0, 1.0)), kPi);
    }
  }

  WriteCumulative(d2, out);
  WriteCumulative(radial, out + kSignatureD2Bins);
  WriteCumulative(angles, out + kSignatureD2Bins + kSignatureRadialBins);
  float* spreads = out + kSignatureD2Bins + kSignatureRadialBins + kSignatureAngleBins;
  spreads[0] = static_cast<float>(w[0] > 0.0 ? std::sqrt(w[1] / w[0]) : 0.0);
  spreads[1] = static_cast<float>(w[0] > 0.0 ? std::sqrt(w[2] / w[0]) : 0.0);
}

double PartDistance(const float* a, const float* b)
{
  // Each distribution's cumulative shares compared bin by bin (an earth mover's distance in
  // one dimension), each distribution weighing alike, and the spreads' ratios beside them.
  double total = 0.0;
  size_t at = 0;
  for (size_t bins : {kSignatureD2Bins, kSignatureRadialBins, kSignatureAngleBins})
  {
    double sum = 0.0;
    for (size_t i = 0; i < bins; ++i, ++at)
    {
      sum += std::fabs(static_cast<double>(a[at]) - static_cast<double>(b[at]));
    }
    total += sum / static_cast<double>(bins);
  }
  total +=
      kSpreadWeight * (std::fabs(static_cast<double>(a[at]) - static_cast<double>(b[at])) +
                       std::fabs(static_cast<double>(a[at + 1]) - static_cast<double>(b[at + 1])));
  return total;
}

} // namespace

namespace
{

// The whole surface's part and its six halves' into out; false when the mesh has no area.
bool DescribeSurface(vtkPolyData* mesh, float* values)
{
  const Surface surface = SampleSurface(mesh);
  const std::vector<Vec3>& samples = surface.samples;
  if (samples.size() < 8)
  {
    return false;
  }
  std::vector<const Face*> all;
  for (const Face& f : surface.faces)
  {
    all.push_back(&f);
  }
  DescribePart(samples, all, values);
  Vec3 centroid;
  double axes[3][3];
  double w[3];
  PrincipalAxes(all, centroid, axes, w);
  for (size_t axis = 0; axis < 3; ++axis)
  {
    const Vec3 e{axes[0][axis], axes[1][axis], axes[2][axis]};
    std::vector<Vec3> halves[2];
    std::vector<const Face*> halfFaces[2];
    for (const Vec3& x : samples)
    {
      halves[Dot(Sub(x, centroid), e) >= 0.0 ? 0 : 1].push_back(x);
    }
    for (const Face* f : all)
    {
      const auto& c = f->corners;
      const Vec3 mid{(c[0][0] + c[1][0] + c[2][0]) / 3.0, (c[0][1] + c[1][1] + c[2][1]) / 3.0,
                     (c[0][2] + c[1][2] + c[2][2]) / 3.0};
      halfFaces[Dot(Sub(mid, centroid), e) >= 0.0 ? 0 : 1].push_back(f);
    }
    for (size_t h = 0; h < 2; ++h)
    {
      float* out = values + (1 + 2 * axis + h) * kSignaturePartSize;
      if (halves[h].size() >= 8 && !halfFaces[h].empty())
      {
        DescribePart(halves[h], halfFaces[h], out);
      }
      else
      {
        DescribePart(samples, all, out); // a flat part has no half across its thin axis
      }
    }
  }
  return true;
}

} // namespace

ShapeSignature ComputeShapeSignature(vtkPolyData* mesh)
{
  ShapeSignature signature;
  if (!mesh || !mesh->GetPoints() || !DescribeSurface(mesh, signature.values.data()))
  {
    return signature;
  }
  // The shapes the common Laplacian smoothing makes of the mesh (every point moved to its
  // neighbours' mean, a boundary's along the boundary): a smoothed copy is nearer them.
  for (size_t variant = 1; variant < kSignatureVariants; ++variant)
  {
    vtkNew<vtkSmoothPolyDataFilter> smooth;
    smooth->SetInputData(mesh);
    smooth->SetNumberOfIterations(kSmoothedSteps[variant - 1]);
    smooth->SetRelaxationFactor(1.0);
    smooth->FeatureEdgeSmoothingOff();
    smooth->BoundarySmoothingOn();
    smooth->SetConvergence(0.0);
    smooth->Update();
    float* out = signature.values.data() + variant * kSignatureParts * kSignaturePartSize;
    if (!DescribeSurface(smooth->GetOutput(), out))
    {
      DescribeSurface(mesh, out);
    }
  }
  signature.valid = true;
  return signature;
}

double ShapeSignatureDistance(const ShapeSignature& suspect, const ShapeSignature& original)
{
  if (!suspect.valid || !original.valid)
  {
    return std::numeric_limits<double>::infinity();
  }
  double best = std::numeric_limits<double>::infinity();
  for (size_t variant = 0; variant < kSignatureVariants; ++variant)
  {
    for (size_t part = 0; part < kSignatureParts; ++part)
    {
      const double penalty =
          (part > 0 ? kHalfPenalty : 1.0) * (variant > 0 ? kSmoothedPenalty : 1.0);
      best = std::min(
          best, penalty * PartDistance(suspect.values.data(),
                                       original.values.data() + (variant * kSignatureParts + part) *
                                                                    kSignaturePartSize));
    }
  }
  return best;
}

std::string EncodeShapeSignature(const ShapeSignature& signature)
{
  std::string text;
  char number[32];
  for (size_t i = 0; i < signature.values.size(); ++i)
  {
    const std::to_chars_result r =
        std::to_chars(number, number + sizeof number, signature.values[i]);
    if (i > 0)
    {
      text += ' ';
    }
    text.append(number, r.ptr);
  }
  return text;
}

bool DecodeShapeSignature(const std::string& text, ShapeSignature& signature)
{
  ShapeSignature decoded;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < decoded.values.size(); ++i)
  {
    if (i > 0)
    {
      if (at == end || *at != ' ')
      {
        return false;
      }
      ++at;
    }
    const std::from_chars_result r = std::from_chars(at, end, decoded.values[i]);
    if (r.ec != std::errc() || !std::isfinite(decoded.values[i]))
    {
      return false;
    }
    at = r.ptr;
  }
  if (at != end)
  {
    return false;
  }
  decoded.valid = true;
  signature = decoded;
  return true;
}

std::vector<size_t> RankByShape(const ShapeSignature& suspect,
                                const std::vector<ShapeSignature>& originals)
{
  std::vector<double> distances(originals.size());
  for (size_t i = 0; i < originals.size(); ++i)
  {
    distances[i] = ShapeSignatureDistance(suspect, originals[i]);
  }
  std::vector<size_t> order(originals.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return distances[a] < distances[b]; });
  return order;
}

} // namespace emw
