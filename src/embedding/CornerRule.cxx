/*
 * Picks a triangle's leading corner from three squared distances and judges what bit it shows.
 * TellsBit relies on FirstCorner's exact picks, while CornerVote compares the extremes itself,
 * within a relative tolerance.
 */
#include "embedding/CornerRule.h"

#include "WatermarkLayout.h"

#include <algorithm>
#include <cmath>

namespace emw
{

int FirstCorner(const double d[3], char bit)
{
  double target = d[0];
  for (int i = 1; i < 3; ++i)
  {
    if (bit == '0' ? d[i] < target : d[i] > target)
    {
      target = d[i];
    }
  }
  // The position whose distance is the target; of equal ones the last.
  if (std::abs(d[1] - target) > std::abs(d[0] - target))
  {
    return std::abs(d[2] - target) > std::abs(d[0] - target) ? 0 : 2;
  }
  return std::abs(d[2] - target) > std::abs(d[1] - target) ? 1 : 2;
}

bool TellsBit(const double d[3])
{
  const int nearest = FirstCorner(d, '0');
  const int farthest = FirstCorner(d, '1');
  if (nearest == farthest)
  {
    return false;
  }
  // The three positions sum to 3, so this leaves the remaining one.
  const int middle = 3 - nearest - farthest;
  return d[nearest] < d[middle] && d[middle] < d[farthest];
}

int CornerVote(const double d[3], int first)
{
  const double nearest = std::min({d[0], d[1], d[2]});
  const double farthest = std::max({d[0], d[1], d[2]});
  if (!(farthest - nearest > kDistanceTieTolerance * farthest))
  {
    return -1;
  }
  const double fromNearest = d[first] - nearest, fromFarthest = farthest - d[first];
  // Distances 1, 4, 9 with first 1 give 3 against 5, so the vote is 0.
  return fromNearest < fromFarthest ? 0 : fromFarthest < fromNearest ? 1 : -1;
}

} // namespace emw
