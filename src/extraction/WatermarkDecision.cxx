#include "extraction/WatermarkDecision.h"

#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "platform/LogGamma.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace emw
{
namespace
{

// A group's majority is a clear bit when random votes would reach it with at most this
// probability; the code then only ever changes a group that is not clear.
constexpr double kChanceLimit = 1e-3;

// Probability that a fair coin gives at least `majority` heads in `votes` tosses.
double ChanceOfMajority(int votes, int majority)
{
  if (votes <= 0)
  {
    return 1.0;
  }
  const double logHalf = votes * std::log(0.5);
  const double logVotes = LogGamma(votes + 1.0);
  double chance = 0.0;
  for (int i = std::max(majority, 0); i <= votes; ++i)
  {
    chance += std::exp(logVotes - LogGamma(i + 1.0) - LogGamma(votes - i + 1.0) + logHalf);
  }
  return std::min(chance, 1.0);
}

bool IsClear(const GroupVotes& votes)
{
  const int total = votes.zeros + votes.ones;
  return votes.zeros != votes.ones &&
         ChanceOfMajority(total, std::max(votes.zeros, votes.ones)) <= kChanceLimit;
}

char MajorityBit(const GroupVotes& votes)
{
  return votes.zeros > votes.ones ? '0' : votes.ones > votes.zeros ? '1' : '?';
}

// The decision on the pooled votes of some of the marks.
struct Decision
{
  bool found = false;
  ExtractionReason reason = ExtractionReason::None;
  std::vector<GroupVotes> pooled;
  std::string codewordRead;
  std::vector<int> uncertainGroups;
  int syndrome = 0;
  int correctedPosition = 0;
  std::string watermark;
  std::string codeword;
  double confidence = 0.0;
};

Decision Decide(const std::vector<MarkReading>& marks, unsigned subset)
{
  Decision d;
  d.pooled.assign(static_cast<size_t>(kGroupCount), GroupVotes());
  for (size_t m = 0; m < marks.size(); ++m)
  {
    if ((subset >> m) & 1u)
    {
      for (size_t g = 0; g < d.pooled.size() && g < marks[m].groups.size(); ++g)
      {
        d.pooled[g].zeros += marks[m].groups[g].zeros;
        d.pooled[g].ones += marks[m].groups[g].ones;
      }
    }
  }
  for (int g = 0; g < kGroupCount; ++g)
  {
    const GroupVotes& votes = d.pooled[static_cast<size_t>(g)];
    d.codewordRead.push_back(MajorityBit(votes));
    if (!IsClear(votes))
    {
      d.uncertainGroups.push_back(g + 1);
    }
  }
  const HammingDecoding decoding = DecodeHamming(d.codewordRead, kWatermarkLength);
  d.syndrome = decoding.syndrome;
  if (!decoding.decoded)
  {
    d.reason = ExtractionReason::Uncorrectable;
    return d;
  }
  // The clear groups are trusted: at most one uncertain group may be settled by the code, and
  // a correction must fall on it. Then two wrong clear groups, not one, would be needed for a
  // wrong watermark.
  if (d.uncertainGroups.size() > 1)
  {
    d.reason = ExtractionReason::UncertainGroups;
    return d;
  }
  if (decoding.correctedPosition != 0 &&
      (d.uncertainGroups.empty() || d.uncertainGroups.front() != decoding.correctedPosition))
  {
    d.reason = ExtractionReason::ReliableGroupWrong;
    return d;
  }
  const std::string codeword = EncodeHamming(decoding.data, kWatermarkLength);
  long agreeing = 0, total = 0;
  for (int g = 0; g < kGroupCount; ++g)
  {
    const GroupVotes& votes = d.pooled[static_cast<size_t>(g)];
    agreeing += codeword[static_cast<size_t>(g)] == '0' ? votes.zeros : votes.ones;
    total += votes.zeros + votes.ones;
  }
  d.found = true;
  d.correctedPosition = decoding.correctedPosition;
  d.watermark = decoding.data;
  d.codeword = codeword;
  d.confidence = total > 0 ? static_cast<double>(agreeing) / static_cast<double>(total) : 0.0;
  return d;
}

int CountBits(unsigned subset)
{
  int count = 0;
  for (; subset != 0; subset >>= 1)
  {
    count += static_cast<int>(subset & 1u);
  }
  return count;
}

} // namespace

void DecideOnMarks(WatermarkReading& reading)
{
  const unsigned all = (1u << reading.marks.size()) - 1u;
  Decision chosen = Decide(reading.marks, all);
  unsigned chosenSet = all;
  bool anyFound = chosen.found, disagree = false;
  for (unsigned subset = all - 1; subset >= 1 && subset < all; --subset)
  {
    Decision d = Decide(reading.marks, subset);
    if (!d.found)
    {
      continue;
    }
    if (anyFound && d.watermark != chosen.watermark)
    {
      disagree = true;
    }
    const bool better =
        !anyFound || CountBits(subset) > CountBits(chosenSet) ||
        (CountBits(subset) == CountBits(chosenSet) && d.confidence > chosen.confidence);
    if (better)
    {
      chosen = std::move(d);
      chosenSet = subset;
    }
    anyFound = true;
  }
  // A regular mesh whose corner order was never set (or was reset by a tool that starts every
  // triangle at a fixed corner) reads as all zeros, like the all-zero watermark: the two
  // cannot be told apart, so that reading is never reported as a watermark.
  const bool natural = chosen.found && chosen.codeword.find('1') == std::string::npos;
  // With no corner map known, whatever decoded was read under a map chosen by chance.
  const bool noMap = reading.firstCorner < 0;
  if (disagree || !chosen.found || natural || noMap)
  {
    // Report what all the marks together read.
    chosen = Decide(reading.marks, all);
    chosenSet = all;
    if (disagree || natural || noMap)
    {
      chosen.found = false;
      chosen.reason = noMap      ? ExtractionReason::CornerMapTied
                      : disagree ? ExtractionReason::MarksDisagree
                                 : ExtractionReason::NaturalOrder;
    }
  }
  for (size_t m = 0; m < reading.marks.size(); ++m)
  {
    reading.marks[m].used = ((chosenSet >> m) & 1u) != 0;
  }
  reading.verdict = chosen.found ? ExtractionVerdict::Found : ExtractionVerdict::Damaged;
  reading.reason = chosen.found ? ExtractionReason::None : chosen.reason;
  reading.pooled = std::move(chosen.pooled);
  reading.codewordRead = std::move(chosen.codewordRead);
  reading.uncertainGroups = std::move(chosen.uncertainGroups);
  reading.syndrome = chosen.syndrome;
  // Set either way: the reading may have been decided before, under another corner map.
  reading.correctedPosition = chosen.found ? chosen.correctedPosition : 0;
  reading.watermark = chosen.found ? std::move(chosen.watermark) : std::string();
  reading.codeword = chosen.found ? std::move(chosen.codeword) : std::string();
  reading.confidence = chosen.found ? chosen.confidence : 0.0;
}

} // namespace emw
