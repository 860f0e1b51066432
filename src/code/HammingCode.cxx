/*
 * Encodes and decodes a Hamming code held as text, one character per bit. Both directions derive
 * the parity count from m and number positions from 1, so they agree on the layout only when given
 * the same m. String indices are therefore one less than the position they stand for.
 */
#include "code/HammingCode.h"

#include <vector>

namespace emw
{

namespace
{

// Smallest r with 2^r >= m + r + 1. For m = 32, r = 5 fails (32 < 38) and r = 6 holds (64 >= 39).
int ParityCount(int m)
{
  int r = 0;
  while ((1 << r) < m + r + 1)
  {
    ++r;
  }
  return r;
}

bool IsPowerOfTwo(int j)
{
  return (j & (j - 1)) == 0;
}

} // namespace

std::string EncodeHamming(const std::string& data, int m)
{
  if (m <= 0)
  {
    return std::string();
  }
  const int r = ParityCount(m);
  const int n = m + r;

  // 1-based work buffer: parity slots start as "0", data characters fill the rest in order.
  std::vector<char> work(static_cast<size_t>(n) + 1, '0');
  size_t next = 0;
  for (int j = 1; j <= n; ++j)
  {
    if (!IsPowerOfTwo(j))
    {
      work[static_cast<size_t>(j)] = next < data.size() ? data[next] : '0';
      ++next;
    }
  }
  // Parity position p covers the positions whose number has bit p set. Another parity position has
  // a single different bit, so it is never counted and the order of k is free. With m = 4, "1011"
  // becomes "0110011".
  for (int k = 0; k < r; ++k)
  {
    const int p = 1 << k;
    for (int i = 1; i <= n; ++i)
    {
      if ((i & p) != 0 && i != p && work[static_cast<size_t>(i)] == '1')
      {
        char& parity = work[static_cast<size_t>(p)];
        parity = parity == '0' ? '1' : '0';
      }
    }
  }

  std::string codeword;
  codeword.reserve(static_cast<size_t>(n));
  for (int j = 1; j <= n; ++j)
  {
    codeword.push_back(work[static_cast<size_t>(j)]);
  }
  return codeword;
}

HammingDecoding DecodeHamming(const std::string& codeword, int m)
{
  HammingDecoding result;
  if (m <= 0 || codeword.size() != static_cast<size_t>(m + ParityCount(m)))
  {
    return result;
  }
  const int n = static_cast<int>(codeword.size());
  // With even parity, the positions holding "1" XOR to zero in a codeword; a single flipped
  // position leaves exactly its own number.
  int syndrome = 0;
  for (int i = 1; i <= n; ++i)
  {
    if (codeword[static_cast<size_t>(i - 1)] == '1')
    {
      syndrome ^= i;
    }
  }
  result.syndrome = syndrome;
  // With n = 38, errors at 7 and 32 give 39, which names no position. The syndrome is still
  // returned, with decoded false.
  if (syndrome > n)
  {
    return result;
  }
  std::string corrected = codeword;
  if (syndrome != 0)
  {
    char& flipped = corrected[static_cast<size_t>(syndrome - 1)];
    flipped = flipped == '1' ? '0' : '1';
    result.correctedPosition = syndrome;
  }
  result.data.reserve(static_cast<size_t>(m));
  for (int j = 1; j <= n; ++j)
  {
    if (!IsPowerOfTwo(j))
    {
      result.data.push_back(corrected[static_cast<size_t>(j - 1)] == '1' ? '1' : '0');
    }
  }
  result.decoded = true;
  return result;
}

} // namespace emw
