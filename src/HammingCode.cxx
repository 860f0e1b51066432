/*
 * Works in two passes over a 1-based buffer: data is placed around the parity slots, then each
 * slot is flipped for every "1" it covers.
 */
#include "HammingCode.h"

#include <vector>

namespace emw
{

std::string EncodeHamming(const std::string& data, int m)
{
  if (m <= 0)
  {
    return std::string();
  }
  int r = 0;
  // Finds the smallest r that fits: for m = 32, r = 5 fails (32 < 38) and r = 6 holds (64 >= 39),
  // so n = 38.
  while ((1 << r) < m + r + 1)
  {
    ++r;
  }
  const int n = m + r;

  // 1-based work buffer: parity slots start as "0", data characters fill the rest in order.
  std::vector<char> work(static_cast<size_t>(n) + 1, '0');
  size_t next = 0;
  for (int j = 1; j <= n; ++j)
  {
    if ((j & (j - 1)) != 0)
    {
      work[static_cast<size_t>(j)] = next < data.size() ? data[next] : '0';
      ++next;
    }
  }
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

} // namespace emw
