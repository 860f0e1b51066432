// The watermark's error-correcting code: an even-parity Hamming code over the characters
// "0"/"1", parity characters at the power-of-two positions (1-based).
#ifndef EMWATERMARK_HAMMINGCODE_H
#define EMWATERMARK_HAMMINGCODE_H

#include <string>

namespace emw
{

// Length of the codeword for a 32-character watermark, one character per triangle group.
constexpr int kWatermarkLength = 32;
constexpr int kCodewordLength = 38;

// Encodes the first m characters of data. Characters other than "0"/"1" are copied to their
// data position unchanged and count as "0" for the parity. Positions past the end of a
// shorter data string read as "0".
std::string EncodeHamming(const std::string& data, int m);

} // namespace emw

#endif
