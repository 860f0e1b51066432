#include "tracing/LayerAlignment.h"

#include "tracing/PointTree.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>

namespace emw
{
namespace
{

using Vec3 = std::array<double, 3>;
using Matrix = std::array<Vec3, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kSamples = 1500;
// A slide is taken when it covers at least this much more of the suspect; a turn counts as
// free when it loses no more than this.
constexpr double kShareMargin = 0.02;
constexpr int kSlideSteps = 36; // over +-0.35 of the extent along the axis, then a tenth as far
constexpr int kMaxTurns = 128;

// Eigenvectors of a symmetric matrix (Jacobi rotations), as the rows of the result.
Matrix Axes(Matrix m)
{
  Matrix v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 50; ++sweep)
  {
    const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    if (!(off > 1e-30 * (m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2])))
      break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q)
      {
        if (m[p][q] == 0.0)
          continue;
        const double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k)
        {
          const double a = m[k][p], b = m[k][q];
          m[k][p] = c * a - s * b;
          m[k][q] = s * a + c * b;
        }
        for (int k = 0; k < 3; ++k)
        {
          const double a = m[p][k], b = m[q][k];
          m[p][k] = c * a - s * b;
          m[q][k] = s * a + c * b;
        }
        for (int k = 0; k < 3; ++k)
        {
          const double a = v[p][k], b = v[q][k];
          v[p][k] = c * a - s * b;
          v[q][k] = s * a + c * b;
        }
      }
  }
  return v;
}

// A rigid motion of the original's frame: the turn by angle about the axis through centre,
// then the slide.
SimilarityTransform Motion(const Vec3& axis, double angle, const Vec3& centre, double slide)
{
  SimilarityTransform t;
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  t.rotation = {{{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                 {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                 {z * x * k - y * s, z * y * k + x * s, c + z * z * k}}};
  for (size_t r = 0; r < 3; ++r)
  {
    const Vec3& row = t.rotation[r];
    t.translation[r] = centre[r] - (row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2]) +
                       slide * axis[r];
  }
  return t;
}

struct Coverage
{
  const PointTree* tree;
  const std::vector<Vec3>* originalPoints;
  std::vector<Vec3> samples; // suspect points
  double within2;

  // The share of the samples within reach of an original point once moved.
  double Share(const SimilarityTransform& t) const
  {
    size_t in = 0;
    vtkIdType hint = -1;
    for (const Vec3& x : samples)
    {
      const Vec3 y = t.Apply(x.data());
      hint = FindClosestPoint(*tree, y.data(), hint);
      const Vec3& q = (*originalPoints)[static_cast<size_t>(hint)];
      const double d2 = (y[0] - q[0]) * (y[0] - q[0]) + (y[1] - q[1]) * (y[1] - q[1]) +
                        (y[2] - q[2]) * (y[2] - q[2]);
      in += d2 <= within2 ? 1 : 0;
    }
    return samples.empty() ? 0.0 : static_cast<double>(in) / static_cast<double>(samples.size());
  }
};

} // namespace

LayerMotions LayerReadingMotions(vtkPolyData* suspect, vtkPolyData* original,
                                 const std::vector<SimilarityTransform>& fits, double edgeLength,
                                 double bumpRadius)
{
  LayerMotions result;
  result.slid = fits;
  const vtkIdType n = original->GetNumberOfPoints();
  const vtkIdType m = suspect->GetNumberOfPoints();
  if (fits.empty() || n < 3 || m < 3 || !(edgeLength > 0))
    return result;
  std::vector<Vec3> points(static_cast<size_t>(n));
  Vec3 centre{0, 0, 0};
  for (vtkIdType p = 0; p < n; ++p)
  {
    Vec3& x = points[static_cast<size_t>(p)];
    original->GetPoint(p, x.data());
    for (size_t a = 0; a < 3; ++a)
      centre[a] += x[a] / static_cast<double>(n);
  }
  Matrix covariance{};
  for (const Vec3& x : points)
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b)
        covariance[a][b] += (x[a] - centre[a]) * (x[b] - centre[b]);
  const Matrix axes = Axes(covariance);
  const PointTree tree = BuildPointTree(points);
  Coverage coverage{&tree, &points, {}, 4.0 * edgeLength * edgeLength};
  const size_t step = std::max<size_t>(1, static_cast<size_t>(m) / kSamples);
  for (vtkIdType p = 0; p < m; p += static_cast<vtkIdType>(step))
  {
    Vec3 x;
    suspect->GetPoint(p, x.data());
    coverage.samples.push_back(x);
  }
  std::array<double, 3> extent{}, reach{};
  for (size_t a = 0; a < 3; ++a)
  {
    double low = 1e300, high = -1e300;
    for (const Vec3& x : points)
    {
      const Vec3 r{x[0] - centre[0], x[1] - centre[1], x[2] - centre[2]};
      const double along = r[0] * axes[a][0] + r[1] * axes[a][1] + r[2] * axes[a][2];
      low = std::min(low, along);
      high = std::max(high, along);
      reach[a] = std::max(reach[a], std::sqrt(std::max(0.0, r[0] * r[0] + r[1] * r[1] +
                                                                r[2] * r[2] - along * along)));
    }
    extent[a] = high - low;
  }

  // Slides: along each axis in turn, coarse then fine, to where the most of the suspect lies on the
  // original; a copy cut short covers as well anywhere along, and stays where it was.
  for (SimilarityTransform& fit : result.slid)
  {
    double share = coverage.Share(fit);
    for (size_t a = 0; a < 3; ++a)
    {
      SimilarityTransform best = fit;
      double bestShare = share;
      double at = 0.0;
      for (const double span : {0.35, 0.035})
      {
        const double from = at;
        for (int s = -kSlideSteps / 2; s <= kSlideSteps / 2; ++s)
        {
          const double slide = from + span * extent[a] * s / (kSlideSteps / 2);
          if (slide == 0.0)
            continue;
          const SimilarityTransform t = Compose(Motion(axes[a], 0.0, centre, slide), fit);
          const double c = coverage.Share(t);
          if (c > bestShare + (at == 0.0 ? kShareMargin : 0.0))
          {
            best = t;
            bestShare = c;
            at = slide;
          }
        }
        if (at == 0.0)
          break;
      }
      fit = best;
      share = bestShare;
    }
  }

  // A free turn: about one axis only, every trial turn covering as much as none.
  const SimilarityTransform& first = result.slid.front();
  const double share = coverage.Share(first);
  int freeAxis = -1, freeCount = 0;
  for (size_t a = 0; a < 3; ++a)
  {
    bool free = true;
    for (double angle : {0.37, 1.1, 2.3, -0.8})
      free = free && coverage.Share(Compose(Motion(axes[a], angle, centre, 0.0), first)) >=
                         share - kShareMargin;
    if (free)
    {
      freeAxis = static_cast<int>(a);
      ++freeCount;
    }
  }
  if (freeCount == 1 && bumpRadius > 0)
  {
    // Steps of a quarter bump radius along the widest circle: every turn lies within an eighth
    // of a radius of one tried, where the pattern still correlates.
    const size_t a = static_cast<size_t>(freeAxis);
    const int turns = std::min(
        kMaxTurns,
        std::max(8, static_cast<int>(std::ceil(2 * kPi * reach[a] / (0.25 * bumpRadius)))));
    for (int j = 1; j < turns; ++j)
    {
      // 1, -1, 2, -2, ...: the turns nearest the fit first.
      const int k = (j + 1) / 2 * (j % 2 == 1 ? 1 : -1);
      result.turned.push_back(Compose(Motion(axes[a], 2 * kPi * k / turns, centre, 0.0), first));
    }
  }
  return result;
}

} // namespace emw
