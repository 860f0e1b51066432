// The watermark's error-correcting code: an even-parity Hamming code over the characters
// "0"/"1", parity characters at the power-of-two positions (1-based).
#ifndef EMWATERMARK_HAMMINGCODE_H
#define EMWATERMARK_HAMMINGCODE_H

#include "WatermarkLayout.h"

#include <string>

namespace emw
{

// Encodes the first m characters of data. Characters other than "0"/"1" are copied to their
// data position unchanged and count as "0" for the parity. Positions past the end of a
// shorter data string read as "0".
std::string EncodeHamming(const std::string& data, int m);

struct HammingDecoding
{
  bool decoded = false;      // false: the codeword has the wrong length or cannot be corrected
  int syndrome = 0;          // 0 when every parity check holds, else the 1-based position named
  int correctedPosition = 0; // the 1-based position that was flipped, 0 for none
  std::string data;          // the m data characters, after the correction; empty unless decoded
};

// Decodes a codeword of EncodeHamming(data, m) with single-error correction: the syndrome names
// the one position to flip, and a syndrome past the codeword's end means more than one error.
// Characters other than "1" count as "0". Two errors can name a wrong position: the caller
// must judge the result by how reliable each character was.
HammingDecoding DecodeHamming(const std::string& codeword, int m);

} // namespace emw

#endif
