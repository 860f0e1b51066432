// Which original a suspect copy was made from, among many: a fixed-size shape signature of a
// mesh, the same whatever the similarity transform, the point numbering and the triangle
// order, and close under decimation, smoothing, noise and a crop of about half
// (docs/shape-signature.md says why it is made as it is).
#ifndef EMWATERMARK_SHAPESIGNATURE_H
#define EMWATERMARK_SHAPESIGNATURE_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

// One part's distributions: the distances between surface samples (D2), the samples' distances
// to their centroid, the angles of sample triples (A3), all as cumulative shares over fixed
// bins, and the principal spreads' ratios.
constexpr size_t kSignatureD2Bins = 32;
constexpr size_t kSignatureRadialBins = 16;
constexpr size_t kSignatureAngleBins = 16;
constexpr size_t kSignaturePartSize =
    kSignatureD2Bins + kSignatureRadialBins + kSignatureAngleBins + 2;
// The whole surface, then its halves on either side of the plane through the centroid across
// each principal axis: a suspect that is a crop of about half matches one of the halves.
constexpr size_t kSignatureParts = 7;
// The mesh as it is, then as 3 and 10 steps of Laplacian smoothing leave it: a smoothed copy
// matches one of those.
constexpr size_t kSignatureVariants = 3;
constexpr size_t kShapeSignatureSize = kSignatureVariants * kSignatureParts * kSignaturePartSize;

// How many of the nearest originals a trace without a named original aligns the suspect
// against: the right one is among them after every edit of the leak table (the shape test's
// rank table, docs/shape-signature.md).
constexpr size_t kShapeCandidates = 10;

struct ShapeSignature
{
  bool valid = false; // false: the mesh has no triangle with area
  std::array<float, kShapeSignatureSize> values{};
};

// The signature of the mesh's polygons (each fanned from its first corner). Computed on the
// calling thread alone, from no random state but the geometry: the same mesh gives the same
// floats everywhere.
ShapeSignature ComputeShapeSignature(vtkPolyData* mesh);

// How far the suspect's shape is from the original's: the smallest of the suspect's whole
// against the original's whole and each of its halves (a crop), as it is and smoothed,
// weighted a little against the halves and the smoothed shapes so that an unedited copy
// prefers the original as it is. Both must be valid;
// infinity otherwise. Not symmetric: the first argument is the suspect.
double ShapeSignatureDistance(const ShapeSignature& suspect, const ShapeSignature& original);

// The signature as text (the floats' shortest round-trip decimal forms, space-separated, in
// no locale) and back; false when the text is not a signature's.
std::string EncodeShapeSignature(const ShapeSignature& signature);
bool DecodeShapeSignature(const std::string& text, ShapeSignature& signature);

// The originals' indices sorted by distance from the suspect's signature, nearest first; ties
// keep the lower index first.
std::vector<size_t> RankByShape(const ShapeSignature& suspect,
                                const std::vector<ShapeSignature>& originals);

} // namespace emw

#endif
