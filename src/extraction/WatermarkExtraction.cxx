#include "extraction/WatermarkExtraction.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "embedding/Embedding.h"
#include "io/ModelReading.h"
#include "marks/ReferenceVertices.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace emw
{
namespace
{

// A group's majority is a clear bit when random votes would reach it with at most this
// probability; the code then only ever changes a group that is not clear.
constexpr double kChanceLimit = 1e-3;

// Two squared distances closer than this (relative) count as equal: the embedding may have
// ordered them either way, and the rounding of a stored or transformed model may swap them.
constexpr double kDistanceTieTolerance = 1e-5;

// The fan's points lie on the edge between its two end points: this far from the line and
// past the ends at most, relative to the edge's length. Loose, so that noise on the points
// does not hide a fan; the fan's shape in the mesh is what sets it apart.
constexpr double kFanLineTolerance = 1.0;

// Probability that a fair coin gives at least `majority` heads in `votes` tosses.
double ChanceOfMajority(int votes, int majority)
{
  if (votes <= 0)
  {
    return 1.0;
  }
  const double logHalf = votes * std::log(0.5);
  const double logVotes = std::lgamma(votes + 1.0);
  double chance = 0.0;
  for (int i = std::max(majority, 0); i <= votes; ++i)
  {
    chance += std::exp(logVotes - std::lgamma(i + 1.0) - std::lgamma(votes - i + 1.0) + logHalf);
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

// The bit a triangle's first corner shows around the mark at r: 0 when it is the nearest
// corner, 1 when it is the farthest. A first corner between the two (which the embedding never
// leaves, but noise on the points can make) votes for the extreme it is nearer to, in squared
// distance; exactly halfway, or with all three corners equally far (no bit was readable), it
// gives no vote (-1).
int FirstCornerVote(vtkPoints* points, const vtkIdType* corners, const double r[3])
{
  double d[3];
  for (int k = 0; k < 3; ++k)
  {
    double p[3];
    points->GetPoint(corners[k], p);
    d[k] = vtkMath::Distance2BetweenPoints(p, r);
  }
  const double nearest = std::min({d[0], d[1], d[2]});
  const double farthest = std::max({d[0], d[1], d[2]});
  if (!(farthest - nearest > kDistanceTieTolerance * farthest))
  {
    return -1;
  }
  const double fromNearest = d[0] - nearest, fromFarthest = farthest - d[0];
  return fromNearest < fromFarthest ? 0 : fromFarthest < fromNearest ? 1 : -1;
}

// Squared distance from a triangle's centroid to r, formed as the grouping forms it.
double CentroidDistance2(vtkPoints* points, const vtkIdType* corners, const double r[3])
{
  double c[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k)
  {
    double p[3];
    points->GetPoint(corners[k], p);
    c[0] += p[0];
    c[1] += p[1];
    c[2] += p[2];
  }
  const double dx = c[0] / 3.0 - r[0], dy = c[1] / 3.0 - r[1], dz = c[2] / 3.0 - r[2];
  return (dx * dx + dy * dy) + dz * dz;
}

struct TriangleVote
{
  vtkIdType polygon;
  int group;
  int vote; // 0, 1, or -1 for none
};

// The votes of the triangles grouped around one mark. A triangle whose centroid is as far
// from the mark as one in a neighbouring group (or just past the last group) gives none: the
// embedding may have put it in either group.
std::vector<TriangleVote> ReadMarkVotes(vtkPolyData* mesh, vtkIdType mark)
{
  std::vector<TriangleVote> votes;
  // One group more than the codeword has: the triangles just past the last group.
  const TriangleGroups groups = GroupTrianglesByDistance(mesh, mark, kGroupSize, kGroupCount + 1);
  if (groups.size() != static_cast<size_t>(kGroupCount + 1))
  {
    return votes;
  }
  vtkPoints* points = mesh->GetPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType polygonCount = polys->GetNumberOfCells();
  double r[3];
  mesh->GetPoint(mark, r);

  auto cornersOf = [&](vtkIdType polygon, const vtkIdType*& corners)
  {
    if (polygon < 0 || polygon >= polygonCount)
    {
      return false;
    }
    vtkIdType size = 0;
    polys->GetCellAtId(polygon, size, corners);
    return size >= 3;
  };
  std::vector<std::vector<double>> distances(groups.size());
  for (size_t g = 0; g < groups.size(); ++g)
  {
    for (vtkIdType polygon : groups[g])
    {
      const vtkIdType* corners = nullptr;
      distances[g].push_back(cornersOf(polygon, corners)
                                 ? CentroidDistance2(points, corners, r)
                                 : std::numeric_limits<double>::quiet_NaN());
    }
  }
  auto tied = [](double a, double b)
  { return std::fabs(a - b) <= kDistanceTieTolerance * std::max(std::fabs(a), std::fabs(b)); };

  votes.reserve(static_cast<size_t>(kGroupCount * kGroupSize));
  for (int g = 0; g < kGroupCount; ++g)
  {
    const std::vector<vtkIdType>& group = groups[static_cast<size_t>(g)];
    for (size_t j = 0; j < group.size(); ++j)
    {
      const vtkIdType* corners = nullptr;
      if (!cornersOf(group[j], corners))
      {
        continue;
      }
      const double d = distances[static_cast<size_t>(g)][j];
      const std::vector<double>& before =
          g > 0 ? distances[static_cast<size_t>(g - 1)] : distances[static_cast<size_t>(g)];
      const std::vector<double>& after = distances[static_cast<size_t>(g + 1)];
      const bool ambiguous = (g > 0 && !before.empty() && tied(d, before.back())) ||
                             (!after.empty() && tied(d, after.front()));
      votes.push_back({group[j], g, ambiguous ? -1 : FirstCornerVote(points, corners, r)});
    }
  }
  return votes;
}

// How far the points stray from the segment a - b, relative to its length: off the line, or
// past its ends. Infinite for a degenerate segment.
double EdgeDeviation(vtkPolyData* mesh, const std::vector<vtkIdType>& points, vtkIdType a,
                     vtkIdType b)
{
  double pa[3], pb[3], edge[3];
  mesh->GetPoint(a, pa);
  mesh->GetPoint(b, pb);
  vtkMath::Subtract(pb, pa, edge);
  const double length2 = vtkMath::Dot(edge, edge);
  if (!(length2 > 0.0))
  {
    return std::numeric_limits<double>::infinity();
  }
  double deviation = 0.0;
  for (vtkIdType q : points)
  {
    double p[3], ap[3], across[3];
    mesh->GetPoint(q, p);
    vtkMath::Subtract(p, pa, ap);
    const double t = vtkMath::Dot(ap, edge) / length2;
    vtkMath::Cross(ap, edge, across);
    const double offLine = std::sqrt(vtkMath::Dot(across, across) / length2 / length2);
    deviation = std::max({deviation, offLine, -t, t - 1.0});
  }
  return std::isnan(deviation) ? std::numeric_limits<double>::infinity() : deviation;
}

// The fan that raised a mark's valence: two or more points, each used by exactly two
// triangles, both around the mark, consecutive in the mark's ring of neighbours and lying on
// the edge between the ring neighbours before and after them. Returns the number of its
// points, 0 when the mark has no such fan. A ring neighbour that is itself used by two
// triangles only (a corner of an open mesh) may sit next to the fan: the ends of a run are
// trimmed for it, and the run or trimmed run that lies best on its edge counts.
int CountFanPoints(vtkPolyData* mesh, vtkIdType mark, const std::vector<int>& valences)
{
  vtkNew<vtkIdList> markCells;
  mesh->GetPointCells(mark, markCells);
  // The mark's ring: for each triangle (mark, x, y), x and y are neighbours.
  std::unordered_map<vtkIdType, std::vector<vtkIdType>> ring;
  for (vtkIdType i = 0; i < markCells->GetNumberOfIds(); ++i)
  {
    vtkIdType size = 0;
    const vtkIdType* corners = nullptr;
    mesh->GetCellPoints(markCells->GetId(i), size, corners);
    if (size != 3)
    {
      continue;
    }
    const int at = corners[0] == mark ? 0 : corners[1] == mark ? 1 : corners[2] == mark ? 2 : -1;
    const vtkIdType x = at < 0 ? mark : corners[(at + 1) % 3];
    const vtkIdType y = at < 0 ? mark : corners[(at + 2) % 3];
    if (x != mark && y != mark && x != y)
    {
      ring[x].push_back(y);
      ring[y].push_back(x);
    }
  }
  // Candidates: ring points used by two cells only, both of them triangles around the mark.
  std::unordered_set<vtkIdType> candidates;
  for (const auto& [q, neighbours] : ring)
  {
    if (q >= 0 && static_cast<size_t>(q) < valences.size() &&
        valences[static_cast<size_t>(q)] == 2 && neighbours.size() == 2)
    {
      candidates.insert(q);
    }
  }
  // The ring neighbour of q that is not `other` and is (or is not) a candidate, -1 for none.
  auto step = [&](vtkIdType q, vtkIdType other, bool candidate)
  {
    for (vtkIdType n : ring[q])
    {
      if (n != other && (candidates.count(n) != 0) == candidate)
      {
        return n;
      }
    }
    return vtkIdType(-1);
  };

  int best = 0;
  double bestDeviation = kFanLineTolerance;
  std::unordered_set<vtkIdType> visited;
  for (const vtkIdType start : candidates)
  {
    if (visited.count(start) != 0)
    {
      continue;
    }
    // Walk to one end of the run, then collect it from there. Each candidate has two ring
    // neighbours, so a run is a path, or a closed loop (which has no ends and is no fan).
    vtkIdType previous = -1, current = start;
    for (size_t steps = 0; steps < candidates.size(); ++steps)
    {
      const vtkIdType next = step(current, previous, true);
      if (next < 0 || next == start)
      {
        break;
      }
      previous = current;
      current = next;
    }
    std::vector<vtkIdType> run;
    previous = -1;
    while (current >= 0 && visited.insert(current).second)
    {
      run.push_back(current);
      const vtkIdType next = step(current, previous, true);
      previous = current;
      current = next;
    }
    const size_t k = run.size();
    if (k < 2)
    {
      continue;
    }
    const vtkIdType before = step(run.front(), run[1], false);
    const vtkIdType after = step(run.back(), run[k - 2], false);
    for (size_t front = 0; front <= 2; ++front)
    {
      for (size_t back = 0; back <= 2 && front + back + 2 <= k; ++back)
      {
        const std::vector<vtkIdType> fan(run.begin() + static_cast<long>(front),
                                         run.end() - static_cast<long>(back));
        const vtkIdType a = front > 0 ? run[front - 1] : before;
        const vtkIdType b = back > 0 ? run[k - back] : after;
        if (a < 0 || b < 0 || a == b)
        {
          continue;
        }
        const double deviation = EdgeDeviation(mesh, fan, a, b);
        if (deviation < bestDeviation || (deviation == bestDeviation && best == 0))
        {
          best = static_cast<int>(fan.size());
          bestDeviation = deviation;
        }
      }
    }
  }
  return best;
}

// Votes per mark after giving every triangle that lies in the groups of several marks to the
// one that embedded last. That order is read from the votes themselves: the last mark's
// rotation is the one the triangle shows, so the order under which the marks' groups agree best
// is the embedding's. Ties between orders leave the triangles they disagree on without a vote.
std::vector<std::vector<GroupVotes>>
AssignVotes(const std::vector<std::vector<TriangleVote>>& marksVotes)
{
  const int markCount = static_cast<int>(marksVotes.size());
  struct Entry
  {
    vtkIdType polygon;
    int mark;
    int group;
    int vote;
  };
  std::vector<Entry> entries;
  for (int m = 0; m < markCount; ++m)
  {
    for (const TriangleVote& v : marksVotes[static_cast<size_t>(m)])
    {
      entries.push_back({v.polygon, m, v.group, v.vote});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y)
            { return x.polygon != y.polygon ? x.polygon < y.polygon : x.mark < y.mark; });

  using Counts = std::vector<std::vector<GroupVotes>>;
  const Counts empty(static_cast<size_t>(markCount),
                     std::vector<GroupVotes>(static_cast<size_t>(kGroupCount)));
  auto add = [](Counts& counts, const Entry& e)
  {
    GroupVotes& g = counts[static_cast<size_t>(e.mark)][static_cast<size_t>(e.group)];
    g.zeros += e.vote == 0 ? 1 : 0;
    g.ones += e.vote == 1 ? 1 : 0;
  };
  Counts base = empty;
  std::vector<std::pair<size_t, size_t>> shared; // [begin, end) runs of one polygon
  for (size_t i = 0; i < entries.size();)
  {
    size_t end = i + 1;
    while (end < entries.size() && entries[end].polygon == entries[i].polygon)
    {
      ++end;
    }
    if (end - i == 1)
    {
      add(base, entries[i]);
    }
    else
    {
      shared.emplace_back(i, end);
    }
    i = end;
  }
  if (shared.empty())
  {
    return base;
  }

  // The entry of a shared triangle that a given embedding order keeps: its latest mark's.
  auto owner = [&](const std::vector<int>& rank, const std::pair<size_t, size_t>& run)
  {
    size_t best = run.first;
    for (size_t i = run.first + 1; i < run.second; ++i)
    {
      if (rank[static_cast<size_t>(entries[i].mark)] >
          rank[static_cast<size_t>(entries[best].mark)])
      {
        best = i;
      }
    }
    return best;
  };
  std::vector<int> order(static_cast<size_t>(markCount));
  for (int m = 0; m < markCount; ++m)
  {
    order[static_cast<size_t>(m)] = m;
  }
  long bestScore = -1;
  std::vector<std::vector<int>> bestRanks;
  do
  {
    std::vector<int> rank(static_cast<size_t>(markCount));
    for (int position = 0; position < markCount; ++position)
    {
      rank[static_cast<size_t>(order[static_cast<size_t>(position)])] = position;
    }
    Counts counts = base;
    for (const auto& run : shared)
    {
      add(counts, entries[owner(rank, run)]);
    }
    long score = 0;
    for (const auto& mark : counts)
    {
      for (const GroupVotes& g : mark)
      {
        score += std::abs(g.zeros - g.ones);
      }
    }
    if (score > bestScore)
    {
      bestScore = score;
      bestRanks.clear();
    }
    if (score == bestScore)
    {
      bestRanks.push_back(rank);
    }
  } while (std::next_permutation(order.begin(), order.end()));

  Counts counts = base;
  for (const auto& run : shared)
  {
    const size_t chosen = owner(bestRanks.front(), run);
    bool agreed = true;
    for (size_t k = 1; k < bestRanks.size() && agreed; ++k)
    {
      agreed = owner(bestRanks[k], run) == chosen;
    }
    if (agreed)
    {
      add(counts, entries[chosen]);
    }
  }
  return counts;
}

// Fills the marks and says whether they are evidence of an embedding: one to three vertices
// at a valence that exceeds every other vertex's by at least 2, each with its fan.
bool FindMarks(vtkPolyData* mesh, WatermarkReading& reading)
{
  const std::vector<VertexValence> top = FindTopValenceVertices(mesh, kReferenceCount + 1);
  reading.topVertexCount = static_cast<int>(top.size());
  if (top.empty())
  {
    reading.reason = ExtractionReason::NoTopVertex;
    return false;
  }
  const std::vector<int> valences = ComputeValences(mesh);
  const int topValence = top.front().valence;
  reading.runnerUpValence = 0;
  for (int v : valences)
  {
    if (v < topValence)
    {
      reading.runnerUpValence = std::max(reading.runnerUpValence, v);
    }
  }
  bool allFans = true;
  for (const VertexValence& vertex : top)
  {
    MarkReading mark;
    mark.pointId = vertex.pointId;
    mark.valence = vertex.valence;
    mesh->GetPoint(vertex.pointId, mark.position.data());
    mark.fanPoints = CountFanPoints(mesh, vertex.pointId, valences);
    allFans = allFans && mark.fanPoints > 0;
    reading.marks.push_back(mark);
  }
  // Marks are kept in position order, never in point-id order: a renumbered copy reads the same.
  std::sort(reading.marks.begin(), reading.marks.end(),
            [](const MarkReading& x, const MarkReading& y) { return x.position < y.position; });
  if (top.size() > static_cast<size_t>(kReferenceCount))
  {
    reading.reason = ExtractionReason::TooManyTopVertices;
    return false;
  }
  if (static_cast<long>(topValence) < static_cast<long>(reading.runnerUpValence) + 2)
  {
    reading.reason = ExtractionReason::ValenceTooClose;
    return false;
  }
  if (!allFans)
  {
    reading.reason = ExtractionReason::NoFan;
    return false;
  }
  return true;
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

// Every set of marks is decided on its own, so that a mark whose surroundings were cut or
// whose groups are all ties cannot spoil the others. The watermark is found when some sets
// decode reliably and all of those agree; the largest of them is reported.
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
  if (disagree || !chosen.found || natural)
  {
    // Report what all the marks together read.
    chosen = Decide(reading.marks, all);
    chosenSet = all;
    if (disagree || natural)
    {
      chosen.found = false;
      chosen.reason = disagree ? ExtractionReason::MarksDisagree : ExtractionReason::NaturalOrder;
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
  if (chosen.found)
  {
    reading.correctedPosition = chosen.correctedPosition;
    reading.watermark = std::move(chosen.watermark);
    reading.codeword = std::move(chosen.codeword);
    reading.confidence = chosen.confidence;
  }
}

} // namespace

WatermarkReading ExtractWatermark(vtkPolyData* mesh)
{
  WatermarkReading reading;
  if (mesh == nullptr || mesh->GetNumberOfPoints() == 0 || mesh->GetPoints() == nullptr)
  {
    return reading;
  }
  if (!FindMarks(mesh, reading))
  {
    return reading;
  }
  // The marks are taken in position order; the embedding's order is recovered from the votes.
  std::vector<std::vector<TriangleVote>> marksVotes;
  for (const MarkReading& mark : reading.marks)
  {
    marksVotes.push_back(ReadMarkVotes(mesh, mark.pointId));
  }
  const std::vector<std::vector<GroupVotes>> counts = AssignVotes(marksVotes);
  for (size_t m = 0; m < reading.marks.size(); ++m)
  {
    reading.marks[m].groups = counts[m];
  }
  DecideOnMarks(reading);
  return reading;
}

WatermarkReading ExtractWatermarkFromFile(const std::string& path)
{
  WatermarkReading reading;
  const std::optional<ModelFormat> format = FormatFromPath(path);
  if (!format)
  {
    reading.status = EMWATERMARK_BAD_INPUT_PATH;
    return reading;
  }
  CleanModel model = ReadCleanModel(path, *format);
  if (model.mesh->GetNumberOfPolys() == 0)
  {
    reading.status = EMWATERMARK_TOO_FEW_POINTS;
    return reading;
  }
  return ExtractWatermark(model.mesh);
}

const char* VerdictName(ExtractionVerdict verdict)
{
  switch (verdict)
  {
  case ExtractionVerdict::Found:
    return "found";
  case ExtractionVerdict::Damaged:
    return "damaged";
  case ExtractionVerdict::NotFound:
    return "not found";
  }
  return "not found";
}

const char* ReasonKey(ExtractionReason reason)
{
  switch (reason)
  {
  case ExtractionReason::None:
    return "";
  case ExtractionReason::NoTopVertex:
    return "no-vertex";
  case ExtractionReason::TooManyTopVertices:
    return "top-valence-shared";
  case ExtractionReason::ValenceTooClose:
    return "valence-margin";
  case ExtractionReason::NoFan:
    return "no-fan";
  case ExtractionReason::UncertainGroups:
    return "uncertain-groups";
  case ExtractionReason::Uncorrectable:
    return "uncorrectable";
  case ExtractionReason::ReliableGroupWrong:
    return "clear-group-wrong";
  case ExtractionReason::MarksDisagree:
    return "marks-disagree";
  case ExtractionReason::NaturalOrder:
    return "natural-order";
  }
  return "";
}

} // namespace emw
