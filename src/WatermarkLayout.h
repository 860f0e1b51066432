// Where the watermark sits in a mesh: how many marked vertices carry it, how they stand out,
// and how the triangles around each are cut into groups, one group per codeword character.
// Embedding, reading and tracing all take these from here.
#ifndef EMWATERMARK_WATERMARKLAYOUT_H
#define EMWATERMARK_WATERMARKLAYOUT_H

#include <vtkType.h>

namespace emw
{

constexpr int kWatermarkLength = 32; // characters "0"/"1" of an ID
constexpr int kCodewordLength = 38;  // the ID with its Hamming parity characters
constexpr int kReferenceCount = 3;   // marked vertices, each carrying the whole codeword
constexpr int kGroupSize = 30;       // triangles per group
constexpr int kGroupCount = 38;      // groups around each marked vertex

// A cleaned mesh with fewer points is refused (-3): too few triangles around the marks.
constexpr vtkIdType kMinimumPoints = 5000;
// The marked vertices are raised this far above the largest valence (cells using a point), so
// that only they reach it; a reading whose top valence is less than this above the next one
// finds no marks.
constexpr int kValenceMargin = 2;
// Two squared distances from a mark closer than this (relative) count as equal when a copy is
// read: the embedding may have ordered them either way, and the rounding of a stored or
// transformed model may swap them.
constexpr double kDistanceTieTolerance = 1e-5;

// Group i carries codeword character i.
static_assert(kCodewordLength == kGroupCount, "one group per codeword character");
// 32 data characters need 6 parity characters (2^6 >= 32 + 6 + 1).
static_assert(kCodewordLength == kWatermarkLength + 6, "Hamming parity for 32 characters");

} // namespace emw

#endif
