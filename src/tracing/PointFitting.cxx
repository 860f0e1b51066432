/*
 * Supplies the geometry for laying one point set onto another: principal axes, a closed-form
 * similarity fit, an iterative fit, sampling, rotations and a surface centre. The iterative fit
 * alternates two steps, matching each moved sample point to its nearest original point and
 * refitting the similarity to the closer pairs. Each refit starts from the unmoved sample, so its
 * result replaces the previous transform and is not composed with it.
 */
#include "tracing/PointFitting.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace emw
{
namespace fitting
{
namespace
{

// Pairs farther apart than this many times the median pair distance are left out.
constexpr double kTrimFactor = 2.5;
constexpr double kTrimFloorEdges = 0.1; // ...but pairs this close (in edges) always stay
} // namespace

// Takes the centroid in a first pass, because the covariance in the second needs it complete. Sums
// are divided by n as they grow; with no points the loops don't run, so nothing is divided by
// zero.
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
  // The trace is the total variance about the centroid. It is read before the Jacobi call, which
  // overwrites the matrix.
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
      // Column j is the axis that belongs to spreads[j], so axis j is (axes[0][j], axes[1][j],
      // axes[2][j]).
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
  // Points are paired by index, so ys must hold a partner for every entry of xs.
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
        // Rows come from ys and columns from xs, which makes the product of u and vt below turn xs
        // towards ys; swapped, it would give the inverse rotation.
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
  // The sum keeps the sign of w[2]. If ys is xs doubled, the singular values add up to 2 * varX
  // and the scale is 2. Coinciding xs have no variance and get scale 1.
  t.scale = varX > 0.0 ? (w[0] + w[1] + w[2]) / varX : 1.0;
  const Vec rx = {t.rotation[0][0] * mx[0] + t.rotation[0][1] * mx[1] + t.rotation[0][2] * mx[2],
                  t.rotation[1][0] * mx[0] + t.rotation[1][1] * mx[1] + t.rotation[1][2] * mx[2],
                  t.rotation[2][0] * mx[0] + t.rotation[2][1] * mx[1] + t.rotation[2][2] * mx[2]};
  for (int i = 0; i < 3; ++i)
  {
    // Sends the centroid of xs exactly onto the centroid of ys.
    t.translation[i] = my[i] - t.scale * rx[i];
  }
  return t;
}

PointTree TreeOfPoints(vtkPolyData* mesh)
{
  std::vector<Vec> points(static_cast<size_t>(mesh->GetNumberOfPoints()));
  for (size_t i = 0; i < points.size(); ++i)
  {
    mesh->GetPoint(static_cast<vtkIdType>(i), points[i].data());
  }
  return BuildPointTree(std::move(points));
}

IcpResult RunIcp(const std::vector<Vec>& sample, const OriginalPoints& original,
                 SimilarityTransform start, double minScale, double maxScale, int iterations)
{
  // Needs a non-empty sample and tree, because the median and the nearest point are read without a
  // check.
  IcpResult result;
  result.transform = start;
  std::vector<Vec> ys(sample.size());
  std::vector<double> distances(sample.size());
  // Each sample point's nearest of the step before: a step moves it little.
  std::vector<vtkIdType> nearest(sample.size(), -1);
  std::vector<Vec> keptX, keptY;
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    for (size_t k = 0; k < sample.size(); ++k)
    {
      const Vec x = Transform(result.transform, sample[k]);
      nearest[k] = FindClosestPoint(*original.tree, x.data(), nearest[k]);
      ys[k] = original.tree->points[static_cast<size_t>(nearest[k])];
      distances[k] = std::sqrt(vtkMath::Distance2BetweenPoints(x.data(), ys[k].data()));
    }
    std::vector<double> sorted = distances;
    // Works on a copy, since distances[k] must stay paired with sample[k] and ys[k]. For an even
    // count this is the upper middle: the third smallest of four.
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double median = *middle;
    // Measured before this round's refit, so it describes the transform the round began with.
    result.medianResidual = median;
    result.iterations = iteration;
    // Near an exact fit the median is rounding noise; trimming to it would keep a few points
    // that need not pin the fit down.
    const double limit = std::max(kTrimFactor * median, kTrimFloorEdges * original.edgeLength);
    keptX.clear();
    keptY.clear();
    for (size_t k = 0; k < sample.size(); ++k)
    {
      // With edge length 2, a median of 0.01 gives the limit 0.2 from the floor, and a median of 1
      // gives 2.5.
      if (distances[k] <= limit)
      {
        keptX.push_back(sample[k]);
        keptY.push_back(ys[k]);
      }
    }
    // Too few pairs to refit: the transform of the round before stands.
    if (keptX.size() < 4)
    {
      break;
    }
    SimilarityTransform next = FitSimilarity(keptX, keptY);
    // Written as a negation so that a NaN scale enters too. With both bounds at 1, a free scale of
    // 1.02 is set back to 1, which makes the fit rigid.
    if (!(next.scale >= minScale && next.scale <= maxScale))
    {
      // A collapsing or exploding fit: keep the scale in bounds and refit the rest.
      next.scale =
          std::clamp(std::isfinite(next.scale) ? next.scale : start.scale, minScale, maxScale);
      // The translation was solved for the unclamped scale, so it is derived again from the
      // centroids of the kept pairs.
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
    // The larger of the relative scale change and the biggest change in a rotation entry decides
    // when to stop; 1.00 to 1.02 counts as 0.02.
    double change = std::abs(next.scale - result.transform.scale) / result.transform.scale;
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        change = std::max(change, std::abs(next.rotation[i][j] - result.transform.rotation[i][j]));
      }
    }
    // Stored before the test, so the last refit is kept on convergence.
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
  // Also catches an empty list, for which size() - 1 below would wrap around.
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
    // Draws with replacement, so a point can occur twice. The fixed seed repeats the same choice
    // from run to run.
    sample.push_back(points[pick(random)]);
  }
  return sample;
}

std::vector<Vec> UsedPoints(vtkPolyData* mesh)
{
  // Takes every point in id order, whether or not a cell refers to it.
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
  // The vector u must have length 1. About the z axis by 90 degrees, c is 0 and sn is 1, and the
  // matrix takes x to y.
  const double c = std::cos(angle), sn = std::sin(angle), t = 1.0 - c;
  return Mat{{{t * u[0] * u[0] + c, t * u[0] * u[1] - sn * u[2], t * u[0] * u[2] + sn * u[1]},
              {t * u[0] * u[1] + sn * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - sn * u[0]},
              {t * u[0] * u[2] - sn * u[1], t * u[1] * u[2] + sn * u[0], t * u[2] * u[2] + c}}};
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
      // Adds the triangle's centroid times its area, so splitting a flat triangle into smaller
      // ones leaves the total unchanged. Areas 1 and 3 with centroids at x = 0 and x = 4 give 12 /
      // 4 = 3.
      sum[i] += w * (a[i] + b[i] + c[i]) / 3.0;
    }
    area += w;
  }
  // A mesh without triangles, or with only degenerate ones, has no area to divide by.
  if (!(area > 0.0))
  {
    return fallback;
  }
  return {sum[0] / area, sum[1] / area, sum[2] / area};
}

} // namespace fitting
} // namespace emw
