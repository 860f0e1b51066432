// Colluding recipients: the corner orders never name an ID that other issued IDs could have
// made together, whichever way they combined their copies.
#include "tracing/CoalitionCheck.h"
#include "tracing/LeakedCopyTrace.h"

#include "EmbedCalls.h"
#include "MeshAttacks.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "code/HammingCode.h"
#include "io/ModelReading.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <algorithm>
#include <random>
#include <set>

namespace
{

std::string RandomId(std::mt19937& random)
{
  std::string id;
  for (int i = 0; i < 32; ++i)
  {
    id += (random() & 1) ? '1' : '0';
  }
  return id;
}

std::string Codeword(const std::string& id)
{
  return emw::EncodeHamming(id, 32);
}

// The ID whose codeword this is.
std::string IdOf(const std::string& codeword)
{
  const emw::HammingDecoding d = emw::DecodeHamming(codeword, 32);
  EXPECT_TRUE(d.decoded && d.syndrome == 0) << codeword;
  return d.data;
}

// Votes reading the codeword, 60 to 0 in every group; groups listed in tied read 30 to 30.
emw::TraceVotes VotesFor(const std::string& codeword, const std::set<size_t>& tied = {})
{
  emw::TraceVotes votes;
  votes.groups.assign(codeword.size(), emw::GroupTally{});
  for (size_t g = 0; g < codeword.size(); ++g)
  {
    emw::GroupTally& t = votes.groups[g];
    if (tied.count(g))
    {
      t.zeros = t.ones = 30;
    }
    else
    {
      (codeword[g] == '1' ? t.ones : t.zeros) = 60;
    }
  }
  return votes;
}

// Whether up to `size` of the issued IDs other than `excluded` carry, between them, the bit of
// every untied group of the codeword read: by trying every such set.
bool ProducibleByHand(const std::string& read, const std::vector<std::string>& codewords,
                      size_t excluded, const std::set<size_t>& tied, int size)
{
  const size_t n = codewords.size();
  auto covers = [&](const std::vector<size_t>& members)
  {
    for (size_t g = 0; g < read.size(); ++g)
    {
      bool carried = tied.count(g) > 0;
      for (size_t m : members)
      {
        carried = carried || codewords[m][g] == read[g];
      }
      if (!carried)
      {
        return false;
      }
    }
    return true;
  };
  for (size_t a = 0; a < n; ++a)
  {
    for (size_t b = a; b < n && size >= 2; ++b)
    {
      for (size_t c = b; c < n && size >= 3; ++c)
      {
        if (a != excluded && b != excluded && c != excluded && covers({a, b, c}))
        {
          return true;
        }
      }
      if (a != excluded && b != excluded && covers({a, b}))
      {
        return true;
      }
    }
  }
  return false;
}

struct CoalitionCase
{
  const char* name;
  int expectedSize; // 0: no coalition, the read ID named
};

// The issued lists of the cases: the read ID first.
std::vector<std::string> CaseList(const std::string& name, std::mt19937& random,
                                  std::set<size_t>& tied)
{
  for (;;)
  {
    const std::string a = RandomId(random), b = RandomId(random), e = RandomId(random);
    const std::string ca = Codeword(a), cb = Codeword(b), ce = Codeword(e);
    std::string read;
    if (name == "two-splice" || name == "two-splice-tied")
    {
      // a, with a weight-3 codeword's groups (x, y, x ^ y) where a and b differ taken from b.
      for (size_t x = 1; x <= 38 && read.empty(); ++x)
      {
        for (size_t y = x + 1; y <= 38 && read.empty(); ++y)
        {
          const size_t z = x ^ y;
          if (z > y && z <= 38 && ca[x - 1] != cb[x - 1] && ca[y - 1] != cb[y - 1] &&
              ca[z - 1] != cb[z - 1])
          {
            read = ca;
            read[x - 1] = cb[x - 1];
            read[y - 1] = cb[y - 1];
            read[z - 1] = cb[z - 1];
            if (name == "two-splice-tied")
            {
              // One more group taken from neither, where it reads tied: still made by a and b.
              for (size_t g = 0; g < 38; ++g)
              {
                if (ca[g] == cb[g])
                {
                  tied.insert(g);
                  break;
                }
              }
            }
          }
        }
      }
      if (read.empty())
      {
        continue;
      }
      return {IdOf(read), a, b, RandomId(random)};
    }
    if (name == "three-majority" || name == "three-splice")
    {
      // The majority of three codewords, which any two of them can make too (where two agree,
      // so does the majority); or each group from one of the three, which no two can make.
      for (size_t g = 0; g < 38; ++g)
      {
        const int pick = static_cast<int>(random() % 3);
        read += name == "three-splice"
                    ? (pick == 0   ? ca
                       : pick == 1 ? cb
                                   : ce)[g]
                    : ((ca[g] == '1') + (cb[g] == '1') + (ce[g] == '1') >= 2 ? '1' : '0');
      }
      const emw::HammingDecoding d = emw::DecodeHamming(read, 32);
      if (!d.decoded || d.syndrome != 0 || read == ca || read == cb || read == ce ||
          (name == "three-splice" && ProducibleByHand(read, {ca, cb, ce}, 3, {}, 2)))
      {
        continue;
      }
      return {d.data, a, b, e};
    }
    // Not producible: the read ID and three others that cannot make it.
    const std::string c = RandomId(random);
    if (!ProducibleByHand(Codeword(c), {Codeword(c), ca, cb, ce}, 0, {}, 3))
    {
      return {c, a, b, e};
    }
  }
}

TEST(CoalitionCheck, NamesOnlyWhatNoOtherIdsCouldHaveMade)
{
  const CoalitionCase cases[] = {{"two-splice", 2},
                                 {"two-splice-tied", 2},
                                 {"three-majority", 2},
                                 {"three-splice", 3},
                                 {"none", 0}};
  std::mt19937 random(19);
  for (const CoalitionCase& c : cases)
  {
    std::set<size_t> tied;
    const std::vector<std::string> list = CaseList(c.name, random, tied);
    std::vector<emw::IssuedId> issued;
    for (const std::string& id : list)
    {
      issued.push_back({id, ""});
    }
    const std::string read = Codeword(list[0]);
    emw::TraceVotes votes = VotesFor(read, tied);
    if (!tied.empty())
    {
      // The tied group is where the read ID's own bit is not shown.
      emw::GroupTally& t = votes.groups[*tied.begin()];
      EXPECT_EQ(t.zeros, t.ones);
    }
    const emw::Accusation a = emw::Accuse(votes, issued, emw::kDefaultAccusationThreshold);
    ASSERT_EQ(a.eligible.size(), 1u) << c.name;
    EXPECT_EQ(a.best.index, 0u) << c.name;
    EXPECT_EQ(a.eligible.front().coalition.size(), static_cast<size_t>(c.expectedSize)) << c.name;
    EXPECT_EQ(a.identified, c.expectedSize == 0) << c.name;
    const std::vector<emw::AccusedId> accused =
        emw::CombineLayers(a, {}, issued.size(), emw::kDefaultAccusationThreshold);
    EXPECT_EQ(accused.size(), c.expectedSize == 0 ? 1u : 0u) << c.name;
    for (size_t m : a.eligible.front().coalition)
    {
      EXPECT_NE(m, 0u) << c.name;
    }
  }
}

// The table's search against trying every set by hand, on many small random lists and reads
// (a read ID's codeword with some groups tied).
TEST(CoalitionCheck, FindsACoalitionExactlyWhenOneExists)
{
  std::mt19937 random(7);
  int found = 0, none = 0;
  for (int trial = 0; trial < 300; ++trial)
  {
    const size_t n = 4 + random() % 9;
    std::vector<std::string> codewords;
    std::vector<uint64_t> masks;
    for (size_t i = 0; i < n; ++i)
    {
      codewords.push_back(Codeword(RandomId(random)));
      masks.push_back(emw::CodewordMask(codewords.back()));
    }
    std::set<size_t> tied;
    for (int k = static_cast<int>(random() % 8); k > 0; --k)
    {
      tied.insert(random() % 38);
    }
    const emw::ClearRead read = emw::ReadClearly(VotesFor(codewords[0], tied), 1e-3);
    const emw::CoalitionTable table(masks);
    for (int size = 1; size <= 3; ++size)
    {
      const std::vector<size_t> coalition = table.FindCoalition(read, 0, size);
      const bool byHand = size == 1
                              ? ProducibleByHand(codewords[0], codewords, 0, tied, 2) &&
                                    std::any_of(codewords.begin() + 1, codewords.end(),
                                                [&](const std::string& cw)
                                                {
                                                  for (size_t g = 0; g < 38; ++g)
                                                  {
                                                    if (!tied.count(g) && cw[g] != codewords[0][g])
                                                    {
                                                      return false;
                                                    }
                                                  }
                                                  return true;
                                                })
                              : ProducibleByHand(codewords[0], codewords, 0, tied, size);
      EXPECT_EQ(!coalition.empty(), byHand) << trial << " size " << size;
      EXPECT_LE(coalition.size(), static_cast<size_t>(size));
      for (size_t m : coalition)
      {
        EXPECT_NE(m, 0u);
        EXPECT_LT(m, n);
      }
      (coalition.empty() ? none : found) += size == 3;
    }
  }
  // Both answers occur.
  EXPECT_GT(found, 10);
  EXPECT_GT(none, 10);
}

// Three recipients take, triangle by triangle, the corner order most of their copies have,
// and the majority of their codewords is a fourth recipient's: their copy is that
// recipient's, triangle for triangle. The trace reads the fourth's codeword and must not
// name anyone on it.
TEST(Collusion, MajorityOfThreeCopiesFramesNobody)
{
  emwtest::ScratchDir dir;
  std::mt19937 random(2027);
  std::set<size_t> none;
  const std::vector<std::string> list = CaseList("three-majority", random, none);
  std::vector<emw::IssuedId> issued;
  for (const std::string& id : list)
  {
    issued.push_back({id, "recipient " + std::to_string(issued.size())});
  }
  for (int i = 0; i < 16; ++i)
  {
    issued.push_back({RandomId(random), "other"});
  }
  const std::string originalPath = dir / "terrain.ply";
  emwtest::WritePly(emwtest::MakeTerrainScan(75, 75), originalPath);
  std::vector<vtkSmartPointer<vtkPolyData>> copies;
  {
    emwtest::ScopedWorkingDir cwd(dir.Path());
    for (size_t k = 1; k <= 3; ++k)
    {
      const std::string path = dir / ("copy" + std::to_string(k) + ".ply");
      ASSERT_EQ(emwtest::Embed(originalPath, list[k], path), 0);
      copies.push_back(emw::ReadCleanModel(path, emw::ModelFormat::Ply).mesh);
    }
  }
  const emw::OriginalLayout layout =
      emw::ComputeOriginalLayout(emw::ReadCleanModel(originalPath, emw::ModelFormat::Ply).mesh);
  struct Row
  {
    const char* name;
    emwtools::Collusion how;
    size_t colluders;
    bool canonical;
    bool innocentRead; // the combination reads as the fourth recipient's codeword
  };
  const Row rows[] = {
      {"majority-of-three", emwtools::Collusion::MajorityCorners, 3, false, true},
      {"halves-of-two", emwtools::Collusion::Slabs, 2, false, false},
      {"mark-regions-of-three", emwtools::Collusion::MarkRegions, 3, false, false},
      {"random-points-of-three-canonical", emwtools::Collusion::RandomPoints, 3, true, false},
      {"average-of-two-canonical", emwtools::Collusion::Average, 2, true, false},
  };
  for (const Row& row : rows)
  {
    std::vector<vtkPolyData*> from;
    for (size_t k = 0; k < row.colluders; ++k)
    {
      from.push_back(copies[k]);
    }
    vtkSmartPointer<vtkPolyData> suspect = emwtools::Collude(from, row.how, 3);
    ASSERT_TRUE(suspect) << row.name;
    if (row.canonical)
    {
      suspect = emwtools::CanonicalCornerOrder(suspect);
    }
    const emw::TraceResult r = emw::TraceSuspectMesh(suspect, layout, issued);
    ASSERT_EQ(r.status, emw::TraceStatus::Traced) << row.name;
    for (const emw::AccusedId& a : r.accused)
    {
      EXPECT_TRUE(a.index >= 1 && a.index <= row.colluders) << row.name << " named " << a.index;
    }
    if (row.innocentRead)
    {
      // Without the coalition check the innocent would be named.
      EXPECT_EQ(r.accusation.best.index, 0u) << row.name;
      EXPECT_LE(r.accusation.best.falseAccusationProbability, 1e-40) << row.name;
      EXPECT_TRUE(r.accusation.best.contradictingGroups.empty()) << row.name;
      EXPECT_FALSE(r.accusation.best.coalition.empty()) << row.name;
      EXPECT_FALSE(r.accusation.identified) << row.name;
      EXPECT_TRUE(r.accused.empty()) << row.name;
    }
  }
}

} // namespace
