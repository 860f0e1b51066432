#include "tracing/Accusation.h"

#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "platform/LogGamma.h"
#include "tracing/CoalitionCheck.h"

#include <algorithm>
#include <array>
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

// log P(U_1 ... U_k <= t) for k independent uniform U_i (and at most that for tails that are
// uniform or larger, as a binomial's are), given log t: t * sum_{j<k} L^j / j!, L = -ln t. The
// product of k tails is no probability itself: at t = 1e-12, three tails fall that low
// together about 400 times more often than t.
double LogCombinedTails(double logT, int k)
{
  if (!(logT < 0.0))
  {
    return 0.0;
  }
  if (std::isinf(logT))
  {
    return logT;
  }
  const double l = -logT;
  double term = 1.0;
  double sum = 1.0;
  for (int j = 1; j < k; ++j)
  {
    term *= l / j;
    sum += term;
  }
  return std::min(0.0, logT + std::log(sum));
}

// The groups (0-based) of every codeword of weight 3: the 1-based positions a < b < a ^ b
// (with even parity over the power-of-two positions, a word is a codeword when the positions
// of its ones XOR to zero).
using GroupTriples = std::vector<std::array<size_t, 3>>;

GroupTriples WeightThreeCodewords(size_t groups)
{
  GroupTriples triples;
  for (size_t a = 1; a <= groups; ++a)
  {
    for (size_t b = a + 1; b <= groups; ++b)
    {
      const size_t c = a ^ b;
      if (c > b && c <= groups)
      {
        triples.push_back({a - 1, b - 1, c - 1});
      }
    }
  }
  return triples;
}

CandidateScore Score(const TraceVotes& votes, const std::string& codeword, size_t index,
                     double multiplicity, const GroupTriples& triples)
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

  // Another ID's codeword differs from c's by a nonzero codeword: in the three groups of a
  // weight-3 codeword (groups a, b and a ^ b, 1-based), or in four groups or more. So the
  // other codeword agrees with c at best where a weight-3 codeword's groups are least
  // convincing, or in the four least convincing groups; not in any three groups. Each
  // product becomes the chance that so many independent tails reach it together, and the
  // larger of the two cases is the bound: whichever the difference is, its own case holds.
  std::vector<double> byGroup(logChances.size());
  for (const auto& lc : logChances)
  {
    byGroup[static_cast<size_t>(lc.second - 1)] = lc.first;
  }
  std::sort(logChances.begin(), logChances.end(), std::greater<>());
  double logOtherCodeword = -INFINITY;
  for (size_t i = 0; i < logChances.size() && i < static_cast<size_t>(kCodeDistance); ++i)
  {
    s.weakestGroups.push_back(logChances[i].second);
  }
  if (logChances.size() > static_cast<size_t>(kCodeDistance))
  {
    double four = 0.0;
    for (size_t i = 0; i <= static_cast<size_t>(kCodeDistance); ++i)
    {
      four += logChances[i].first;
    }
    logOtherCodeword = LogCombinedTails(four, kCodeDistance + 1);
  }
  double triple = -INFINITY;
  for (const auto& t : triples)
  {
    triple = std::max(triple, byGroup[t[0]] + byGroup[t[1]] + byGroup[t[2]]);
  }
  if (!triples.empty())
  {
    logOtherCodeword = std::max(logOtherCodeword, LogCombinedTails(triple, kCodeDistance));
  }
  if (logChances.size() < static_cast<size_t>(kCodeDistance) || !(logOtherCodeword <= 0.0))
  {
    logOtherCodeword = 0.0; // too few groups to tell codewords apart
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
  std::vector<uint64_t> masks;
  masks.reserve(issued.size());
  const GroupTriples triples = WeightThreeCodewords(votes.groups.size());
  for (size_t i = 0; i < issued.size(); ++i)
  {
    const std::string codeword = EncodeHamming(issued[i].id, kWatermarkLength);
    masks.push_back(CodewordMask(codeword));
    scores.push_back(Score(votes, codeword, i, multiplicity, triples));
  }
  std::sort(scores.begin(), scores.end(), Better);
  // Colluders may take either corner order wherever their copies differ: an ID that other
  // issued IDs could have made together is not named on the corner orders.
  const CoalitionTable table(std::move(masks));
  const ClearRead read = ReadClearly(votes, kClearGroupChance);
  for (CandidateScore& s : scores)
  {
    if (s.falseAccusationProbability > threshold)
    {
      break; // sorted: none further is named
    }
    // A regular mesh's own corner order reads as all zeros or all ones around a mark near a
    // corner; an ID whose codeword lies within reach of those is never named.
    const bool natural = DistanceFromConstantPattern(
                             EncodeHamming(issued[s.index].id, kWatermarkLength)) < kCodeDistance;
    if (s.contradictingGroups.empty() && !natural)
    {
      s.coalition = table.FindCoalition(read, s.index);
      accusation.eligible.push_back(s);
    }
  }
  accusation.best = scores.front();
  for (size_t i = 1; i < scores.size() && i < 3; ++i)
  {
    accusation.runnersUp.push_back(scores[i]);
  }
  accusation.scores = std::move(scores);
  accusation.naturalOrder =
      DistanceFromConstantPattern(
          EncodeHamming(issued[accusation.best.index].id, kWatermarkLength)) < kCodeDistance;
  accusation.identified = accusation.best.falseAccusationProbability <= threshold &&
                          accusation.best.contradictingGroups.empty() && !accusation.naturalOrder &&
                          accusation.best.coalition.empty();
  return accusation;
}

std::vector<AccusedId> CombineLayers(const Accusation& corner, const std::vector<double>& geometric,
                                     size_t issuedCount, double threshold)
{
  const double layers = geometric.empty() ? 1.0 : 2.0;
  std::vector<AccusedId> byId(issuedCount);
  for (size_t i = 0; i < issuedCount; ++i)
  {
    byId[i].index = i;
    if (i < geometric.size())
    {
      byId[i].geometricProbability = std::min(1.0, geometric[i]);
    }
  }
  for (const CandidateScore& s : corner.eligible)
  {
    if (s.coalition.empty() && s.index < issuedCount)
    {
      byId[s.index].cornerOrderProbability = s.falseAccusationProbability;
    }
  }
  std::vector<AccusedId> accused;
  for (AccusedId& a : byId)
  {
    a.byGeometricLayer = a.geometricProbability < a.cornerOrderProbability;
    a.probability =
        std::min(1.0, layers * std::min(a.cornerOrderProbability, a.geometricProbability));
    if (a.probability <= threshold)
    {
      accused.push_back(a);
    }
  }
  std::stable_sort(accused.begin(), accused.end(),
                   [](const AccusedId& a, const AccusedId& b)
                   { return a.probability < b.probability; });
  return accused;
}

} // namespace emw
