// The keyed geometric layer: the key file, the pattern a copy gets (deterministic, within its
// figures, the marks left still), the reading of a copy and the bound on an unrelated ID.
#include "SampleIds.h"
#include "TestSupport.h"
#include "fixtures/ModelGenerators.h"

#include "EditAttacks.h"
#include "MeshAttacks.h"

#include "code/HammingCode.h"
#include "embedding/WatermarkSequence.h"
#include "entry/ExtractionRun.h"
#include "entry/RunSink.h"
#include "entry/WatermarkRun.h"
#include "extraction/WatermarkExtraction.h"
#include "fingerprint/FingerprintEmbedding.h"
#include "fingerprint/FingerprintKey.h"
#include "fingerprint/FingerprintPattern.h"
#include "fingerprint/FingerprintReading.h"
#include "io/ModelReading.h"
#include "platform/WorkerThreads.h"
#include "tracing/LeakedCopyTrace.h"
#include "tracing/OriginalLayout.h"

#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace
{

// A run's sink that writes nothing: the tests look at the copies, not the lines.
emw::RunSink& QuietSink()
{
  thread_local emw::RunSink sink = []
  {
    emw::RunOutputOptions output;
    output.quiet = true;
    output.logFolder = std::nullopt;
    return emw::RunSink(output);
  }();
  return sink;
}

using emwtest::ScratchDir;

emw::FingerprintKey KeyOf(uint8_t seed)
{
  emw::FingerprintKey key;
  for (size_t i = 0; i < key.bytes.size(); ++i)
    key.bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return key;
}

emw::ModelDigest DigestOf(uint8_t seed)
{
  emw::ModelDigest digest{};
  for (size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<uint8_t>(seed + i);
  return digest;
}

std::vector<std::string> RandomIds(int count, unsigned seed)
{
  std::mt19937 gen(seed);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i)
  {
    std::string id;
    for (int c = 0; c < 32; ++c)
      id += (gen() & 1) ? '1' : '0';
    ids.push_back(id);
  }
  return ids;
}

// The cleaned sample terrain scan (5625 points), as a run reads it.
vtkSmartPointer<vtkPolyData> CleanTerrain(const ScratchDir& dir)
{
  const std::string path = dir / "terrain.ply";
  EXPECT_TRUE(emwtest::WritePly(emwtest::MakeTerrainScan(75, 75), path));
  return emw::ReadCleanModel(path, emw::ModelFormat::Ply).mesh;
}

vtkSmartPointer<vtkPolyData> Copy(vtkPolyData* mesh)
{
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  return copy;
}

TEST(FingerprintKey, IsNewPrivateAndNeverReplaced)
{
  ScratchDir dir;
  const std::string path = dir / "k.key";
  std::string error;
  ASSERT_TRUE(emw::WriteNewKeyFile(path, error)) << error;
  const std::string bytes = emwtest::ReadFile(path);
  ASSERT_EQ(bytes.size(), 32u);
#if !defined(_WIN32)
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  EXPECT_FALSE(emw::WriteNewKeyFile(path, error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(emwtest::ReadFile(path), bytes);

  const auto key = emw::ReadKeyFile(path, error);
  ASSERT_TRUE(key);
  EXPECT_EQ(std::string(key->bytes.begin(), key->bytes.end()), bytes);
  // Two new keys differ, and so do their identifiers: 16 hex characters, the same every time.
  ASSERT_TRUE(emw::WriteNewKeyFile(dir / "other.key", error));
  const auto other = emw::ReadKeyFile(dir / "other.key", error);
  ASSERT_TRUE(other);
  EXPECT_NE(key->bytes, other->bytes);
  const std::string id = emw::KeyIdentifier(*key);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, emw::KeyIdentifier(*key));
  EXPECT_NE(id, emw::KeyIdentifier(*other));
  // The identifier is not a piece of the key.
  EXPECT_EQ(bytes.find(id), std::string::npos);

  struct Bad
  {
    std::string name, bytes, reason;
  };
  for (const Bad& bad : {Bad{"short.key", std::string(31, 'x'), "31 bytes"},
                         Bad{"long.key", std::string(33, 'x'), "more than 32 bytes"}})
  {
    ASSERT_TRUE(emwtest::WriteFile(dir / bad.name, bad.bytes));
    EXPECT_FALSE(emw::ReadKeyFile(dir / bad.name, error));
    EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(emw::ReadKeyFile(dir / "missing.key", error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

TEST(FingerprintPattern, SignsDependOnKeyModelAndIdOnly)
{
  const auto signs = emw::FingerprintSigns(KeyOf(1), DigestOf(1), emwtest::kSampleId, 300);
  ASSERT_EQ(signs.size(), 300u);
  EXPECT_EQ(signs, emw::FingerprintSigns(KeyOf(1), DigestOf(1), emwtest::kSampleId, 300));
  int plus = 0;
  for (int8_t s : signs)
  {
    ASSERT_TRUE(s == 1 || s == -1);
    plus += s == 1;
  }
  EXPECT_GT(plus, 100);
  EXPECT_LT(plus, 200);
  // A prefix of a longer stream: the pattern of a model does not depend on how it is cut.
  const auto longer = emw::FingerprintSigns(KeyOf(1), DigestOf(1), emwtest::kSampleId, 500);
  EXPECT_TRUE(std::equal(signs.begin(), signs.end(), longer.begin()));
  for (const auto& other :
       {emw::FingerprintSigns(KeyOf(2), DigestOf(1), emwtest::kSampleId, 300),
        emw::FingerprintSigns(KeyOf(1), DigestOf(2), emwtest::kSampleId, 300),
        emw::FingerprintSigns(KeyOf(1), DigestOf(1), emwtest::kOtherSampleId, 300)})
  {
    int same = 0;
    for (size_t k = 0; k < signs.size(); ++k)
      same += signs[k] == other[k];
    EXPECT_GT(same, 100);
    EXPECT_LT(same, 200);
  }
}

// A copy of the terrain scan with the corner-order watermark, then the layer.
struct LayeredCopy
{
  vtkSmartPointer<vtkPolyData> marked; // before the layer
  vtkSmartPointer<vtkPolyData> copy;   // after it
  emw::FingerprintFigures figures;
};

LayeredCopy MakeLayeredCopy(vtkPolyData* cleaned, const std::string& id, double strength)
{
  LayeredCopy made;
  made.marked = Copy(cleaned);
  EXPECT_EQ(emw::WatermarkMesh(made.marked, emw::EncodeHamming(id, emw::kWatermarkLength)).code, 0);
  made.copy = Copy(made.marked);
  made.figures = emw::EmbedFingerprint(made.copy, KeyOf(1), DigestOf(1), id, strength);
  return made;
}

TEST(FingerprintEmbedding, MovesWithinItsFiguresAndLeavesTheMarksStill)
{
  ScratchDir dir;
  const emwtest::ScopedWorkingDir here(dir.Path());
  const auto cleaned = CleanTerrain(dir);
  const emw::OriginalLayout layout = emw::ComputeOriginalLayout(cleaned);
  for (double strength : {1e-4, emw::kDefaultFingerprintStrength, 1e-3})
  {
    SCOPED_TRACE(strength);
    const LayeredCopy made = MakeLayeredCopy(cleaned, emwtest::kSampleId, strength);
    const emw::FingerprintFigures& f = made.figures;
    ASSERT_TRUE(f.applied);
    EXPECT_NEAR(f.largestDisplacement, strength, 1e-3 * strength);
    EXPECT_GT(f.rmsDisplacement, 0.2 * strength);
    EXPECT_LT(f.rmsDisplacement, 0.6 * strength);
    EXPECT_LE(f.hausdorffOriginalToCopy, f.largestDisplacement * (1 + 1e-9));
    EXPECT_LE(f.hausdorffCopyToOriginal, f.largestDisplacement * (1 + 1e-9));
    EXPECT_GT(f.hausdorffOriginalToCopy, 0.5 * strength);
    // The slope is about the peak over the bump radius: a few degrees at most.
    EXPECT_LT(f.largestNormalTurnDegrees, 3.0 * strength / 1e-4 * 0.5 + 0.5);
    EXPECT_LT(f.largestNormalTurnDegrees, 10.0);

    // The diagonal the figures are relative to.
    double b[6];
    made.marked->GetPoints()->GetBounds(b);
    const double diagonal =
        std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                  (b[5] - b[4]) * (b[5] - b[4]));
    double largest = 0.0;
    for (vtkIdType p = 0; p < made.copy->GetNumberOfPoints(); ++p)
    {
      double x[3], y[3];
      made.marked->GetPoint(p, x);
      made.copy->GetPoint(p, y);
      largest = std::max(largest, std::sqrt(vtkMath::Distance2BetweenPoints(x, y)));
    }
    EXPECT_NEAR(largest / diagonal, f.largestDisplacement, 1e-12);
    // Not a point of a grouped triangle moves, nor a mark.
    std::set<vtkIdType> still;
    for (const emw::LayoutTriangle& t : layout.triangles)
      still.insert(t.corners.begin(), t.corners.end());
    ASSERT_GT(still.size(), 1000u);
    for (vtkIdType p : still)
    {
      double x[3], y[3];
      made.marked->GetPoint(p, x);
      made.copy->GetPoint(p, y);
      ASSERT_EQ(x[0], y[0]);
      ASSERT_EQ(x[1], y[1]);
      ASSERT_EQ(x[2], y[2]);
    }
    for (const auto& mark : layout.marks)
    {
      double x[3] = {mark[0], mark[1], mark[2]};
      const vtkIdType id = made.copy->FindPoint(x);
      double y[3];
      made.copy->GetPoint(id, y);
      EXPECT_EQ(vtkMath::Distance2BetweenPoints(y, x), 0.0);
    }
    // The copy still carries its watermark, blind.
    const emw::WatermarkReading reading = emw::ExtractWatermark(made.copy);
    EXPECT_EQ(reading.verdict, emw::ExtractionVerdict::Found);
    EXPECT_EQ(reading.watermark, emwtest::kSampleId);
  }
}

TEST(FingerprintEmbedding, ARunWritesTheSameBytesOnAnyThreadCount)
{
  ScratchDir dir;
  const emwtest::ScopedWorkingDir here(dir.Path());
  const auto cleaned = CleanTerrain(dir);
  emw::FingerprintRequest request;
  request.key = KeyOf(1);
  request.original = DigestOf(1);
  std::vector<std::string> bytes;
  for (unsigned threads : {1u, 8u, 1u})
  {
    const emw::ScopedWorkerThreads using_(threads);
    const std::string out = dir / ("copy-" + std::to_string(bytes.size()) + ".ply");
    emw::FingerprintFigures figures;
    ASSERT_EQ(emw::WatermarkAndWrite(QuietSink(), Copy(cleaned), emwtest::kSampleId,
                                     emw::ModelFormat::Ply, out, emw::WriteOptions(), &request,
                                     &figures),
              0);
    EXPECT_TRUE(figures.applied);
    bytes.push_back(emwtest::ReadFile(out));
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_EQ(bytes[0], bytes[2]);
  // Without the request the run writes the corner-order copy alone; another ID, another key
  // or another strength writes other points.
  const std::string plain = dir / "plain.ply";
  ASSERT_EQ(emw::WatermarkAndWrite(QuietSink(), Copy(cleaned), emwtest::kSampleId,
                                   emw::ModelFormat::Ply, plain),
            0);
  EXPECT_NE(emwtest::ReadFile(plain), bytes[0]);
  EXPECT_EQ(emwtest::ReadFile(plain).size(), bytes[0].size());
  std::set<std::string> all{bytes[0], emwtest::ReadFile(plain)};
  for (int variant = 0; variant < 2; ++variant)
  {
    emw::FingerprintRequest other = request;
    if (variant == 0)
      other.key = KeyOf(2);
    else
      other.strength = 2 * request.strength;
    const std::string out = dir / ("variant-" + std::to_string(variant) + ".ply");
    ASSERT_EQ(emw::WatermarkAndWrite(QuietSink(), Copy(cleaned), emwtest::kSampleId,
                                     emw::ModelFormat::Ply, out, emw::WriteOptions(), &other),
              0);
    all.insert(emwtest::ReadFile(out));
  }
  EXPECT_EQ(all.size(), 4u);
  // The written copy reads back blind as its ID.
  const emw::WatermarkReading reading = emw::ReadWatermarkOfModel(dir / "copy-0.ply");
  EXPECT_EQ(reading.verdict, emw::ExtractionVerdict::Found);
  EXPECT_EQ(reading.watermark, emwtest::kSampleId);
}

// The statistic of an unrelated ID: its mean and spread, and how often it reaches each level.
struct NullFigures
{
  double mean = 0.0, spread = 0.0, largest = -1e300;
  std::vector<int> atLeast; // counts of T >= 1, 2, 3, 4
};

NullFigures Figures(const emw::GeometricLayerReading& reading, size_t from)
{
  NullFigures f;
  f.atLeast.assign(4, 0);
  double sum = 0.0, sum2 = 0.0;
  const double n = static_cast<double>(reading.ids.size() - from);
  for (size_t i = from; i < reading.ids.size(); ++i)
  {
    const double t = reading.ids[i].statistic;
    sum += t;
    sum2 += t * t;
    f.largest = std::max(f.largest, t);
    for (int level = 1; level <= 4; ++level)
      f.atLeast[static_cast<size_t>(level - 1)] += t >= level;
    // The probability the reading gives is the bound at its own statistic.
    EXPECT_DOUBLE_EQ(reading.ids[i].probability, t > 0 ? std::exp(-t * t / 2) : 1.0);
  }
  f.mean = sum / n;
  f.spread = std::sqrt(sum2 / n - f.mean * f.mean);
  return f;
}

TEST(FingerprintReading, NamesTheCopysIdAndSpreadsTheOthersLikeANormal)
{
  ScratchDir dir;
  const emwtest::ScopedWorkingDir here(dir.Path());
  const auto cleaned = CleanTerrain(dir);
  const LayeredCopy made = MakeLayeredCopy(cleaned, emwtest::kSampleId, 1e-4);
  std::vector<std::string> ids{emwtest::kSampleId};
  for (const std::string& id : RandomIds(400, 3))
    ids.push_back(id);

  // The copy as written, and the same points renumbered, the triangles shuffled and halved by
  // decimation: positions are read, not ids.
  const auto renumbered = emwtools::ShuffleTriangles(emwtools::RenumberPoints(made.copy, 5), 6);
  const auto decimated = emwtools::DecimateQuadric(renumbered, 50);
  for (vtkPolyData* suspect : {made.copy.Get(), renumbered.Get(), decimated.Get()})
  {
    const emw::GeometricLayerReading reading =
        emw::ReadGeometricLayer(cleaned, suspect, KeyOf(1), DigestOf(1), ids);
    ASSERT_TRUE(reading.read);
    EXPECT_GT(reading.coefficientCount, 200);
    EXPECT_GT(reading.ids[0].statistic, 9.0);
    EXPECT_LT(reading.ids[0].probability * 1000, 1e-12);
    const NullFigures f = Figures(reading, 1);
    EXPECT_NEAR(f.mean, 0.0, 0.2);
    EXPECT_NEAR(f.spread, 1.0, 0.2);
    EXPECT_LT(f.largest, 4.5);
  }
  // The same figures on one thread as on eight.
  {
    std::vector<double> statistics[2];
    for (unsigned threads : {1u, 8u})
    {
      const emw::ScopedWorkerThreads using_(threads);
      for (const auto& id :
           emw::ReadGeometricLayer(cleaned, decimated, KeyOf(1), DigestOf(1), ids).ids)
        statistics[threads == 8].push_back(id.statistic);
    }
    EXPECT_EQ(statistics[0], statistics[1]);
  }
  // The unmarked original reads as nothing for every ID.
  const emw::GeometricLayerReading unmarked =
      emw::ReadGeometricLayer(cleaned, made.marked, KeyOf(1), DigestOf(1), ids);
  for (const emw::GeometricIdReading& id : unmarked.ids)
    EXPECT_EQ(id.probability, 1.0);
  // Another key finds nothing in the copy, not even its ID.
  const emw::GeometricLayerReading wrongKey =
      emw::ReadGeometricLayer(cleaned, made.copy, KeyOf(2), DigestOf(1), ids);
  EXPECT_LT(wrongKey.ids[0].statistic, 4.5);
}

// An empirical null: thousands of patterns that were never issued (other IDs, another key's)
// against marked copies, clean and noisy. The bound exp(-t^2 / 2) must hold for the share of
// them reaching t at every level: it is what the trace's false-accusation figure rests on.
TEST(FingerprintReading, UnrelatedPatternsReachEachLevelNoMoreOftenThanTheBoundSays)
{
  ScratchDir dir;
  const emwtest::ScopedWorkingDir here(dir.Path());
  const auto cleaned = CleanTerrain(dir);
  const LayeredCopy made = MakeLayeredCopy(cleaned, emwtest::kSampleId, 1e-4);
  const auto noisy = emwtools::AddUniformNoise(made.copy, 0.2, 9);
  const std::vector<std::string> unissued = RandomIds(3000, 11);
  int total = 0;
  std::vector<int> atLeast(4, 0);
  for (vtkPolyData* suspect : {made.copy.Get(), noisy.Get()})
    for (uint8_t key : {uint8_t(1), uint8_t(3)})
    {
      const emw::GeometricLayerReading reading =
          emw::ReadGeometricLayer(cleaned, suspect, KeyOf(key), DigestOf(1), unissued);
      ASSERT_TRUE(reading.read);
      const NullFigures f = Figures(reading, 0);
      total += static_cast<int>(unissued.size());
      for (size_t level = 0; level < 4; ++level)
        atLeast[level] += f.atLeast[level];
    }
  for (int level = 1; level <= 4; ++level)
  {
    const double bound = std::exp(-level * level / 2.0);
    const double share = atLeast[static_cast<size_t>(level - 1)] / static_cast<double>(total);
    // With 12000 draws the share's own spread is at most 0.005: the bound must hold with room.
    EXPECT_LE(share, bound) << "T >= " << level << ": " << share << " of " << total;
  }
  // And the share is not trivially zero: the statistics spread like a normal's.
  EXPECT_GT(atLeast[0], total / 10);
  EXPECT_GT(atLeast[1], total / 100);
}

// A cylinder turns onto itself about its axis, and once decimated and moved by a similarity its
// corner orders say nothing and no geometry tells the turns apart: the fits slide along the axis
// and turn freely. The trace slides them to where the copy covers the original and reads every
// turn, paying for each: the leaker is named, and the unmarked cylinder moved the same way names
// nobody.
TEST(FingerprintTrace, NamesTheLeakerOfADecimatedMovedCylinder)
{
  ScratchDir dir;
  const emwtest::ScopedWorkingDir here(dir.Path());
  const std::string originalPath = dir / "cylinder.ply";
  ASSERT_TRUE(emwtest::WritePly(emwtest::MakeCylinderPart(160, 160), originalPath));
  const auto digest = emw::ModelFileDigest(originalPath);
  ASSERT_TRUE(digest.has_value());
  std::vector<emw::IssuedId> issued;
  for (const std::string& id : RandomIds(1000, 21))
    issued.push_back({id, ""});
  const size_t leaker = 417;
  emw::FingerprintRequest request;
  request.key = KeyOf(1);
  request.original = *digest;
  const std::string copyPath = dir / "copy.ply";
  ASSERT_EQ(emw::WatermarkAndWrite(
                QuietSink(), emw::ReadCleanModel(originalPath, emw::ModelFormat::Ply).mesh,
                issued[leaker].id, emw::ModelFormat::Ply, copyPath, emw::WriteOptions(), &request),
            0);
  struct Case
  {
    std::string name, source;
    bool named;
  };
  for (const Case& c : {Case{"copy", copyPath, true}, Case{"unmarked", originalPath, false}})
  {
    const auto moved = emwtools::TransformBySimilarity(
        emwtools::DecimateQuadric(emw::ReadCleanModel(c.source, emw::ModelFormat::Ply).mesh, 70));
    const std::string suspectPath = dir / (c.name + "-moved.ply");
    ASSERT_TRUE(emwtest::WritePly(moved, suspectPath));
    const emw::TraceResult r =
        emw::TraceSuspectFileWithKey(suspectPath, originalPath, issued, KeyOf(1), *digest);
    ASSERT_EQ(r.status, emw::TraceStatus::Traced) << c.name;
    EXPECT_GT(r.geometricReads, 10) << c.name; // the turns were read and paid for
    if (c.named)
    {
      ASSERT_EQ(r.accused.size(), 1u) << c.name;
      EXPECT_EQ(r.accused[0].index, leaker);
      EXPECT_TRUE(r.accused[0].byGeometricLayer);
      // Named below the threshold; the figure itself differs a little between C runtimes
      // (their sines and cosines of the turns read).
      EXPECT_LE(r.accused[0].geometricProbability, emw::kDefaultAccusationThreshold);
    }
    else
    {
      EXPECT_TRUE(r.accused.empty()) << c.name;
    }
  }
}

} // namespace
