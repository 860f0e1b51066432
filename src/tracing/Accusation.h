// Naming the issued ID a suspect copy carries, or nobody: each issued ID is scored by how well
// the groups' votes agree with its codeword, with the probability that a copy carrying none
// of the issued IDs would agree as well.
#ifndef EMWATERMARK_ACCUSATION_H
#define EMWATERMARK_ACCUSATION_H

#include "tracing/TraceVotes.h"

#include <string>
#include <vector>

namespace emw
{

constexpr double kDefaultAccusationThreshold = 1e-9;

struct IssuedId
{
  std::string id;    // 32 characters "0"/"1"
  std::string label; // may be empty
};

// Distinct codewords differ in at least this many groups.
constexpr int kCodeDistance = 3;

struct CandidateScore
{
  size_t index = 0; // into the issued IDs
  int votes = 0;    // votes in all groups
  int agreeing = 0; // of them, agreeing with the ID's codeword
  // Per group: the probability that its votes agree with the ID's bit at least this often
  // when they are fair coins: what a group whose bit is the other one shows at best.
  std::vector<double> groupChance;
  std::vector<int> contradictingGroups; // 1-based: groups whose clear majority is the other bit
  std::vector<int> uncertainGroups;     // 1-based: groups too close to chance (or empty)
  std::vector<int> weakestGroups;       // 1-based: the kCodeDistance least convincing groups
  // The two ways a copy can carry none of the issued IDs (each times the IDs and the corner
  // maps tried, capped at 1), and the larger of them.
  double otherCodewordChance = 1.0;  // it carries another ID's codeword
  double unrelatedOrderChance = 1.0; // its corner orders carry no codeword
  double falseAccusationProbability = 1.0;
  double agreement = 0.0; // agreeing / votes, 0 without votes
  // Other issued IDs (indices) that together could have made the codeword read: at every
  // clear group one of them carries the bit read. Looked for only where the votes alone would
  // name the ID; empty when none of up to kMaxCoalition could.
  std::vector<size_t> coalition;
};

struct Accusation
{
  bool identified = false;
  bool naturalOrder = false; // the best candidate's codeword is too near a constant pattern
  CandidateScore best;       // the smallest false-accusation probability; ties: more agreeing
  std::vector<CandidateScore> runnersUp; // the next two, for the report
  // Every ID the votes alone would name (at most the threshold, no clear group against it, not
  // near a constant pattern), smallest probability first, each with its coalition: named only
  // without one.
  std::vector<CandidateScore> eligible;
  std::vector<CandidateScore> scores; // every issued ID's, best first
};

// An issued ID named by the trace, with each layer's probability for it (1 where a layer does
// not name it) and the combined one.
struct AccusedId
{
  size_t index = 0;
  double probability = 1.0;            // combined
  double cornerOrderProbability = 1.0; // its false-accusation probability where eligible
  double geometricProbability = 1.0;   // over the issued IDs; 1 without the layer
  bool byGeometricLayer = false;       // which layer gave the smaller probability
};

// Every issued ID whose combined probability is at most the threshold, smallest first. Each
// layer's probability already pays for the issued IDs (a union bound); the layers are
// combined by a union bound over them: p = min(1, layers * min(p_corner, p_geometric)).
// geometric holds per issued ID the geometric layer's probability, or is empty without it.
std::vector<AccusedId> CombineLayers(const Accusation& corner, const std::vector<double>& geometric,
                                     size_t issuedCount, double threshold);

// Scores every issued ID c against the votes. With n_g votes in group g, a_g of them for c's
// bit, and P(n, a) = P(Binomial(n, 1/2) >= a):
// - a copy carrying another ID's codeword differs from c by a nonzero codeword (in the three
//   groups of a weight-3 codeword, or in four or more), where its votes, read independently
//   around the other bit, agree with c no more often than fair coins: the largest product t
//   of P(n_g, a_g) over a weight-3 codeword's groups, or over the four largest, each turned
//   into the chance that k independent tails have a product that small,
//   t * sum_{j<k} L^j / j! with L = -ln t (k = 3 or 4), and the larger of the two taken;
// - a copy whose corner orders carry no codeword votes like fair coins: P(sum n_g, sum a_g).
// The false-accusation probability is the larger, times the number of issued IDs, of corner
// maps tried and of alignments tried. c is named when it is at most threshold, no clear group is
// against c, and c's codeword differs from the all-zero and the all-one pattern in kCodeDistance
// groups or more, and no coalition of up to kMaxCoalition other issued IDs could have made the
// codeword read. The best candidate is the one with the smallest probability.
Accusation Accuse(const TraceVotes& votes, const std::vector<IssuedId>& issued, double threshold);

// P(Binomial(n, 1/2) >= k).
double FairCoinTail(int n, int k);

} // namespace emw

#endif
