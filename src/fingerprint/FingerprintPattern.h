// The keyed pattern of one recipient: a smooth field on the original's surface, the sum of
// compactly supported bumps centred on well-spread samples of the surface, each with the sign
// the key, the original's digest and the ID choose. The bumps and their centres depend on the
// original alone; only the signs depend on the key and the ID.
#ifndef EMWATERMARK_FINGERPRINTPATTERN_H
#define EMWATERMARK_FINGERPRINTPATTERN_H

#include "fingerprint/FingerprintKey.h"
#include "fingerprint/SurfaceSampling.h"

#include <vtkType.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

using ModelDigest = std::array<uint8_t, 32>; // SHA-256 of the original model's file

// The SHA-256 of the file at path (UTF-8); nothing when it cannot be read.
std::optional<ModelDigest> ModelFileDigest(const std::string& path);

// The bumps: for every point of the marked original, the bumps that cover it with their
// weights (Wendland's C2 function of the distance to the bump's centre over the radius),
// already multiplied by the taper that keeps the marks' regions still.
struct FingerprintBasis
{
  int bumpCount = 0;
  double radius = 0.0;   // of every bump, in the model's units
  double diagonal = 0.0; // of the model's bounding box
  double medianEdge = 0.0;
  std::vector<std::array<double, 3>> centres;
  // Point p's bumps are entries [offsets[p], offsets[p + 1]) of bump and weight.
  std::vector<int64_t> offsets;
  std::vector<int> bump;
  std::vector<double> weight;
  // Unit point normals of the marked original (area-weighted triangle normals), and its
  // points.
  std::vector<std::array<double, 3>> normals;
  std::vector<std::array<double, 3>> points;
  // Per point: 0 within the marks' regions (the grouped triangles and the fans), rising
  // smoothly to 1 a bump radius beyond them.
  std::vector<double> taper;
  // Per point (built for reading only), the normal components of the offsets that uniform
  // Laplacian smoothing by 1 to 32 half steps gives it: how far smoothing, and the chords of a
  // coarser mesh, move a point off the surface. The reading takes them off as it takes off a rigid
  // motion; they depend on the original alone.
  static constexpr int kSmoothingTerms = 10;
  std::vector<std::array<float, kSmoothingTerms>> smoothing;
  // The marked original's triangles (point ids, each polygon fanned from its first corner),
  // for finding its surface under a suspect's points (kept for reading only).
  std::vector<std::array<int64_t, 3>> triangles;
  // The marks' regions: a ball around each mark holding every point of its grouped triangles.
  std::vector<std::array<double, 3>> markCentres;
  std::vector<double> markRadii;
};

// The basis of a marked original: the cleaned model with the marks' fans, as a run leaves it
// after the corner-order watermark (any ID's copy, or a trace's OriginalLayout::mesh; corner
// orders do not matter). bumpCount 0 means the model has no marks (a run refuses it).
// Deterministic: the same mesh gives the same basis on any thread count. forReading also
// builds the surface grid, which only a reading needs.
FingerprintBasis BuildFingerprintBasis(vtkPolyData* markedOriginal, bool forReading = false);

// The signs (+1 or -1) of the bumps for one recipient: a ChaCha20 stream keyed by a BLAKE2b
// hash, keyed with the key, of a domain tag, the original's digest and the ID.
std::vector<int8_t> FingerprintSigns(const FingerprintKey& key, const ModelDigest& original,
                                     const std::string& id, int bumpCount);

// The pattern's value at every point of the marked original, sum of sign * weight, before any
// scaling.
std::vector<double> FingerprintField(const FingerprintBasis& basis,
                                     const std::vector<int8_t>& signs);

} // namespace emw

#endif
