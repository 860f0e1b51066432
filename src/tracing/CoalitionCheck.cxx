/*
 * Turns a trace's group tallies into two 64-bit masks, then looks for up to three codewords whose
 * bits together explain them. ReadClearly builds the masks from the votes and CodewordMask packs a
 * codeword the same way, so FindCoalition can test candidates with plain bitwise operations. Bit g
 * stands for group g throughout, which is why groups from 64 on are left out.
 */
#include "tracing/CoalitionCheck.h"

#include "tracing/Accusation.h"

#include <algorithm>
#include <utility>

namespace emw
{

ClearRead ReadClearly(const TraceVotes& votes, double clearChance)
{
  ClearRead read;
  for (size_t g = 0; g < votes.groups.size() && g < 64; ++g)
  {
    const GroupTally& t = votes.groups[g];
    const int n = t.zeros + t.ones;
    // An empty or tied group has no majority, so it is skipped before its tail is computed.
    if (n == 0 || t.zeros == t.ones || FairCoinTail(n, std::max(t.zeros, t.ones)) > clearChance)
    {
      continue;
    }
    read.clear |= uint64_t(1) << g;
    if (t.ones > t.zeros)
    {
      read.ones |= uint64_t(1) << g;
    }
  }
  return read;
}

// "101" gives 5; positions past the codeword's end stay 0.
uint64_t CodewordMask(const std::string& codeword)
{
  uint64_t mask = 0;
  for (size_t g = 0; g < codeword.size() && g < 64; ++g)
  {
    if (codeword[g] == '1')
    {
      mask |= uint64_t(1) << g;
    }
  }
  return mask;
}

CoalitionTable::CoalitionTable(std::vector<uint64_t> codewords) : codewords_(std::move(codewords))
{
}

std::vector<size_t> CoalitionTable::FindCoalition(const ClearRead& read, size_t excluded,
                                                  int maxSize) const
{
  // Per candidate member: the clear groups where it does not carry the bit read. A coalition
  // can make the read when these sets have nothing in common.
  std::vector<uint64_t> misses;
  std::vector<size_t> members;
  for (size_t i = 0; i < codewords_.size(); ++i)
  {
    if (i != excluded)
    {
      // With ones 0011, clear 0111 and codeword 0110, the XOR is 0101: groups 0 and 2 are missed.
      misses.push_back((codewords_[i] ^ read.ones) & read.clear);
      members.push_back(i);
    }
  }
  const size_t n = misses.size();
  // Smaller sizes are tried first, so the first hit is a smallest coalition. With no clear group
  // nobody misses anything, and the first candidate is returned alone.
  for (size_t a = 0; a < n && maxSize >= 1; ++a)
  {
    if (misses[a] == 0)
    {
      return {members[a]};
    }
  }
  if (maxSize < 2)
  {
    return {};
  }
  for (size_t a = 0; a < n; ++a)
  {
    for (size_t b = a + 1; b < n; ++b)
    {
      if ((misses[a] & misses[b]) == 0)
      {
        return {members[a], members[b]};
      }
    }
  }
  if (maxSize < 3)
  {
    return {};
  }
  // Per group, which candidates carry the bit read there, as bit sets: a third member for the
  // pair (a, b) carries the read at every group both miss.
  const size_t words = (n + 63) / 64;
  std::vector<std::vector<uint64_t>> carries(64, std::vector<uint64_t>(words, 0));
  for (size_t g = 0; g < 64; ++g)
  {
    if ((read.clear >> g & 1) == 0)
    {
      continue;
    }
    for (size_t e = 0; e < n; ++e)
    {
      if ((misses[e] >> g & 1) == 0)
      {
        carries[g][e / 64] |= uint64_t(1) << (e % 64);
      }
    }
  }
  std::vector<uint64_t> third(words);
  for (size_t a = 0; a < n; ++a)
  {
    for (size_t b = a + 1; b < n; ++b)
    {
      const uint64_t both = misses[a] & misses[b];
      // The bits past n in the last word are cleared by the first AND below, which always happens:
      // the pair search has ruled out an empty `both`.
      std::fill(third.begin(), third.end(), ~uint64_t(0));
      bool any = true;
      // Each step drops the lowest set bit, as 1010 to 1000.
      for (uint64_t left = both; left != 0 && any; left &= left - 1)
      {
        int g = 0;
        while ((left >> g & 1) == 0)
        {
          ++g;
        }
        any = false;
        for (size_t w = 0; w < words; ++w)
        {
          third[w] &= carries[static_cast<size_t>(g)][w];
          any = any || third[w] != 0;
        }
      }
      for (size_t w = 0; w < words && any; ++w)
      {
        if (third[w] != 0)
        {
          int bit = 0;
          while ((third[w] >> bit & 1) == 0)
          {
            ++bit;
          }
          // The third member differs from a and b, since both miss every group in `both`.
          std::vector<size_t> found = {members[a], members[b],
                                       members[w * 64 + static_cast<size_t>(bit)]};
          std::sort(found.begin(), found.end());
          return found;
        }
      }
    }
  }
  return {};
}

} // namespace emw
