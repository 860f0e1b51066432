// Reading a watermark back from a file: the exported function and the `extract` and `verify`
// commands, over models watermarked by the exported embedding.
#include "EMwatermark.h"

#include "CommandRunner.h"
#include "EmbedCalls.h"
#include "MeshAttacks.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "io/ModelReading.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <cstring>

namespace
{

using emwtest::CommandRun;
using emwtest::Embed;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;
using emwtest::RunCli;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

// What one call of the export left behind. The watermark is the text before the first NUL, so it
// is empty when nothing was handed out.
struct Extracted
{
  int code;
  std::string watermark;
  bool bufferClean; // every byte past the watermark (or all 33 when none) is NUL
};

// Calls the export with a buffer whose every byte is known beforehand, so the tests can judge both
// the text and what was done to the rest of the 33 bytes.
Extracted Extract(const std::string& path)
{
  char buffer[33];
  // A byte the export leaves alone stays 'x' and fails the check below. With a zeroed buffer an
  // untouched byte could not be told from one that was cleared.
  std::memset(buffer, 'x', sizeof buffer);
  const std::u16string wide = U16(path);
  const int code = ExtractWatermarkFromModel32(wide.c_str(), buffer);
  // Bounded by the buffer: if the export wrote no NUL at all, length is 33, the buffer counts as
  // not clean and nothing past its end is read.
  const size_t length = strnlen(buffer, sizeof buffer);
  bool clean = length < sizeof buffer;
  // With a text of 32 characters only buffer[32] is looked at; with none, length is 0 and all 33
  // bytes must be NUL.
  for (size_t i = length; clean && i < sizeof buffer; ++i)
  {
    clean = buffer[i] == '\0';
  }
  return {code, std::string(buffer, length), clean};
}

// The models of the three formats, unmarked and watermarked, in one scratch folder.
class WatermarkedFiles : public ::testing::Test
{
protected:
  // Runs once for the whole suite. The tests share this folder and some add files of their own, so
  // a new file must not take the name of one of these models.
  static void SetUpTestSuite()
  {
    dir_ = new ScratchDir();
    // The models are written and marked under relative names, which land in the scratch folder
    // only while this object lives. The tests themselves go through Path().
    ScopedWorkingDir cwd(dir_->Path());
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(120, 60), "torus.stl"));
    ASSERT_TRUE(emwtest::WritePly(emwtest::MakeCylinderPart(96, 80), "part.ply"));
    ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(90, 90), "scan.obj"));
    for (const char* name : {"torus.stl", "part.ply", "scan.obj"})
    {
      // The prefix goes in front of the name, so the marked copy keeps the extension that tells
      // its format.
      ASSERT_EQ(Embed(name, kSampleId, std::string("marked-") + name), EMWATERMARK_OK) << name;
    }
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }

  // Static because GoogleTest makes a new fixture object for each test; a plain member could not
  // carry the folder from one test to the next.
  static ScratchDir* dir_;
};
ScratchDir* WatermarkedFiles::dir_ = nullptr;

TEST_F(WatermarkedFiles, TheExportReadsTheWatermarkOfEachFormat)
{
  for (const char* name : {"torus.stl", "part.ply", "scan.obj"})
  {
    const Extracted marked = Extract(Path(std::string("marked-") + name));
    EXPECT_EQ(marked.code, EMWATERMARK_FOUND) << name;
    EXPECT_EQ(marked.watermark, kSampleId) << name;
    EXPECT_TRUE(marked.bufferClean) << name;

    // The unmarked original: nothing handed out.
    const Extracted plain = Extract(Path(name));
    // As Extract() fills the buffer with 'x', an empty text in a clean buffer means the export
    // itself wrote all 33 NULs, even though it found nothing.
    EXPECT_EQ(plain.code, EMWATERMARK_NOT_FOUND) << name;
    EXPECT_EQ(plain.watermark, "") << name;
    EXPECT_TRUE(plain.bufferClean) << name;
  }
}

TEST_F(WatermarkedFiles, TheExportRefusesWhatItCannotRead)
{
  // Only the last extension counts, here ".bak". No such file is written, yet the code differs
  // from that of the missing .stl below: the extension decides first.
  const Extracted badExtension = Extract(Path("marked-torus.stl.bak"));
  EXPECT_EQ(badExtension.code, EMWATERMARK_BAD_INPUT_PATH);
  EXPECT_TRUE(badExtension.bufferClean);
  EXPECT_EQ(Extract(Path("missing.stl")).code, EMWATERMARK_TOO_FEW_POINTS);
  // The first line is that of a real PLY file and the second is no format line, so the file exists
  // and has the right extension but gives no points.
  ASSERT_TRUE(emwtest::WriteFile(Path("garbage.ply"), "ply\nnot really\n"));
  EXPECT_EQ(Extract(Path("garbage.ply")).code, EMWATERMARK_TOO_FEW_POINTS);

  char buffer[33];
  EXPECT_EQ(ExtractWatermarkFromModel32(nullptr, buffer), EMWATERMARK_BAD_INPUT_PATH);
  // A path that would give a watermark, so the null buffer is the only reason left for the
  // refusal.
  const std::u16string path = U16(Path("marked-torus.stl"));
  EXPECT_EQ(ExtractWatermarkFromModel32(path.c_str(), nullptr), EMWATERMARK_BAD_WATERMARK);
}

// Runs in an empty working directory, away from the models, so a file dropped there shows up in
// the listing. The code must be FOUND first: an extraction that gave up early would prove nothing.
TEST_F(WatermarkedFiles, TheExportWritesNoFile)
{
  ScratchDir empty;
  ScopedWorkingDir cwd(empty.Path());
  EXPECT_EQ(Extract(Path("marked-part.ply")).code, EMWATERMARK_FOUND);
  EXPECT_TRUE(emwtest::ListDir(empty.Path()).empty());
}

TEST_F(WatermarkedFiles, ConversionsByAnotherProgramKeepTheWatermark)
{
  if (std::system("command -v assimp >/dev/null 2>&1") != 0)
  {
    GTEST_SKIP() << "assimp (assimp-utils) is not installed";
  }
  const std::string marked = Path("marked-torus.stl");
  // The cleaned mesh, where the separate corners of the STL triangles have become shared points,
  // is what the copies are compared with.
  const vtkSmartPointer<vtkPolyData> original =
      emw::ReadCleanModel(marked, emw::ModelFormat::Stl).mesh;
  for (const char* extension : {"ply", "obj"})
  {
    const std::string converted = Path(std::string("converted.") + extension);
    // The quotes keep a path with spaces in one piece for the shell.
    const std::string command =
        "assimp export '" + marked + "' '" + converted + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const vtkSmartPointer<vtkPolyData> copy =
        emw::ReadCleanModel(converted, *emw::FormatFromPath(converted)).mesh;
    const emwtools::CornerOrderComparison order = emwtools::CompareCornerOrder(original, copy);
    // Each triangle of the original has to count as unchanged in its corner order, so a failed
    // extraction below can be told from a conversion that reordered the corners.
    EXPECT_EQ(order.same, original->GetNumberOfPolys()) << extension;
    const Extracted read = Extract(converted);
    EXPECT_EQ(read.code, EMWATERMARK_FOUND) << extension;
    EXPECT_EQ(read.watermark, kSampleId) << extension;
  }
}

#if !defined(_WIN32) // the command runs through a POSIX shell here
bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// Exit codes of `extract`: 0 for a watermark found, 1 for none, 2 for an error or wrong usage,
// which the next test covers.
TEST_F(WatermarkedFiles, ExtractPrintsTheWatermarkVerdictAndConfidence)
{
  const CommandRun found = RunCli("extract '" + Path("marked-scan.obj") + "'");
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_TRUE(Has(found.out, "verdict: found\n")) << found.out;
  EXPECT_TRUE(Has(found.out, "watermark: " + kSampleId + "\n")) << found.out;
  EXPECT_TRUE(Has(found.out, "confidence: 1.0000")) << found.out;

  const CommandRun none = RunCli("extract '" + Path("part.ply") + "'");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(Has(none.out, "verdict: not found (")) << none.out;
  EXPECT_FALSE(Has(none.out, "watermark:")) << none.out;

  const CommandRun json = RunCli("extract --json '" + Path("marked-torus.stl") + "'");
  EXPECT_EQ(json.exitCode, 0) << json.err;
  ASSERT_EQ(json.out.back(), '\n');
  // The first line feed is also the last character, so there is exactly one line.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line";
  // The first field includes the opening brace and the last the closing one, which pins both ends
  // of the object. A braced list in a range-for needs one element type, hence the std::string
  // around the plain literals.
  for (const std::string& field :
       {"{\"model\":\"" + Path("marked-torus.stl") + "\"", std::string("\"verdict\":\"found\""),
        std::string("\"reason\":\"\""), "\"watermark\":\"" + kSampleId + "\"",
        std::string("\"confidence\":1.0000"), std::string("\"correctedGroup\":null"),
        std::string("\"uncertainGroups\":[]"), std::string("\"topVertexCount\":3"),
        std::string("\"runnerUpValence\":6}")})
  {
    EXPECT_TRUE(Has(json.out, field)) << field << " in " << json.out;
  }

  // The scan's first mark sits next to the scan's corner, itself a point of two triangles only:
  // it is not taken for one of the fan's two points.
  const CommandRun scan = RunCli("extract --json '" + Path("marked-scan.obj") + "'");
  // Counts how often the field occurs. The comma in the pattern keeps a value such as 20 from
  // matching.
  size_t fans = 0;
  for (size_t at = scan.out.find("\"fanPoints\":2,"); at != std::string::npos;
       at = scan.out.find("\"fanPoints\":2,", at + 1))
  {
    ++fans;
  }
  EXPECT_EQ(fans, 3u) << scan.out;

  // Here the option follows the model, above it comes first: both orders must work.
  const CommandRun noneJson = RunCli("extract '" + Path("torus.stl") + "' --json");
  EXPECT_EQ(noneJson.exitCode, 1);
  for (const char* field : {"\"verdict\":\"not found\"", "\"reason\":\"top-valence-shared\"",
                            "\"watermark\":null", "\"codewordRead\":null", "\"confidence\":0.0000"})
  {
    EXPECT_TRUE(Has(noneJson.out, field)) << field << " in " << noneJson.out;
  }
}

TEST_F(WatermarkedFiles, ExtractReportsErrorsAndUsage)
{
  const CommandRun missing = RunCli("extract '" + Path("missing.stl") + "'");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Has(missing.err, "could not be read")) << missing.err;
  const CommandRun missingJson = RunCli("extract --json '" + Path("missing.stl") + "'");
  EXPECT_EQ(missingJson.exitCode, 2);
  // With --json the error goes to standard output as an object; without it, to standard error as
  // text.
  EXPECT_TRUE(Has(missingJson.out, "\"verdict\":\"error\"")) << missingJson.out;
  EXPECT_TRUE(Has(missingJson.out, "\"code\":-3}")) << missingJson.out;
  EXPECT_EQ(RunCli("extract '" + Path("model.txt") + "'").exitCode, 2);
  EXPECT_EQ(RunCli("extract").exitCode, 2);
  EXPECT_EQ(RunCli("extract a.stl b.stl").exitCode, 2);
  EXPECT_EQ(RunCli("extract --yaml a.stl").exitCode, 2);

  const CommandRun help = RunCli("--help");
  EXPECT_TRUE(Has(help.out, "extract MODEL [--json]")) << help.out;
  EXPECT_TRUE(Has(help.out, "verify MODEL WATERMARK")) << help.out;
}

// Exit 1 covers both another watermark and none; exit 2 means that no comparison could be made.
TEST_F(WatermarkedFiles, VerifyExitsZeroOnlyForTheWatermarkTheModelCarries)
{
  const std::string marked = "'" + Path("marked-part.ply") + "'";
  const CommandRun match = RunCli("verify " + marked + " " + kSampleId);
  EXPECT_EQ(match.exitCode, 0) << match.out << match.err;
  EXPECT_TRUE(Has(match.out, "carries " + kSampleId)) << match.out;

  const CommandRun other = RunCli("verify " + marked + " " + kOtherSampleId);
  EXPECT_EQ(other.exitCode, 1);
  // The message names the watermark read from the model, not the one asked for.
  EXPECT_TRUE(Has(other.out, "carries another watermark: " + kSampleId)) << other.out;

  const CommandRun none = RunCli("verify '" + Path("part.ply") + "' " + kSampleId);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(Has(none.out, "carries no watermark")) << none.out;

  const CommandRun json = RunCli("verify --json " + marked + " " + kOtherSampleId);
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(Has(json.out, "\"expected\":\"" + kOtherSampleId + "\",\"match\":false}"))
      << json.out;

  EXPECT_EQ(RunCli("verify '" + Path("missing.stl") + "' " + kSampleId).exitCode, 2);
  // A text of four characters is refused as input, not reported as a mismatch, which would exit
  // with 1.
  EXPECT_EQ(RunCli("verify " + marked + " 0101").exitCode, 2);
  EXPECT_EQ(RunCli("verify " + marked).exitCode, 2);
}
#endif

} // namespace
