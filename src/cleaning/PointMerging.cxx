#include "cleaning/PointMerging.h"

#include "platform/WorkerThreads.h"

#include <cmath>
#include <cstring>

namespace emw
{
namespace
{

constexpr int kPartitionBits = 8; // 256 partitions, each merged on its own, its table in cache
constexpr int kPartitions = 1 << kPartitionBits;
constexpr uint32_t kNoHash = 0xFFFFFFFFu; // a point that equals no other
constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // a free slot of a partition's table
constexpr int64_t kChunk = 1 << 16;

// The bits of a coordinate with -0.0 made 0.0, so that equal coordinates hash alike.
inline uint64_t Bits(float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits << 1) == 0 ? 0 : bits;
}

inline uint64_t Bits(double value)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits << 1) == 0 ? 0 : bits;
}

template <typename T> inline uint32_t PointHash(const T* p)
{
  if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
  {
    return kNoHash;
  }
  uint64_t h = Bits(p[0]) * 0x9E3779B97F4A7C15ull;
  h ^= Bits(p[1]) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
  h ^= Bits(p[2]) * 0x165667B19E3779F9ull + (h >> 31);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  const uint32_t hash = static_cast<uint32_t>(h >> 32);
  return hash == kNoHash ? kNoHash - 1 : hash;
}

template <typename T> inline bool Equal(const T* a, const T* b)
{
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

template <typename T> std::vector<uint32_t> FindFirst(const T* xyz, int64_t count)
{
  std::vector<uint32_t> first(static_cast<size_t>(count));
  std::vector<uint32_t> hashes(static_cast<size_t>(count));
  const int64_t chunks = (count + kChunk - 1) / kChunk;
  // Per chunk, how many of its points fall into each partition.
  std::vector<int64_t> counts(static_cast<size_t>(chunks * kPartitions), 0);
  ParallelFor(chunks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t c = begin; c < end; ++c)
                {
                  int64_t* chunkCounts = counts.data() + c * kPartitions;
                  const int64_t last = std::min(count, (c + 1) * kChunk);
                  for (int64_t i = c * kChunk; i < last; ++i)
                  {
                    const uint32_t hash = PointHash(xyz + 3 * i);
                    hashes[static_cast<size_t>(i)] = hash;
                    if (hash == kNoHash)
                    {
                      first[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
                    }
                    else
                    {
                      ++chunkCounts[hash >> (32 - kPartitionBits)];
                    }
                  }
                }
              });
  // Where each chunk's points of each partition go: partitions one after the other, chunks in
  // order within a partition, so every partition lists its points in ascending order.
  std::vector<int64_t> partitionStart(kPartitions + 1, 0);
  {
    int64_t at = 0;
    for (int p = 0; p < kPartitions; ++p)
    {
      partitionStart[static_cast<size_t>(p)] = at;
      for (int64_t c = 0; c < chunks; ++c)
      {
        int64_t& slot = counts[static_cast<size_t>(c * kPartitions + p)];
        const int64_t n = slot;
        slot = at;
        at += n;
      }
    }
    partitionStart[kPartitions] = at;
  }
  std::vector<uint32_t> order(static_cast<size_t>(partitionStart[kPartitions]));
  ParallelFor(chunks, 1,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t c = begin; c < end; ++c)
                {
                  int64_t* next = counts.data() + c * kPartitions;
                  const int64_t last = std::min(count, (c + 1) * kChunk);
                  for (int64_t i = c * kChunk; i < last; ++i)
                  {
                    const uint32_t hash = hashes[static_cast<size_t>(i)];
                    if (hash != kNoHash)
                    {
                      order[static_cast<size_t>(next[hash >> (32 - kPartitionBits)]++)] =
                          static_cast<uint32_t>(i);
                    }
                  }
                }
              });
  ParallelParts(
      kPartitions,
      [&](int p)
      {
        const int64_t begin = partitionStart[static_cast<size_t>(p)];
        const int64_t end = partitionStart[static_cast<size_t>(p) + 1];
        size_t size = 16;
        while (size < static_cast<size_t>(end - begin) * 2)
        {
          size <<= 1;
        }
        std::vector<uint32_t> table(size, kEmpty);
        const size_t mask = size - 1;
        for (int64_t k = begin; k < end; ++k)
        {
          const uint32_t i = order[static_cast<size_t>(k)];
          const uint32_t hash = hashes[i];
          const T* point = xyz + 3 * static_cast<size_t>(i);
          // Each point is met after every smaller index of its partition: the first
          // one stored for a position is its smallest index.
          for (size_t slot = (hash * 0x9E3779B1u) & mask;; slot = (slot + 1) & mask)
          {
            const uint32_t held = table[slot];
            if (held == kEmpty)
            {
              table[slot] = i;
              first[i] = i;
              break;
            }
            if (hashes[held] == hash && Equal(xyz + 3 * static_cast<size_t>(held), point))
            {
              first[i] = held;
              break;
            }
          }
        }
      },
      // Threads cost more than they save on small meshes.
      count < (int64_t{1} << 16) ? 1 : 0);
  return first;
}

} // namespace

std::vector<uint32_t> FindFirstEqualPoints(const float* xyz, int64_t count)
{
  return FindFirst(xyz, count);
}

std::vector<uint32_t> FindFirstEqualPoints(const double* xyz, int64_t count)
{
  return FindFirst(xyz, count);
}

} // namespace emw
