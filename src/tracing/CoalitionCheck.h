// Whether other issued IDs, combining their copies, could have made the codeword a suspect
// reads as: where their copies' corner orders differ, colluders may take either, so at every
// clearly read group one of them only has to carry the bit read.
#ifndef EMWATERMARK_COALITIONCHECK_H
#define EMWATERMARK_COALITIONCHECK_H

#include "tracing/TraceVotes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emw
{

// Coalitions of up to this many other recipients are looked for.
constexpr int kMaxCoalition = 3;

// The groups read clearly and, of them, those read as 1; group g in bit g.
struct ClearRead
{
  uint64_t clear = 0;
  uint64_t ones = 0;
};

// A group is clear when fair coins reach its majority with a chance of at most clearChance.
ClearRead ReadClearly(const TraceVotes& votes, double clearChance);

// A codeword of "0"/"1" characters as a mask, character g in bit g (at most 64).
uint64_t CodewordMask(const std::string& codeword);

// The issued codewords as masks, made once per trace, with the search's scratch.
class CoalitionTable
{
public:
  explicit CoalitionTable(std::vector<uint64_t> codewords);

  // A smallest set of at most maxSize codewords other than the one at `excluded` such that at
  // every clear group of the read some member carries the bit read; empty when there is none.
  // Indices into the table, ascending.
  std::vector<size_t> FindCoalition(const ClearRead& read, size_t excluded,
                                    int maxSize = kMaxCoalition) const;

  size_t size() const { return codewords_.size(); }

private:
  std::vector<uint64_t> codewords_;
};

} // namespace emw

#endif
