// Tracing a suspect copy to its recipient among 1000 issued IDs: through the edits a leaker
// makes, and never to anyone for an unmarked, foreign or different model.
#include "tracing/LeakedCopyTrace.h"

#if !defined(_WIN32)
#include "CommandRunner.h"
#endif
#include "EditAttacks.h"
#include "EmbedCalls.h"
#include "MeshAttacks.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "code/HammingCode.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>

namespace
{

using emwtest::ScratchDir;
using Mesh = vtkSmartPointer<vtkPolyData>;

constexpr size_t kIssued = 1000;
// A zero-based index into the issued list. IssueIds numbers its labels the same way, so this ID
// carries the label "recipient 417", which the command test looks for in the output.
constexpr size_t kLeaker = 417;
// About 0.2703. The tests allow one percent either way, so a found scale from roughly 0.2676 to
// 0.2730 passes.
constexpr double kSimilarityScale = 1.0 / 3.7; // what the alignment must find for it

// Draws distinct 32-character strings of 0 and 1 from a seeded generator. The standard fixes the
// output of mt19937, so a seed gives the same list on each platform, and a longer list begins with
// the shorter one of the same seed.
std::vector<emw::IssuedId> IssueIds(size_t count, unsigned seed)
{
  std::mt19937 random(seed);
  std::set<std::string> seen;
  std::vector<emw::IssuedId> ids;
  while (ids.size() < count)
  {
    std::string id;
    for (int i = 0; i < 32; ++i)
    {
      id += (random() & 1) ? '1' : '0';
    }
    // The set only rejects repeats, while the vector keeps the order of drawing. The label is
    // built before the push, so the first ID gets "recipient 0" and label and index agree.
    if (seen.insert(id).second)
    {
      ids.push_back({id, "recipient " + std::to_string(ids.size())});
    }
  }
  return ids;
}

// A terrain scan (5625 points), its layout, the leaker's copy and a copy marked with an ID
// that was never issued; made once for the suite.
struct TraceModels
{
  // Kept for as long as the models, because ThroughAssimp writes its files here and the command
  // test passes terrain.ply from here to the program.
  ScratchDir dir;
  std::vector<emw::IssuedId> issued = IssueIds(kIssued, 11);
  std::string foreignId;
  Mesh original, marked, foreign, otherModel;
  emw::OriginalLayout layout;

  // Writes the scan, embeds two IDs into it and reads all three files back. The checks are EXPECT
  // because the fatal ASSERT macros cannot be used in a constructor; a failed embedding is
  // therefore reported by whichever test builds the models first, and construction goes on.
  TraceModels()
  {
    const std::string originalPath = dir / "terrain.ply";
    emwtest::WritePly(emwtest::MakeTerrainScan(75, 75), originalPath);
    // The last of 1001 IDs from another seed. A different seed does not by itself rule out a
    // shared ID, so the loop below compares it with the whole issued list.
    foreignId = IssueIds(kIssued + 1, 12).back().id;
    for (const emw::IssuedId& id : issued)
    {
      EXPECT_NE(id.id, foreignId);
    }
    emwtest::ScopedWorkingDir cwd(dir.Path()); // the embedding's logs
    EXPECT_EQ(emwtest::Embed(originalPath, issued[kLeaker].id, dir / "marked.ply"), 0);
    EXPECT_EQ(emwtest::Embed(originalPath, foreignId, dir / "foreign.ply"), 0);
    // Read back from the file rather than kept from the generator, so the layout is computed from
    // the same data the embedding was given.
    original = emw::ReadCleanModel(originalPath, emw::ModelFormat::Ply).mesh;
    marked = emw::ReadCleanModel(dir / "marked.ply", emw::ModelFormat::Ply).mesh;
    foreign = emw::ReadCleanModel(dir / "foreign.ply", emw::ModelFormat::Ply).mesh;
    otherModel = emwtest::MakeTerrainScan(75, 75, 8);
    layout = emw::ComputeOriginalLayout(original);
  }

  // The mesh after a round trip through assimp, as another program writes it.
  Mesh ThroughAssimp(vtkPolyData* mesh, const std::string& extension) const
  {
    // The file names are fixed for an extension, so a later call overwrites the files of an
    // earlier one. The extension selects the format on both sides: assimp takes it from the output
    // name, and FormatFromPath must recognise it, since its result is dereferenced.
    const std::string in = dir / "export-in.ply", out = dir / ("export-out." + extension);
    EXPECT_TRUE(emw::WriteModel(mesh, emw::ModelFormat::Ply, in));
    const std::string command = "assimp export '" + in + "' '" + out + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return emw::ReadCleanModel(out, *emw::FormatFromPath(out)).mesh;
  }
};

// Builds the models on the first call and shares them with all later tests in the process. A Mesh
// is a smart pointer, so a const TraceModels still gives access to modifiable meshes: an edit has
// to return a new mesh, or the cases after it would start from a changed one.
TraceModels& Models()
{
  static std::unique_ptr<TraceModels> models(new TraceModels);
  return *models;
}

// At every clear group of the votes, some member of the coalition carries the bit read.
bool CoalitionMakesRead(const emw::TraceVotes& votes, const std::vector<emw::IssuedId>& issued,
                        const std::vector<size_t>& coalition)
{
  for (size_t g = 0; g < votes.groups.size(); ++g)
  {
    const emw::GroupTally& t = votes.groups[g];
    const int n = t.zeros + t.ones;
    if (n == 0 || t.zeros == t.ones || emw::FairCoinTail(n, std::max(t.zeros, t.ones)) > 1e-3)
    {
      continue;
    }
    const char read = t.ones > t.zeros ? '1' : '0';
    bool carried = false;
    for (size_t m : coalition)
    {
      carried = carried || emw::EncodeHamming(issued[m].id, 32)[g] == read;
    }
    if (!carried)
    {
      return false;
    }
  }
  return true;
}

// The votes read the leaker's codeword (or, for a copy without it, nobody's) below the
// threshold. The corner orders name the leaker only when no coalition of other issued IDs
// could have made that read (with 1000 issued IDs some always can); no one else is named.
void ExpectLeakerRead(const emw::TraceResult& r, const std::vector<emw::IssuedId>& issued,
                      bool leakerRead)
{
  const emw::Accusation& a = r.accusation;
  for (const emw::AccusedId& accused : r.accused)
  {
    EXPECT_EQ(accused.index, kLeaker);
  }
  if (!leakerRead)
  {
    EXPECT_FALSE(a.identified);
    EXPECT_TRUE(r.accused.empty());
    EXPECT_GT(a.best.falseAccusationProbability, emw::kDefaultAccusationThreshold);
    return;
  }
  EXPECT_EQ(a.best.index, kLeaker) << "p=" << a.best.falseAccusationProbability;
  EXPECT_LE(a.best.falseAccusationProbability, emw::kDefaultAccusationThreshold)
      << "agreement=" << a.best.agreement << " alignments=" << r.votes.alignmentsTried;
  EXPECT_TRUE(a.best.contradictingGroups.empty());
  EXPECT_EQ(a.identified, a.best.coalition.empty());
  EXPECT_EQ(r.accused.size(), a.identified ? 1u : 0u);
  for (size_t m : a.best.coalition)
  {
    EXPECT_NE(m, kLeaker);
  }
  EXPECT_TRUE(CoalitionMakesRead(r.votes, issued, a.best.coalition));
}

struct TraceCase
{
  const char* name;
  // A function rather than a mesh, so that the suspect is made inside the test, after the check
  // for assimp and only for the cases that run.
  std::function<Mesh(const TraceModels&)> suspect;
  bool identified; // the leaker named; otherwise nobody
  // Also set for most cases that name nobody: there the copy must still be aligned correctly, so
  // that the missing name comes from the votes and not from a bad fit.
  double scale;    // the alignment's scale, 0: not checked
  bool needsAssimp = false;
};

// The cases apply this after the edit, so noise, cropping and decimation act on the marked copy in
// its original position and size, just as in the unmoved cases. kSimilarityScale belongs to this
// transform and has to change with it.
Mesh Similar(vtkPolyData* mesh)
{
  return emwtools::TransformBySimilarity(mesh);
}

// A new entry needs a name that stays unique once its punctuation has become underscores, because
// the name ends up in the test's name. A different model has no true scale to find, hence its 0.
const TraceCase kCases[] = {
    {"copy", [](const TraceModels& m) { return m.marked; }, true, 1.0},
    {"quadric-decimation-90",
     [](const TraceModels& m) { return emwtools::DecimateQuadric(m.marked, 90); }, true, 1.0},
    {"quadric-decimation-70",
     [](const TraceModels& m) { return emwtools::DecimateQuadric(m.marked, 70); }, true, 1.0},
    {"vertex-decimation-70",
     [](const TraceModels& m) { return emwtools::DecimatePro(m.marked, 70); }, true, 1.0},
    {"laplacian-3", [](const TraceModels& m) { return emwtools::SmoothLaplacian(m.marked, 3); },
     true, 1.0},
    {"noise-0.1", [](const TraceModels& m) { return emwtools::AddUniformNoise(m.marked, 0.1, 5); },
     true, 1.0},
    {"noise-0.5", [](const TraceModels& m) { return emwtools::AddUniformNoise(m.marked, 0.5, 5); },
     true, 1.0},
    {"quantize-12",
     [](const TraceModels& m) { return emwtools::QuantizeCoordinates(m.marked, 12); }, true, 1.0},
    {"crop-half", [](const TraceModels& m) { return emwtools::CropHalf(m.marked, true); }, true,
     1.0},
    {"face-inversion", [](const TraceModels& m) { return emwtools::InvertFaces(m.marked); }, true,
     1.0},
    {"similarity", [](const TraceModels& m) { return Similar(m.marked); }, true, kSimilarityScale},
    {"quadric-decimation-70-similarity",
     [](const TraceModels& m) { return Similar(emwtools::DecimateQuadric(m.marked, 70)); }, true,
     kSimilarityScale},
    {"laplacian-3-similarity",
     [](const TraceModels& m) { return Similar(emwtools::SmoothLaplacian(m.marked, 3)); }, true,
     kSimilarityScale},
    {"noise-0.5-similarity",
     [](const TraceModels& m) { return Similar(emwtools::AddUniformNoise(m.marked, 0.5, 5)); },
     true, kSimilarityScale},
    {"crop-half-similarity",
     [](const TraceModels& m) { return Similar(emwtools::CropHalf(m.marked, true)); }, true,
     kSimilarityScale},
    {"face-inversion-similarity",
     [](const TraceModels& m) { return Similar(emwtools::InvertFaces(m.marked)); }, true,
     kSimilarityScale},
    {"quadric-decimation-90-similarity-assimp-obj",
     [](const TraceModels& m)
     { return m.ThroughAssimp(Similar(emwtools::DecimateQuadric(m.marked, 90)), "obj"); },
     true, kSimilarityScale, true},
    {"face-inversion-similarity-assimp-stl",
     [](const TraceModels& m)
     { return m.ThroughAssimp(Similar(emwtools::InvertFaces(m.marked)), "stl"); },
     true, kSimilarityScale, true},
    // The upper half holds none of the marks' triangles.
    {"crop-half-without-marks-similarity",
     [](const TraceModels& m) { return Similar(emwtools::CropHalf(m.marked, false)); }, false,
     kSimilarityScale},
    {"unmarked-original", [](const TraceModels& m) { return m.original; }, false, 1.0},
    {"unmarked-original-similarity", [](const TraceModels& m) { return Similar(m.original); },
     false, kSimilarityScale},
    {"id-not-issued", [](const TraceModels& m) { return m.foreign; }, false, 1.0},
    {"id-not-issued-decimation-70",
     [](const TraceModels& m) { return emwtools::DecimateQuadric(m.foreign, 70); }, false, 1.0},
    {"id-not-issued-face-inversion",
     [](const TraceModels& m) { return emwtools::InvertFaces(m.foreign); }, false, 1.0},
    {"different-model", [](const TraceModels& m) { return m.otherModel; }, false, 0.0},
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// without it, a failure would show the raw bytes of the struct.
void PrintTo(const TraceCase& c, std::ostream* out)
{
  *out << c.name;
}

class TraceGoals : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P(TraceGoals, NamesTheLeakerAndNobodyElse)
{
  const TraceCase& c = GetParam();
  if (c.needsAssimp && std::system("command -v assimp >/dev/null 2>&1") != 0)
  {
    GTEST_SKIP() << "assimp (assimp-utils) is not installed";
  }
  const TraceModels& m = Models();
  ASSERT_EQ(m.layout.marks.size(), 3u);
  const Mesh suspect = c.suspect(m);
  ASSERT_GT(suspect->GetNumberOfPolys(), 0);
  const emw::TraceResult r = emw::TraceSuspectMesh(suspect, m.layout, m.issued);
  ASSERT_EQ(r.status, emw::TraceStatus::Traced);
  const emw::Accusation& a = r.accusation;
  ExpectLeakerRead(r, m.issued, c.identified);
  // Nobody else comes near the threshold.
  ASSERT_FALSE(a.runnersUp.empty());
  EXPECT_GT(a.runnersUp.front().falseAccusationProbability, emw::kDefaultAccusationThreshold);
  if (c.scale > 0.0)
  {
    EXPECT_NEAR(r.alignment.transform.scale, c.scale, 0.01 * c.scale);
    EXPECT_GT(r.alignment.inlierShare, 0.95);
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, TraceGoals, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TraceCase>& param)
                         {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "noise-0.1" becomes "noise_0_1".
                           std::string name = param.param.name;
                           for (char& ch : name)
                           {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Shapes that fit themselves turned: a bumpy torus (a half turn about an axis in its plane,
// nearly a fifth of a turn and a row about its own) and a cylinder part (a turn by any of its
// 96 segments, a half turn end over end, a row along its axis). A copy both moved and edited
// fits as well in several of those ways; the votes must find the right one.
struct SymmetricModel
{
  ScratchDir dir;
  Mesh original, marked, foreign;
  emw::OriginalLayout layout;

  // Follows the same steps as TraceModels, but takes the issued list and the foreign ID from
  // outside, so kLeaker means the same recipient for each shape.
  SymmetricModel(const Mesh& shape, const std::vector<emw::IssuedId>& issued,
                 const std::string& foreignId)
  {
    const std::string originalPath = dir / "shape.ply";
    emwtest::WritePly(shape, originalPath);
    emwtest::ScopedWorkingDir cwd(dir.Path());
    EXPECT_EQ(emwtest::Embed(originalPath, issued[kLeaker].id, dir / "marked.ply"), 0);
    EXPECT_EQ(emwtest::Embed(originalPath, foreignId, dir / "foreign.ply"), 0);
    original = emw::ReadCleanModel(originalPath, emw::ModelFormat::Ply).mesh;
    marked = emw::ReadCleanModel(dir / "marked.ply", emw::ModelFormat::Ply).mesh;
    foreign = emw::ReadCleanModel(dir / "foreign.ply", emw::ModelFormat::Ply).mesh;
    layout = emw::ComputeOriginalLayout(original);
  }
};

// Returns the model for a shape and builds it on first use, so a run limited to torus cases does
// not embed the cylinder. Any name other than "torus" selects the cylinder, including a misspelt
// one.
const SymmetricModel& SymmetricShape(const std::string& shape)
{
  static const std::vector<emw::IssuedId> issued = Models().issued;
  static const std::string foreignId = Models().foreignId;
  static std::unique_ptr<SymmetricModel> torus, cylinder;
  // A reference to the static pointer, not a copy, so the reset below fills the slot that later
  // calls will find.
  std::unique_ptr<SymmetricModel>& model = shape == "torus" ? torus : cylinder;
  if (!model)
  {
    model.reset(new SymmetricModel(shape == "torus" ? emwtest::MakeBumpyTorus(120, 60)
                                                    : emwtest::MakeCylinderPart(96, 96),
                                   issued, foreignId));
  }
  return *model;
}

// There is no scale field because each case in the table passes through Similar, which makes
// kSimilarityScale the expected value throughout.
struct SymmetricCase
{
  const char* name;
  const char* shape;
  std::function<Mesh(const SymmetricModel&)> suspect;
  bool identified;
};

const SymmetricCase kSymmetricCases[] = {
    {"torus-quadric-decimation-70-similarity", "torus",
     [](const SymmetricModel& m) { return Similar(emwtools::DecimateQuadric(m.marked, 70)); },
     true},
    {"torus-crop-half-similarity", "torus",
     [](const SymmetricModel& m) { return Similar(emwtools::CropHalf(m.marked, true)); }, true},
    {"cylinder-quadric-decimation-70-similarity", "cylinder",
     [](const SymmetricModel& m) { return Similar(emwtools::DecimateQuadric(m.marked, 70)); },
     true},
    // Noise lets the fit settle between two rings.
    {"cylinder-noise-0.5-similarity", "cylinder",
     [](const SymmetricModel& m) { return Similar(emwtools::AddUniformNoise(m.marked, 0.5, 5)); },
     true},
    // Half a cylinder fits anywhere along the whole one; only the marks' fans tell where.
    {"cylinder-crop-half-similarity", "cylinder",
     [](const SymmetricModel& m) { return Similar(emwtools::CropHalf(m.marked, true)); }, true},
    {"cylinder-unmarked-original-similarity", "cylinder",
     [](const SymmetricModel& m) { return Similar(m.original); }, false},
    {"cylinder-id-not-issued-decimation-70-similarity", "cylinder",
     [](const SymmetricModel& m) { return Similar(emwtools::DecimateQuadric(m.foreign, 70)); },
     false},
};

void PrintTo(const SymmetricCase& c, std::ostream* out)
{
  *out << c.name;
}

class SymmetricTraceGoals : public ::testing::TestWithParam<SymmetricCase>
{
};

TEST_P(SymmetricTraceGoals, NamesTheLeakerAndNobodyElse)
{
  const SymmetricCase& c = GetParam();
  const SymmetricModel& m = SymmetricShape(c.shape);
  ASSERT_EQ(m.layout.marks.size(), 3u);
  const Mesh suspect = c.suspect(m);
  const emw::TraceResult r = emw::TraceSuspectMesh(suspect, m.layout, Models().issued);
  ASSERT_EQ(r.status, emw::TraceStatus::Traced);
  const emw::Accusation& a = r.accusation;
  ExpectLeakerRead(r, Models().issued, c.identified);
  if (c.identified)
  {
    // The symmetric fits compared are paid for.
    EXPECT_GT(r.votes.alignmentsTried, 1);
    EXPECT_NEAR(r.alignment.transform.scale, kSimilarityScale, 0.01 * kSimilarityScale);
  }
  ASSERT_FALSE(a.runnersUp.empty());
  EXPECT_GT(a.runnersUp.front().falseAccusationProbability, emw::kDefaultAccusationThreshold);
}

INSTANTIATE_TEST_SUITE_P(Attacks, SymmetricTraceGoals, ::testing::ValuesIn(kSymmetricCases),
                         [](const ::testing::TestParamInfo<SymmetricCase>& param)
                         {
                           std::string name = param.param.name;
                           for (char& ch : name)
                           {
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// FairCoinTail(n, k) is the chance of at least k heads in n fair tosses. For n = 10 and k = 5 the
// counts are 252 + 210 + 120 + 45 + 10 + 1 = 638 of 1024; for k = 6 the 252 drops out, leaving
// 386. More heads than tosses must give 0, and k = 0 must give 1.
TEST(TraceStatistics, FairCoinTails)
{
  struct Tail
  {
    int n, k;
    double expected;
  };
  // In the last row k is exactly half of n. By symmetry the tail is then one half plus half the
  // chance of exactly 1500 heads, which is about 0.014565.
  const Tail tails[] = {
      {10, 0, 1.0},
      {10, 11, 0.0},
      {10, 10, 1.0 / 1024},
      {10, 5, 638.0 / 1024},
      {10, 6, 386.0 / 1024},
      {1, 1, 0.5},
      {90, 90, std::ldexp(1.0, -90)},
      {3000, 1500, 0.5 + 0.5 * 0.014565},
  };
  for (const Tail& t : tails)
  {
    // Compares the ratio to the expected value, not the difference. 2^-90 is about 8e-28, so with
    // an absolute tolerance of 1e-3 a result of 0 would pass. Where 0 is expected the divisor is 1
    // and the check becomes absolute.
    EXPECT_NEAR(emw::FairCoinTail(t.n, t.k) / (t.expected > 0 ? t.expected : 1.0),
                t.expected > 0 ? 1.0 : 0.0, 1e-3)
        << t.n << " " << t.k;
  }
}

// log P(U_1 ... U_k <= t) for k independent uniform tails: t * sum_{j<k} (-ln t)^j / j!.
double LogProductOfUniformsBelow(double logT, int k)
{
  double sum = 0.0;
  double factorial = 1.0;
  for (int j = 0; j < k; ++j)
  {
    factorial *= j > 0 ? j : 1;
    sum += std::pow(-logT, j) / factorial;
  }
  return logT + std::log(sum);
}

// Another codeword differs from the ID's in the groups of a weight-3 codeword (positions a, b,
// a ^ b) or in four or more: three weak groups that are no codeword's count only as two of
// them with the strongest third one, or as four groups with the weakest other one. Either
// product is the chance that three (or four) independent tails reach it together.
TEST(TraceStatistics, AnotherCodewordDiffersInACodewordsGroupsOnly)
{
  const auto three = [](double logT) { return LogProductOfUniformsBelow(logT, 3); };
  const auto four = [](double logT) { return LogProductOfUniformsBelow(logT, 4); };
  const std::vector<emw::IssuedId> issued = IssueIds(1, 5);
  const std::string codeword = emw::EncodeHamming(issued[0].id, 32);
  const double weak = std::log(emw::FairCoinTail(60, 40));
  const double strong = std::log(emw::FairCoinTail(60, 60));
  struct Row
  {
    std::set<int> weakGroups; // 1-based
    double expectedLog;
  };
  const Row rows[] = {
      {{1, 2, 3}, std::max(three(3 * weak), four(3 * weak + strong))},  // 1 ^ 2 = 3: a codeword's
      {{5, 9, 12}, std::max(three(3 * weak), four(3 * weak + strong))}, // 5 ^ 9 = 12
      {{1, 2, 4}, std::max(three(2 * weak + strong), four(3 * weak + strong))}, // no codeword's
      {{7, 20, 33}, std::max(three(2 * weak + strong), four(3 * weak + strong))},
  };
  for (const Row& row : rows)
  {
    emw::TraceVotes votes;
    votes.groups.assign(38, emw::GroupTally{});
    for (int g = 1; g <= 38; ++g)
    {
      const int agreeing = row.weakGroups.count(g) ? 40 : 60;
      emw::GroupTally& t = votes.groups[static_cast<size_t>(g - 1)];
      (codeword[static_cast<size_t>(g - 1)] == '1' ? t.ones : t.zeros) = agreeing;
      (codeword[static_cast<size_t>(g - 1)] == '1' ? t.zeros : t.ones) = 60 - agreeing;
    }
    const emw::Accusation a = emw::Accuse(votes, issued, emw::kDefaultAccusationThreshold);
    EXPECT_NEAR(std::log(a.best.otherCodewordChance), row.expectedLog, 1e-6)
        << *row.weakGroups.begin();
    // The three weakest groups are reported as before.
    EXPECT_EQ(std::set<int>(a.best.weakestGroups.begin(), a.best.weakestGroups.end()),
              row.weakGroups);
  }
}

// The bound holds where it is tightest: a copy of another codeword that differs from the ID's
// in the groups 1, 2 and 3 only (a weight-3 codeword), whose triangles there are read as fair
// coins, every other group unanimous for the ID. The bound must not fall to a level more often
// than the level says; the product of the three tails alone fell below 5 %, 1 % and 0.1 % in
// 31 %, 9.9 % and 1.7 % of the trials.
TEST(TraceStatistics, AnotherCodewordsChanceHoldsAgainstFairCoinsInItsGroups)
{
  const std::vector<emw::IssuedId> issued = IssueIds(1, 5);
  const std::string codeword = emw::EncodeHamming(issued[0].id, 32);
  std::mt19937 rng(11);
  std::bernoulli_distribution coin(0.5);
  const int trials = 4000;
  const double levels[] = {0.05, 0.01, 0.001};
  int below[3] = {0, 0, 0};
  for (int trial = 0; trial < trials; ++trial)
  {
    emw::TraceVotes votes;
    votes.groups.assign(38, emw::GroupTally{});
    for (size_t g = 0; g < 38; ++g)
    {
      int agreeing = 30;
      if (g < 3)
      {
        agreeing = 0;
        for (int v = 0; v < 30; ++v)
        {
          agreeing += coin(rng) ? 1 : 0;
        }
      }
      emw::GroupTally& t = votes.groups[g];
      (codeword[g] == '1' ? t.ones : t.zeros) = agreeing;
      (codeword[g] == '1' ? t.zeros : t.ones) = 30 - agreeing;
    }
    const double p =
        emw::Accuse(votes, issued, emw::kDefaultAccusationThreshold).best.otherCodewordChance;
    for (int i = 0; i < 3; ++i)
    {
      below[i] += p <= levels[i] ? 1 : 0;
    }
  }
  for (int i = 0; i < 3; ++i)
  {
    const double sd = std::sqrt(levels[i] * (1 - levels[i]) / trials);
    EXPECT_LE(static_cast<double>(below[i]) / trials, levels[i] + 4 * sd) << levels[i];
  }
  // And it is no cap of 1: at 5 % the bound still falls below the level in some trials.
  EXPECT_GT(below[0], 0);
}

// Votes that agree with the leaker's codeword in every group but a few, which vote for the
// other bit: the code's distance makes every other issued ID contradict some clear group.
TEST(TraceStatistics, AClearGroupAgainstAnIdKeepsItUnnamed)
{
  const std::vector<emw::IssuedId> issued = IssueIds(50, 3);
  const std::string codeword = emw::EncodeHamming(issued[7].id, 32);
  struct Row
  {
    int flippedGroups;
    bool named;
  };
  for (const Row row : {Row{0, true}, Row{1, false}, Row{3, false}})
  {
    emw::TraceVotes votes;
    votes.groups.assign(38, emw::GroupTally{});
    for (size_t g = 0; g < 38; ++g)
    {
      const bool one = (codeword[g] == '1') != (static_cast<int>(g) < row.flippedGroups);
      (one ? votes.groups[g].ones : votes.groups[g].zeros) = 60;
    }
    const emw::Accusation a = emw::Accuse(votes, issued, emw::kDefaultAccusationThreshold);
    // Named by the votes alone; whether other IDs could have made the read is another check.
    const bool eligible = std::any_of(a.eligible.begin(), a.eligible.end(),
                                      [](const emw::CandidateScore& e) { return e.index == 7; });
    EXPECT_EQ(eligible, row.named) << row.flippedGroups;
    EXPECT_EQ(a.eligible.size(), row.named ? 1u : 0u);
    if (row.named)
    {
      EXPECT_EQ(a.best.index, 7u);
    }
    for (const emw::CandidateScore& other : a.runnersUp)
    {
      EXPECT_GT(other.falseAccusationProbability, 0.5) << row.flippedGroups;
    }
  }
}

// The command runs through a POSIX shell; scripts/test-windows.sh runs it under wine instead.
#if !defined(_WIN32)
bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

TEST(TraceCommand, NamesTheRecipientWritesNoFileAndExitsByVerdict)
{
  const TraceModels& m = Models();
  ScratchDir work;
  // A short list, which no coalition of the others could have made the leaker's codeword from,
  // and the whole one, where some could.
  std::vector<emw::IssuedId> few = {m.issued[0], m.issued[1], m.issued[kLeaker], m.issued[2]};
  std::string ids, all;
  for (const emw::IssuedId& id : few)
  {
    ids += id.id + "," + id.label + "\n";
  }
  for (const emw::IssuedId& id : m.issued)
  {
    all += id.id + "," + id.label + "\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(work / "ids.csv", ids));
  ASSERT_TRUE(emwtest::WriteFile(work / "all.csv", all));
  const std::string suspect = work / "suspect.stl";
  ASSERT_TRUE(emw::WriteModel(emwtools::InvertFaces(emwtools::DecimateQuadric(m.marked, 90)),
                              emw::ModelFormat::Stl, suspect));
  const std::string original =
      " --original '" + m.dir / "terrain.ply" + "' --ids '" + work / "ids.csv" + "'";
  const auto before = emwtest::ListDir(work.Path());
  ASSERT_FALSE(before.empty());

  const emwtest::CommandRun named =
      emwtest::RunCli("trace '" + suspect + "'" + original + " --json", work.Path());
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(Has(named.out, "\"verdict\":\"identified\",\"watermark\":\"" + m.issued[kLeaker].id +
                                 "\",\"label\":\"recipient 417\""))
      << named.out;
  for (const std::string& field : std::vector<std::string>{
           ("\"falseAccusationProbability\":"),
           "\"votes\":", "\"agreement\":", "\"alignment\":{\"scale\":", "\"rmsResidual\":",
           "\"inlierShare\":", "\"rotation\":", "\"translation\":",
           "\"layers\":{\"cornerOrder\":{\"named\":[{\"watermark\":\"" + m.issued[kLeaker].id,
           "\"accused\":[{\"watermark\":\"" + m.issued[kLeaker].id +
               "\",\"label\":\"recipient 417\",\"falseAccusationProbability\":",
           "\"layer\":\"corner-order\""})
  {
    EXPECT_TRUE(Has(named.out, field)) << field << "\n" << named.out;
  }
  const emwtest::CommandRun framable =
      emwtest::RunCli("trace '" + suspect + "' --original '" + m.dir / "terrain.ply" + "' --ids '" +
                          work / "all.csv" + "' --json",
                      work.Path());
  EXPECT_EQ(framable.exitCode, 1) << framable.err;
  for (const std::string& field : std::vector<std::string>{
           "\"verdict\":\"not-identified\",\"watermark\":\"" + m.issued[kLeaker].id,
           std::string("\"named\":[],\"framable\":[{\"watermark\":\"") + m.issued[kLeaker].id,
           std::string("\"coalition\":[{\"watermark\":"), std::string("\"accused\":[]}")})
  {
    EXPECT_TRUE(Has(framable.out, field)) << field << "\n" << framable.out;
  }
  EXPECT_EQ(emwtest::ListDir(work.Path()), before); // no log, no file

  // The JSON manifest of a batch names the recipients as well.
  std::string manifest = "{\"model\": \"terrain.ply\", \"copies\": [";
  for (size_t i = 0; i < few.size(); ++i)
  {
    manifest += std::string(i ? "," : "") + "{\"label\": \"" + few[i].label + "\", \"id\": \"" +
                few[i].id + "\", \"file\": \"c.ply\"}";
  }
  ASSERT_TRUE(emwtest::WriteFile(work / "manifest.json", manifest + "]}\n"));
  const emwtest::CommandRun fromManifest =
      emwtest::RunCli("trace '" + suspect + "' --original '" + m.dir / "terrain.ply" + "' --ids '" +
                      work / "manifest.json" + "'");
  EXPECT_EQ(fromManifest.exitCode, 0) << fromManifest.err;
  EXPECT_TRUE(Has(fromManifest.out, "recipient: " + m.issued[kLeaker].id + " (recipient 417)"))
      << fromManifest.out;

  const emwtest::CommandRun unmarked =
      emwtest::RunCli("trace '" + m.dir / "terrain.ply" + "'" + original, work.Path());
  EXPECT_EQ(unmarked.exitCode, 1) << unmarked.err;
  EXPECT_TRUE(Has(unmarked.out, "verdict: not identified\nbest candidate: ")) << unmarked.out;

  // A stricter threshold than the evidence reaches leaves the recipient unnamed.
  const emwtest::CommandRun strict =
      emwtest::RunCli("trace '" + suspect + "'" + original + " --threshold 1e-300", work.Path());
  EXPECT_EQ(strict.exitCode, 1) << strict.out;

  EXPECT_EQ(emwtest::RunCli("trace '" + suspect + "' --original '" + m.dir / "terrain.ply" + "'")
                .exitCode,
            2);
  EXPECT_EQ(emwtest::RunCli("trace '" + work / "missing.ply" + "'" + original).exitCode, 2);
  ASSERT_TRUE(emwtest::WriteFile(work / "bad.txt", "0101\n"));
  const emwtest::CommandRun badIds =
      emwtest::RunCli("trace '" + suspect + "' --original '" + m.dir / "terrain.ply" + "' --ids '" +
                      work / "bad.txt" + "'");
  EXPECT_EQ(badIds.exitCode, 2);
  EXPECT_TRUE(Has(badIds.err, "bad.txt:1: not 32 characters: 0101")) << badIds.err;
}

// With the key, the geometric layer names the leaker of a copy whose corner orders were
// rotated canonically (they carry nothing), and a wrong key names nobody.
TEST(TraceCommand, TheKeyedLayerNamesTheLeakerOfACanonicalCopy)
{
  const TraceModels& m = Models();
  ScratchDir work;
  std::string all;
  for (const emw::IssuedId& id : m.issued)
  {
    all += id.id + "," + id.label + "\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(work / "all.csv", all));
  const std::string original = m.dir / "terrain.ply";
  ASSERT_EQ(emwtest::RunCli("key new '" + work / "k.key" + "'", work.Path()).exitCode, 0);
  ASSERT_EQ(emwtest::RunCli("key new '" + work / "wrong.key" + "'", work.Path()).exitCode, 0);
  const emwtest::CommandRun embedded =
      emwtest::RunCli("embed '" + original + "' " + m.issued[kLeaker].id + " '" +
                          work / "keyed.ply" + "' --key '" + work / "k.key" + "'",
                      work.Path());
  ASSERT_EQ(embedded.exitCode, 0) << embedded.err;
  const Mesh keyed = emw::ReadCleanModel(work / "keyed.ply", emw::ModelFormat::Ply).mesh;
  ASSERT_TRUE(emw::WriteModel(emwtools::CanonicalCornerOrder(keyed), emw::ModelFormat::Ply,
                              work / "canonical.ply"));
  const std::string trace = "trace '" + work / "canonical.ply" + "' --original '" + original +
                            "' --ids '" + work / "all.csv" + "' --json --key ";
  const emwtest::CommandRun named = emwtest::RunCli(trace + "'" + work / "k.key" + "'");
  EXPECT_EQ(named.exitCode, 0) << named.err;
  for (const std::string& field : std::vector<std::string>{
           "\"verdict\":\"identified\",\"watermark\":\"" + m.issued[kLeaker].id,
           "\"geometric\":{\"read\":true,",
           "\"named\":[{\"watermark\":\"" + m.issued[kLeaker].id +
               "\",\"label\":\"recipient 417\",\"statistic\":",
           "\"accused\":[{\"watermark\":\"" + m.issued[kLeaker].id +
               "\",\"label\":\"recipient 417\",\"falseAccusationProbability\":",
           "\"layer\":\"geometric\",\"cornerOrderProbability\":1,"})
  {
    EXPECT_TRUE(Has(named.out, field)) << field << "\n" << named.out;
  }
  EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 1); // one line, key nowhere
  const emwtest::CommandRun wrong = emwtest::RunCli(trace + "'" + work / "wrong.key" + "'");
  EXPECT_EQ(wrong.exitCode, 1) << wrong.out;
  EXPECT_TRUE(Has(wrong.out, "\"accused\":[]}")) << wrong.out;
  EXPECT_EQ(emwtest::RunCli(trace + "'" + work / "missing.key" + "'").exitCode, 2);
}

#endif // !_WIN32

} // namespace
