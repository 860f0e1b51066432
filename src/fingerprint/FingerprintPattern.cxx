#include "fingerprint/FingerprintPattern.h"

#include "WatermarkLayout.h"
#include "embedding/TriangleGroups.h"
#include "fingerprint/SurfaceSampling.h"
#include "marks/TopValenceVertices.h"
#include "platform/PrivateFile.h"
#include "tracing/Alignment.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#if defined(_WIN32)
#include "platform/TextEncoding.h"
#endif

namespace emw
{
namespace
{

// Farthest-point sampling looks at this many of the points at most; a larger model is
// sampled on a well-mixed subset (the surface is covered as well, the search costs less).
constexpr size_t kSamplingCandidates = 40000;

double Distance2(const Vec3& a, const Vec3& b)
{
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// Wendland's C2 function: 1 at the centre, 0 with zero slope and curvature at distance 1.
double Wendland(double q)
{
  if (q >= 1.0)
    return 0.0;
  const double a = 1.0 - q;
  const double a2 = a * a;
  return a2 * a2 * (4.0 * q + 1.0);
}

// 0 below 0, 1 above 1, with zero slope and curvature at both ends.
double SmootherStep(double u)
{
  if (u <= 0.0)
    return 0.0;
  if (u >= 1.0)
    return 1.0;
  return u * u * u * (u * (u * 6.0 - 15.0) + 10.0);
}

// Bumps on a model of `points` points: enough that a recipient's signs make a strong
// statistic (its noiseless value is about sqrt(bumps)), few enough that each bump averages
// many points and keeps the low frequencies that survive smoothing and decimation, and wide
// enough that the slope (the peak over the radius) turns no normal by more than a degree or
// two at the default strength.
int BumpCountFor(size_t points)
{
  const size_t wanted = points / 64;
  return static_cast<int>(std::max<size_t>(256, std::min<size_t>(1024, wanted)));
}

// The marks of the marked mesh and, around each, a ball that holds every point of its grouped
// triangles (and so its fan, whose points are its nearest).
void FindMarkRegions(vtkPolyData* mesh, const std::vector<Vec3>& points, FingerprintBasis& basis)
{
  const std::vector<VertexValence> marks = FindTopValenceVertices(mesh, kReferenceCount);
  std::vector<std::vector<vtkIdType>> polygonPoints;
  {
    auto it = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
    {
      vtkIdType n;
      const vtkIdType* pts;
      it->GetCurrentCell(n, pts);
      polygonPoints.emplace_back(pts, pts + n);
    }
  }
  for (const VertexValence& mark : marks)
  {
    const TriangleGroups groups =
        GroupTrianglesByDistance(mesh, mark.pointId, kGroupSize, kGroupCount);
    if (groups.empty())
    {
      basis.markCentres.clear();
      basis.markRadii.clear();
      return;
    }
    const Vec3& centre = points[static_cast<size_t>(mark.pointId)];
    double radius2 = 0.0;
    for (const auto& group : groups)
      for (vtkIdType polygon : group)
        if (polygon >= 0 && static_cast<size_t>(polygon) < polygonPoints.size())
          for (vtkIdType p : polygonPoints[static_cast<size_t>(polygon)])
            radius2 = std::max(radius2, Distance2(points[static_cast<size_t>(p)], centre));
    basis.markCentres.push_back(centre);
    basis.markRadii.push_back(std::sqrt(radius2));
  }
}

} // namespace

std::optional<ModelDigest> ModelFileDigest(const std::string& path)
{
#if defined(_WIN32)
  const std::u16string wide16 = Utf16FromUtf8(path);
  const std::wstring wide(wide16.begin(), wide16.end());
  FILE* file = _wfopen(wide.c_str(), L"rb");
#else
  FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr)
  {
    return std::nullopt;
  }
  if (sodium_init() < 0)
  {
    std::fclose(file);
    return std::nullopt;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
  {
    crypto_hash_sha256_update(&state, buffer.data(), n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed)
  {
    return std::nullopt;
  }
  ModelDigest digest;
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

FingerprintBasis BuildFingerprintBasis(vtkPolyData* markedOriginal, bool forReading)
{
  FingerprintBasis basis;
  if (markedOriginal == nullptr || markedOriginal->GetNumberOfPoints() == 0 ||
      markedOriginal->GetPolys() == nullptr)
  {
    return basis;
  }
  basis.points = PointsOf(markedOriginal);
  const size_t n = basis.points.size();
  double bounds[6];
  markedOriginal->GetPoints()->GetBounds(bounds);
  basis.diagonal = std::sqrt((bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) +
                             (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
                             (bounds[5] - bounds[4]) * (bounds[5] - bounds[4]));
  FindMarkRegions(markedOriginal, basis.points, basis);
  if (basis.markCentres.empty() || !(basis.diagonal > 0))
  {
    return FingerprintBasis();
  }
  basis.normals = AreaWeightedPointNormals(markedOriginal);
  basis.medianEdge = MedianEdgeLength(markedOriginal);
  if (forReading)
  {
    basis.triangles = TrianglesOf(markedOriginal);
  }

  // Candidates for the centres: the points outside the marks' regions, or a well-mixed subset
  // of them on a large model (a fixed multiplicative hash of the point id decides).
  std::vector<uint32_t> candidates;
  {
    const uint64_t keep =
        n <= kSamplingCandidates ? UINT64_MAX : (uint64_t(1) << 32) * kSamplingCandidates / n;
    for (size_t p = 0; p < n; ++p)
    {
      bool inMark = false;
      for (size_t m = 0; m < basis.markCentres.size(); ++m)
        if (Distance2(basis.points[p], basis.markCentres[m]) <=
            basis.markRadii[m] * basis.markRadii[m])
          inMark = true;
      const uint64_t hash = (static_cast<uint64_t>(p) * 2654435761u) & 0xffffffffu;
      if (!inMark && (keep == UINT64_MAX || hash < keep))
        candidates.push_back(static_cast<uint32_t>(p));
    }
  }
  if (candidates.empty())
  {
    return FingerprintBasis();
  }
  const int wanted = std::min<int>(BumpCountFor(n), static_cast<int>(candidates.size()));

  // Farthest-point sampling from the candidate nearest the centre of the box.
  const Vec3 middle{(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2,
                    (bounds[4] + bounds[5]) / 2};
  size_t first = 0;
  for (size_t c = 1; c < candidates.size(); ++c)
    if (Distance2(basis.points[candidates[c]], middle) <
        Distance2(basis.points[candidates[first]], middle))
      first = c;
  std::vector<double> nearest2(candidates.size(), std::numeric_limits<double>::infinity());
  size_t next = first;
  double covering2 = 0.0;
  for (int k = 0; k < wanted; ++k)
  {
    const Vec3 centre = basis.points[candidates[next]];
    basis.centres.push_back(centre);
    size_t farthest = 0;
    double farthest2 = -1.0;
    for (size_t c = 0; c < candidates.size(); ++c)
    {
      nearest2[c] = std::min(nearest2[c], Distance2(basis.points[candidates[c]], centre));
      if (nearest2[c] > farthest2)
      {
        farthest2 = nearest2[c];
        farthest = c;
      }
    }
    next = farthest;
    covering2 = farthest2;
  }
  basis.bumpCount = static_cast<int>(basis.centres.size());
  // Twice the covering radius: every point lies well inside some bump, and neighbouring
  // bumps overlap so that the field has no flat seams.
  basis.radius = 2.0 * std::sqrt(std::max(covering2, 0.0));
  if (!(basis.radius > 0))
  {
    basis.radius = basis.diagonal / 8.0;
  }

  // The offsets uniform Laplacian smoothing would give the points (for reading only).
  if (forReading)
  {
    std::vector<std::vector<uint32_t>> neighbours(n);
    auto it = vtk::TakeSmartPointer(markedOriginal->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell())
    {
      vtkIdType count;
      const vtkIdType* pts;
      it->GetCurrentCell(count, pts);
      for (vtkIdType k = 0; k < count; ++k)
      {
        const auto a = static_cast<uint32_t>(pts[k]),
                   b = static_cast<uint32_t>(pts[(k + 1) % count]);
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
      }
    }
    for (auto& list : neighbours)
    {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    basis.smoothing.assign(n, {});
    // y <- y + (mean of the neighbours' y - y) / 2, with (y - x).n recorded after the steps
    // listed: the offsets of smoothing by that many half steps, and, through their
    // combinations, of other strengths and of the chords of a coarser mesh.
    static const int kSteps[FingerprintBasis::kSmoothingTerms] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    std::vector<Vec3> y = basis.points, stepped(n);
    int done = 0;
    for (int j = 0; j < FingerprintBasis::kSmoothingTerms; ++j)
    {
      for (; done < kSteps[j]; ++done)
      {
        for (size_t p = 0; p < n; ++p)
        {
          const double count = static_cast<double>(neighbours[p].size());
          if (count == 0)
          {
            stepped[p] = y[p];
            continue;
          }
          Vec3 mean{0, 0, 0};
          for (uint32_t q : neighbours[p])
            for (size_t a = 0; a < 3; ++a)
              mean[a] += y[q][a];
          for (size_t a = 0; a < 3; ++a)
            stepped[p][a] = 0.5 * (y[p][a] + mean[a] / count);
        }
        std::swap(y, stepped);
      }
      for (size_t p = 0; p < n; ++p)
        basis.smoothing[p][static_cast<size_t>(j)] =
            static_cast<float>((y[p][0] - basis.points[p][0]) * basis.normals[p][0] +
                               (y[p][1] - basis.points[p][1]) * basis.normals[p][1] +
                               (y[p][2] - basis.points[p][2]) * basis.normals[p][2]);
    }
  }

  // The taper: 0 in the marks' regions, rising over one bump radius beyond them.
  basis.taper.assign(n, 1.0);
  for (size_t p = 0; p < n; ++p)
    for (size_t m = 0; m < basis.markCentres.size(); ++m)
    {
      const double beyond =
          std::sqrt(Distance2(basis.points[p], basis.markCentres[m])) - basis.markRadii[m];
      basis.taper[p] = std::min(basis.taper[p], SmootherStep(beyond / basis.radius));
    }

  // Each point's bumps, through a grid of the centres with cells one radius wide.
  const double cell = basis.radius;
  auto keyOf = [&](const Vec3& x, int di, int dj, int dk)
  {
    const auto index = [&](int a, int d)
    {
      return static_cast<int64_t>(std::floor((x[static_cast<size_t>(a)] - bounds[2 * a]) / cell)) +
             d;
    };
    return (static_cast<uint64_t>(index(0, di) + (1 << 20)) << 42) |
           (static_cast<uint64_t>(index(1, dj) + (1 << 20)) << 21) |
           static_cast<uint64_t>(index(2, dk) + (1 << 20));
  };
  std::unordered_map<uint64_t, std::vector<int>> bins;
  for (int k = 0; k < basis.bumpCount; ++k)
    bins[keyOf(basis.centres[static_cast<size_t>(k)], 0, 0, 0)].push_back(k);
  basis.offsets.assign(n + 1, 0);
  for (size_t p = 0; p < n; ++p)
  {
    basis.offsets[p] = static_cast<int64_t>(basis.bump.size());
    if (basis.taper[p] > 0)
    {
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
          for (int dk = -1; dk <= 1; ++dk)
          {
            const auto bin = bins.find(keyOf(basis.points[p], di, dj, dk));
            if (bin == bins.end())
              continue;
            for (int k : bin->second)
            {
              const double q =
                  std::sqrt(Distance2(basis.points[p], basis.centres[static_cast<size_t>(k)])) /
                  basis.radius;
              const double w = Wendland(q) * basis.taper[p];
              if (w > 0)
              {
                basis.bump.push_back(k);
                basis.weight.push_back(w);
              }
            }
          }
    }
  }
  basis.offsets[n] = static_cast<int64_t>(basis.bump.size());
  return basis;
}

std::vector<int8_t> FingerprintSigns(const FingerprintKey& key, const ModelDigest& original,
                                     const std::string& id, int bumpCount)
{
  // The seed: BLAKE2b keyed with the key over the tag, the original's digest and the ID, each
  // part of fixed length or last, so no two inputs run together.
  static const char tag[] = "EMwatermark geometric pattern v1";
  if (sodium_init() < 0)
  {
    return {};
  }
  unsigned char seed[crypto_stream_chacha20_KEYBYTES];
  crypto_generichash_state state;
  crypto_generichash_init(&state, key.bytes.data(), key.bytes.size(), sizeof seed);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(tag), sizeof tag);
  crypto_generichash_update(&state, original.data(), original.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(id.data()), id.size());
  crypto_generichash_final(&state, seed, sizeof seed);

  const size_t count = static_cast<size_t>(std::max(bumpCount, 0));
  std::vector<unsigned char> stream((count + 7) / 8);
  static const unsigned char nonce[crypto_stream_chacha20_NONCEBYTES] = {};
  if (!stream.empty())
  {
    crypto_stream_chacha20(stream.data(), stream.size(), nonce, seed);
  }
  sodium_memzero(seed, sizeof seed);
  std::vector<int8_t> signs(count);
  for (size_t k = 0; k < count; ++k)
  {
    signs[k] = ((stream[k / 8] >> (k % 8)) & 1) ? int8_t(1) : int8_t(-1);
  }
  return signs;
}

std::vector<double> FingerprintField(const FingerprintBasis& basis,
                                     const std::vector<int8_t>& signs)
{
  const size_t n = basis.points.size();
  std::vector<double> field(n, 0.0);
  for (size_t p = 0; p < n; ++p)
  {
    double sum = 0.0;
    for (int64_t e = basis.offsets[p]; e < basis.offsets[p + 1]; ++e)
      sum += signs[static_cast<size_t>(basis.bump[static_cast<size_t>(e)])] *
             basis.weight[static_cast<size_t>(e)];
    field[p] = sum;
  }
  return field;
}

} // namespace emw
