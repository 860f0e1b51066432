// Moving a copy's points along the original's normals by its recipient's keyed pattern, after
// the corner-order watermark is in place.
#ifndef EMWATERMARK_FINGERPRINTEMBEDDING_H
#define EMWATERMARK_FINGERPRINTEMBEDDING_H

#include "fingerprint/FingerprintKey.h"
#include "fingerprint/FingerprintPattern.h"

#include <string>

class vtkPolyData;

namespace emw
{

// Peak displacement as a fraction of the bounding box's diagonal.
constexpr double kDefaultFingerprintStrength = 3e-4;
// Beyond this the copy would no longer be the same model to the eye.
constexpr double kLargestFingerprintStrength = 0.01;

// What the displacement did to the copy, each distance relative to the diagonal.
struct FingerprintFigures
{
  bool applied = false; // false: no marks, or a zero field
  int bumpCount = 0;
  double radius = 0.0; // of the bumps, relative to the diagonal
  double largestDisplacement = 0.0;
  double rmsDisplacement = 0.0;
  double hausdorffOriginalToCopy = 0.0;  // farthest original point from the copy's surface
  double hausdorffCopyToOriginal = 0.0;  // farthest copy point from the original's surface
  double largestNormalTurnDegrees = 0.0; // largest angle between a triangle's normals
  double seconds = 0.0;
};

// What a run needs to add the layer to a copy: the key, the original's file digest and the
// strength. originalOfInput: the run takes original from its input file (ModelFileDigest) as
// it opens it, for a caller that has only the input's UTF-16 path.
struct FingerprintRequest
{
  FingerprintKey key;
  ModelDigest original{};
  double strength = kDefaultFingerprintStrength;
  bool originalOfInput = false;
};

// Displaces the marked mesh's points in place: point p moves along the original's normal by
// strength * diagonal * field(p) / max |field|, so the peak is exactly strength * diagonal;
// points in the marks' regions do not move. The mesh must be the marked original (the cleaned
// model after the corner-order watermark). Deterministic.
FingerprintFigures EmbedFingerprint(vtkPolyData* markedMesh, const FingerprintKey& key,
                                    const ModelDigest& original, const std::string& id,
                                    double strength = kDefaultFingerprintStrength);

} // namespace emw

#endif
