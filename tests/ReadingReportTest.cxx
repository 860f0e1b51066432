// The reading as a JSON document: the export hands out exactly what `extract --json` prints,
// sizes its buffer as documented and fails with the reading's codes.
#include "EMwatermark.h"

#if !defined(_WIN32)
#include "CommandRunner.h"
#endif
#include "EmbedCalls.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "entry/ReadingReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkPolyData.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

// The document's text is a contract with the scripts that read it: fixed decimals for the
// shares, 9 significant digits for positions, integers without a fraction, members in order.
TEST(ReadingReportText, NumbersAndStringsKeepTheirPrintedForm)
{
  emw::WatermarkReading r;
  r.verdict = emw::ExtractionVerdict::Found;
  r.reason = emw::ExtractionReason::None;
  r.watermark = std::string(32, '1');
  // Every codeword digit stands for one group, so 38 is also the number of entries a found reading
  // lists under "groupAgreement" in the tests below.
  r.codeword = std::string(38, '0');
  r.codewordRead = r.codeword;
  r.correctedPosition = 7;
  r.uncertainGroups = {3};
  // Each pair is two opposing tallies for one group, and the document prints the larger one's
  // share of their sum with three decimals: {30, 0} gives 1.000, {1, 2} gives 2/3 = 0.667. A pair
  // without tallies, {0, 0}, prints 0.000 instead of dividing by zero.
  r.pooled = {{30, 0}, {1, 2}, {0, 0}};
  r.confidence = 1.0;
  emw::MarkReading mark;
  mark.pointId = 2;
  mark.valence = 8;
  // One coordinate for each printed form: 4.0 loses its fraction, -1.8411220312 is cut to nine
  // significant digits as -1.84112203, and 1e-12 keeps its exponent.
  mark.position = {4.0, -1.8411220312, 1e-12};
  mark.fanPoints = 2;
  mark.used = true;
  r.marks = {mark};
  r.topVertexCount = 1;
  r.runnerUpValence = 6;
  EXPECT_EQ(emw::ReportText(emw::ReadingReport("a\tb\"c\\d\x01模型.stl", r)),
            "{\"model\":\"a\\tb\\\"c\\\\d\\u0001模型.stl\",\"verdict\":\"found\","
            "\"reason\":\"\",\"watermark\":\"" +
                std::string(32, '1') + "\",\"confidence\":1.0000,\"codeword\":\"" +
                std::string(38, '0') + "\",\"codewordRead\":\"" + std::string(38, '0') +
                "\",\"correctedGroup\":7,\"uncertainGroups\":[3],"
                "\"groupAgreement\":[1.000,0.667,0.000],\"marks\":[{\"point\":2,\"valence\":8,"
                "\"position\":[4,-1.84112203,1e-12],\"fanPoints\":2,\"used\":true}],"
                "\"topVertexCount\":1,\"runnerUpValence\":6}");

  // JSON has no number for NaN, so the last check expects the member to stay in place with null as
  // its value.
  r.confidence = std::nan("");
  const std::string failure =
      emw::ReportText(emw::ReadingFailureReport("bad\xff.stl", -3, "could not be read"));
  // The byte 0xff can't occur in UTF-8; it is replaced by EF BF BD, the encoding of U+FFFD, so the
  // document stays valid. A failure carries four members only, with the code last.
  EXPECT_EQ(failure, "{\"model\":\"bad\xef\xbf\xbd.stl\",\"verdict\":\"error\","
                     "\"error\":\"could not be read\",\"code\":-3}");
  EXPECT_NE(emw::ReportText(emw::ReadingReport("m.stl", r)).find("\"confidence\":null"),
            std::string::npos);
}

// The models' names hold a double quote and a backslash, which a Windows file name cannot, and
// the command runs through a POSIX shell: on Windows the C host of scripts/test-windows.sh reads
// the document through the DLL instead.
#if !defined(_WIN32)
const std::string& kId = emwtest::kSampleId;

// The export's return value next to the text it left in the buffer, so that a test can compare the
// two.
struct Report
{
  int result;
  std::string text;
};

// The document read with a buffer of exactly the size a size query gives.
Report ReadReport(const std::string& path)
{
  const std::u16string wide = U16(path);
  // A null buffer with size 0 asks for the size only. The answer counts the terminating zero; a
  // failed reading gives its negative code here instead.
  const int needed = ExtractWatermarkReportFromModel32(wide.c_str(), nullptr, 0);
  // Must come before the allocation: a negative code cast to size_t would ask for an enormous
  // buffer.
  if (needed <= 0)
  {
    return {needed, ""};
  }
  // Filled with 'x' so that a missing terminator shows up as a text that is too long; strnlen
  // keeps the search for it inside the buffer.
  std::vector<char> buffer(static_cast<size_t>(needed), 'x');
  const int result = ExtractWatermarkReportFromModel32(wide.c_str(), buffer.data(), needed);
  return {result, std::string(buffer.data(), strnlen(buffer.data(), buffer.size()))};
}

std::string CommandOutput(const std::string& args)
{
  return emwtest::RunCli(args).out;
}

// Embedding is done once for the suite, and the tests share its folder: three plain models and a
// marked copy of each. Tests may add files to it but must leave these six as they are.
class ReadingReports : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    dir_ = new ScratchDir();
    // The models below are named relative to the scratch folder, so it has to be the working
    // directory until this function returns.
    ScopedWorkingDir cwd(dir_->Path());
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(120, 60), "torus.stl"));
    ASSERT_TRUE(emwtest::WritePly(emwtest::MakeCylinderPart(96, 80), "part.ply"));
    ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(90, 90), "scan.obj"));
    for (const std::string name : {"torus.stl", "part.ply", "scan.obj"})
    {
      // A name the document has to escape and carry in UTF-8.
      ASSERT_EQ(emwtest::Embed(name, kId, "marked \"模型\" \\ " + name), EMWATERMARK_OK);
    }
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }

  static ScratchDir* dir_;
};
ScratchDir* ReadingReports::dir_ = nullptr;

TEST_F(ReadingReports, TheExportHandsOutTheDocumentTheCommandPrints)
{
  struct Case
  {
    const char* name;
    const char* verdict;
  };
  // Each format appears marked and unmarked, so both verdicts are checked for STL, PLY and OBJ.
  for (const Case& c :
       {Case{"marked \"模型\" \\ torus.stl", "found"}, Case{"marked \"模型\" \\ part.ply", "found"},
        Case{"marked \"模型\" \\ scan.obj", "found"}, Case{"torus.stl", "not found"},
        Case{"part.ply", "not found"}, Case{"scan.obj", "not found"}})
  {
    const Report report = ReadReport(Path(c.name));
    ASSERT_GT(report.result, 0) << c.name;
    EXPECT_EQ(static_cast<size_t>(report.result), report.text.size() + 1) << c.name;
    // The command ends its output with a newline that the export leaves out. Single quotes keep
    // the shell from touching the double quotes and the backslash in the name.
    EXPECT_EQ(report.text + "\n", CommandOutput("extract --json '" + Path(c.name) + "'")) << c.name;

    const nlohmann::json parsed = nlohmann::json::parse(report.text);
    EXPECT_EQ(parsed.at("model"), Path(c.name));
    EXPECT_EQ(parsed.at("verdict"), c.verdict) << c.name;
    const bool found = std::string(c.verdict) == "found";
    // Without a mark the member is still there but holds null, which a default-constructed json
    // equals.
    EXPECT_EQ(parsed.at("watermark"), found ? nlohmann::json(kId) : nlohmann::json()) << c.name;
    EXPECT_EQ(parsed.at("groupAgreement").size(), found ? 38u : 0u) << c.name;
    if (found)
    {
      EXPECT_EQ(parsed.at("marks").size(), 3u) << c.name;
    }
  }
}

TEST_F(ReadingReports, TheBufferIsFilledOnlyWhenTheWholeDocumentFits)
{
  const std::u16string path = U16(Path("marked \"模型\" \\ part.ply"));
  const int needed = ExtractWatermarkReportFromModel32(path.c_str(), nullptr, 0);
  // Keeps the sizes 1 and needed - 1 below well apart, so that they test two different kinds of
  // short buffer.
  ASSERT_GT(needed, 100);
  // Eight spare bytes past the document, where a write beyond its end would show.
  std::vector<char> buffer(static_cast<size_t>(needed) + 8, 'x');
  for (int size : {-1, 0, 1, needed - 1})
  {
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(ExtractWatermarkReportFromModel32(path.c_str(), buffer.data(), size), needed) << size;
    // Nothing of a partial document: an empty string where there was room for one byte.
    EXPECT_EQ(buffer[0], size >= 1 ? '\0' : 'x') << size;
    // Matters most for needed - 1, where almost the whole document would fit: still only the first
    // byte may change.
    EXPECT_EQ(buffer[1], 'x') << size;
  }
  for (int size : {needed, needed + 8})
  {
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(ExtractWatermarkReportFromModel32(path.c_str(), buffer.data(), size), needed);
    EXPECT_EQ(buffer[static_cast<size_t>(needed) - 1], '\0') << size;
    EXPECT_EQ(strlen(buffer.data()), static_cast<size_t>(needed) - 1) << size;
    EXPECT_EQ(buffer[static_cast<size_t>(needed)], 'x') << "written past the document";
  }
}

TEST_F(ReadingReports, FailuresReturnTheReadingCodesAndAnEmptyString)
{
  ASSERT_TRUE(emwtest::WriteFile(Path("garbage.ply"), "ply\nnot really\n"));
  struct Case
  {
    const char* name;
    int code;
  };
  // None of these is a readable model. The extension is judged before the file is opened:
  // torus.stl.bak doesn't exist either, yet it gets the path code and not the one for too few
  // points.
  for (const Case& c : {Case{"missing.stl", EMWATERMARK_TOO_FEW_POINTS},
                        Case{"garbage.ply", EMWATERMARK_TOO_FEW_POINTS},
                        Case{"torus.stl.bak", EMWATERMARK_BAD_INPUT_PATH}})
  {
    const std::u16string path = U16(Path(c.name));
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ExtractWatermarkReportFromModel32(path.c_str(), buffer, sizeof buffer), c.code)
        << c.name;
    // The buffer held 'x' before the call, so the zero was put there by the failing call.
    EXPECT_EQ(buffer[0], '\0') << c.name;
    EXPECT_EQ(ExtractWatermarkReportFromModel32(path.c_str(), nullptr, 0), c.code) << c.name;
    // The command's error document carries the same code.
    EXPECT_NE(CommandOutput("extract --json '" + Path(c.name) + "'")
                  .find("\"code\":" + std::to_string(c.code) + "}"),
              std::string::npos)
        << c.name;
  }
  char buffer[8];
  EXPECT_EQ(ExtractWatermarkReportFromModel32(nullptr, buffer, sizeof buffer),
            EMWATERMARK_BAD_INPUT_PATH);
}

TEST_F(ReadingReports, TheExportWritesNoFile)
{
  // A fresh folder as the working directory catches files written under a relative name, such as a
  // run log. The model is given by its full path and lies elsewhere.
  ScratchDir empty;
  ScopedWorkingDir cwd(empty.Path());
  EXPECT_GT(ReadReport(Path("marked \"模型\" \\ scan.obj")).result, 0);
  EXPECT_TRUE(emwtest::ListDir(empty.Path()).empty());
}

#endif // !_WIN32

} // namespace
