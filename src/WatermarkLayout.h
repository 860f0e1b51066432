// Where the watermark sits in a mesh: how many marked vertices carry it, and how the
// triangles around each are cut into groups, one group per codeword character.
#ifndef EMWATERMARK_WATERMARKLAYOUT_H
#define EMWATERMARK_WATERMARKLAYOUT_H

namespace emw
{

constexpr int kWatermarkLength = 32; // characters "0"/"1" of an ID
constexpr int kCodewordLength = 38;  // the ID with its Hamming parity characters
constexpr int kReferenceCount = 3;   // marked vertices, each carrying the whole codeword
constexpr int kGroupSize = 30;       // triangles per group
constexpr int kGroupCount = 38;      // groups around each marked vertex

// Group i carries codeword character i.
static_assert(kCodewordLength == kGroupCount, "one group per codeword character");
// 32 data characters need 6 parity characters (2^6 >= 32 + 6 + 1).
static_assert(kCodewordLength == kWatermarkLength + 6, "Hamming parity for 32 characters");

} // namespace emw

#endif
