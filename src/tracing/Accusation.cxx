#include "tracing/Accusation.h"

#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "platform/LogGamma.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace emw
{
namespace
{

// A group is clear, as for blind reading, when fair coins would reach its majority with a
// probability of at most this.
constexpr double kClearGroupChance = 1e-3;

// log P(Binomial(n, 1/2) >= k) for k above the middle: the terms fall from the first on.
double LogUpperTail(int n, int k)
{
  const double logHalfPower = -n * std::log(2.0);
  const double first = LogGamma(n + 1.0) - LogGamma(k + 1.0) - LogGamma(n - k + 1.0);
  double sum = 0.0;
  double term = 0.0; // log of the term relative to the first
  for (int j = k; j <= n; ++j)
  {
    sum += std::exp(term);
    // C(n, j + 1) / C(n, j) = (n - j) / (j + 1)
    term += std::log(static_cast<double>(n - j)) - std::log(j + 1.0);
    if (term < -60.0)
    {
      break;
    }
  }
  return first + logHalfPower + std::log(sum);
}

double LogFairCoinTail(int n, int k)
{
  if (k <= 0)
  {
    return 0.0;
  }
  if (k > n)
  {
    return -INFINITY;
  }
  if (2 * k > n)
  {
    return std::min(0.0, LogUpperTail(n, k));
  }
  // P(X >= k) = 1 - P(X <= k - 1) = 1 - P(X >= n - k + 1), by symmetry.
  return std::log1p(-std::exp(LogUpperTail(n, n - k + 1)));
}

CandidateScore Score(const TraceVotes& votes, const std::string& codeword, size_t index,
                     double multiplicity)
{
  CandidateScore s;
  s.index = index;
  s.groupChance.assign(votes.groups.size(), 1.0);
  std::vector<std::pair<double, int>> logChances;
  for (size_t g = 0; g < votes.groups.size(); ++g)
  {
    const GroupTally& tally = votes.groups[g];
    const int n = tally.zeros + tally.ones;
    const bool one = g < codeword.size() && codeword[g] == '1';
    const int agree = one ? tally.ones : tally.zeros;
    const int against = n - agree;
    s.votes += n;
    s.agreeing += agree;
    const double logChance = LogFairCoinTail(n, agree);
    s.groupChance[g] = std::exp(logChance);
    logChances.emplace_back(logChance, static_cast<int>(g) + 1);
    const int majority = std::max(agree, against);
    const bool clear =
        n > 0 && agree != against && std::exp(LogFairCoinTail(n, majority)) <= kClearGroupChance;
    if (!clear)
    {
      s.uncertainGroups.push_back(static_cast<int>(g) + 1);
    }
    else if (against > agree)
    {
      s.contradictingGroups.push_back(static_cast<int>(g) + 1);
    }
  }
  s.agreement = s.votes > 0 ? static_cast<double>(s.agreeing) / s.votes : 0.0;

  // Another ID's codeword differs in at least kCodeDistance groups: at best the least
  // convincing ones.
  std::sort(logChances.begin(), logChances.end(), std::greater<>());
  double logOtherCodeword = 0.0;
  for (size_t i = 0; i < logChances.size() && i < static_cast<size_t>(kCodeDistance); ++i)
  {
    logOtherCodeword += logChances[i].first;
    s.weakestGroups.push_back(logChances[i].second);
  }
  const double logUnrelated = LogFairCoinTail(s.votes, s.agreeing);
  const double logMultiplicity = std::log(multiplicity);
  s.otherCodewordChance = std::min(1.0, std::exp(logMultiplicity + logOtherCodeword));
  s.unrelatedOrderChance = std::min(1.0, std::exp(logMultiplicity + logUnrelated));
  s.falseAccusationProbability = std::max(s.otherCodewordChance, s.unrelatedOrderChance);
  return s;
}

// Groups in which the codeword differs from the all-zero and the all-one pattern, whichever
// is nearer: what a mesh's own corner order reads as around a mark near a corner.
int DistanceFromConstantPattern(const std::string& codeword)
{
  const int ones = static_cast<int>(std::count(codeword.begin(), codeword.end(), '1'));
  return std::min(ones, static_cast<int>(codeword.size()) - ones);
}

bool Better(const CandidateScore& a, const CandidateScore& b)
{
  if (a.falseAccusationProbability != b.falseAccusationProbability)
  {
    return a.falseAccusationProbability < b.falseAccusationProbability;
  }
  return a.agreeing > b.agreeing;
}

} // namespace

double FairCoinTail(int n, int k)
{
  return std::exp(LogFairCoinTail(n, k));
}

Accusation Accuse(const TraceVotes& votes, const std::vector<IssuedId>& issued, double threshold)
{
  Accusation accusation;
  if (issued.empty())
  {
    return accusation;
  }
  // Every choice made from the votes multiplies the chances of a chance match.
  const double multiplicity = static_cast<double>(issued.size()) *
                              static_cast<double>(std::max(1, votes.cornerMapsTried)) *
                              static_cast<double>(std::max(1, votes.alignmentsTried));
  std::vector<CandidateScore> scores;
  scores.reserve(issued.size());
  for (size_t i = 0; i < issued.size(); ++i)
  {
    scores.push_back(Score(votes, EncodeHamming(issued[i].id, kWatermarkLength), i, multiplicity));
  }
  std::sort(scores.begin(), scores.end(), Better);
  accusation.best = scores.front();
  for (size_t i = 1; i < scores.size() && i < 3; ++i)
  {
    accusation.runnersUp.push_back(scores[i]);
  }
  // A regular mesh's own corner order reads as all zeros or all ones around a mark near a
  // corner; an ID whose codeword lies within reach of those is never named.
  accusation.naturalOrder =
      DistanceFromConstantPattern(
          EncodeHamming(issued[accusation.best.index].id, kWatermarkLength)) < kCodeDistance;
  accusation.identified = accusation.best.falseAccusationProbability <= threshold &&
                          accusation.best.contradictingGroups.empty() && !accusation.naturalOrder;
  return accusation;
}

} // namespace emw
