// Reading the geometric layer of a suspect copy with the original at hand: how strongly the
// suspect's displacement from the original follows each issued ID's keyed pattern.
#ifndef EMWATERMARK_FINGERPRINTREADING_H
#define EMWATERMARK_FINGERPRINTREADING_H

#include "fingerprint/FingerprintKey.h"
#include "fingerprint/FingerprintPattern.h"

#include <array>
#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

struct OriginalLayout;

struct GeometricIdReading
{
  std::string id;
  double statistic = 0.0;   // T = sum_k c_k s_k / sqrt(sum_k c_k^2)
  double probability = 1.0; // exp(-T^2 / 2) for T > 0, else 1: P(T' >= T) for an unrelated ID
};

struct GeometricLayerReading
{
  bool read = false;        // false: no marks in the original, or no suspect point near it
  int coefficientCount = 0; // bumps with enough suspect samples under them
  int sampledPoints = 0;    // original points whose suspect surface was found
  int originalPoints = 0;
  int suspectSamples = 0; // suspect points whose original surface was found
  // RMS of the normal offsets once the rigid motion and the smoothing terms are taken off,
  // relative to the diagonal: at the original's points, and at the suspect's.
  double residualSpread = 0.0;
  double suspectResidualSpread = 0.0;
  double coefficientRms = 0.0; // RMS of the coefficients, / diagonal
  // The small rigid motion the refinement took off (translation, rotation), / diagonal and in
  // radians: how far the given alignment was off along the normals.
  double refinementShift = 0.0;
  double refinementTurn = 0.0;
  std::vector<GeometricIdReading> ids; // in the order given
  // Where the evidence comes from: each counted bump's centre (in the original's frame), its
  // index among the key's bumps and its coefficient (before the normalisation of T).
  int bumpCount = 0;
  std::vector<int> bumps;
  std::vector<std::array<double, 3>> bumpCentres;
  std::vector<double> coefficients;
};

// Resamples the suspect (already aligned into the original's frame) at the marked original's
// points: the closest point of the suspect's surface, its offset along the original's normal.
// Positions only: decimation, remeshing, reordering and renumbering do not matter. Takes off a
// small rigid motion fitted to those offsets (point to plane), estimates each bump's
// coefficient (the weighted mean offset under it) and correlates the coefficients with every
// ID's signs. For an ID whose signs are independent of the suspect, T is a sum of the fixed
// c_k / |c| with independent fair signs, so P(T >= t) <= exp(-t^2 / 2) (Hoeffding), given the
// data: no noise model is assumed. Deterministic on any thread count.
//
// original: the cleaned original model (as ReadCleanModel gives it); the marks are made again
// on a copy of it. originalDigest: the SHA-256 of the original's file.
GeometricLayerReading ReadGeometricLayer(vtkPolyData* original, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids);

// The same from a trace's layout (its mesh is the marked original), which saves making the
// marks again.
GeometricLayerReading ReadGeometricLayer(const OriginalLayout& layout, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids);

// The reading from a basis already built (BuildFingerprintBasis(marked original, true)).
GeometricLayerReading ReadGeometricLayer(const FingerprintBasis& basis, vtkPolyData* alignedSuspect,
                                         const FingerprintKey& key,
                                         const ModelDigest& originalDigest,
                                         const std::vector<std::string>& ids);

} // namespace emw

#endif
