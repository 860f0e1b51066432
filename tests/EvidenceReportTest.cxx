// `emwatermark trace --report`: one self-contained HTML page per trace, for a copy traced to
// its recipient and for a suspect nobody is named for, with every name from the files escaped
// and the key nowhere; rendered in headless Chromium.
#include "CommandRunner.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "fixtures/ModelGenerators.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkPolyData.h>

#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{

using emwtest::CommandRun;
using emwtest::ScratchDir;

const std::string kHostileLabel = "<script>alert('x')</script> & \"Bob\"";
const std::string kEscapedLabel =
    "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;Bob&quot;";

std::string Hex(const std::string& bytes)
{
  std::ostringstream text;
  for (unsigned char c : bytes)
    text << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
  return text.str();
}

std::string Tool(const std::string& name)
{
  const std::string cli = emwtest::CliPath();
  return cli.substr(0, cli.rfind('/') + 1) + name;
}

std::string Sha256(const std::string& path)
{
  const CommandRun run = emwtest::RunCommand("sha256sum '" + path + "'");
  return run.out.substr(0, 64);
}

// A terrain scan, a key, three copies (the second's label hostile HTML), and the second copy
// leaked with 0.1 % noise and moved; made once.
class TraceReport : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    dir_ = new ScratchDir;
    const ScratchDir& d = *dir_;
    ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(75, 75), d / "model.obj"));
    ASSERT_EQ(emwtest::RunCli("key new k.key", d.Path()).exitCode, 0);
    ASSERT_TRUE(emwtest::WriteFile(
        d / "ids.txt", emwtest::kOtherSampleId + " alice\n" + emwtest::kSampleId + " " +
                           kHostileLabel + "\n11110000111100001111000011110001 carol\n"));
    // Never issued: the leaker's ID is not among them.
    ASSERT_TRUE(emwtest::WriteFile(
        d / "others.txt", emwtest::kOtherSampleId + " alice\n"
                                                    "11110000111100001111000011110001 carol\n"));
    const CommandRun batch =
        emwtest::RunCli("embed model.obj --ids ids.txt --out-dir c --key k.key", d.Path());
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const size_t at = batch.err.find("fingerprint: key ");
    ASSERT_NE(at, std::string::npos) << batch.err;
    keyId_ = batch.err.substr(at + 17, 16);
    const std::string copy = "c/model-" + emwtest::kSampleId + ".obj";
    ASSERT_EQ(emwtest::RunCommand(Tool("emw_attack") + " noise 0.1 " + copy + " n.obj 3", d.Path())
                  .exitCode,
              0);
    ASSERT_EQ(
        emwtest::RunCommand(Tool("emw_attack") + " similarity n.obj leak.obj", d.Path()).exitCode,
        0);
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }
  static CommandRun Cli(const std::string& args) { return emwtest::RunCli(args, dir_->Path()); }

  static ScratchDir* dir_;
  static std::string keyId_;
};
ScratchDir* TraceReport::dir_ = nullptr;
std::string TraceReport::keyId_;

// Nothing a browser would fetch or run: no scripts, links, sources or style imports.
void ExpectSelfContained(const std::string& html)
{
  for (const char* forbidden :
       {"<script", "<link", "src=", "href=", "url(", "@import", "<img", "<iframe", "<object"})
  {
    EXPECT_EQ(html.find(forbidden), std::string::npos) << forbidden;
  }
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("</html>"), std::string::npos);
}

TEST_F(TraceReport, IdentifiedAndNobodyEachWriteOneSelfContainedEscapedPage)
{
  const CommandRun traced = Cli("trace leak.obj --original model.obj --ids ids.txt --key k.key "
                                "--report 'report <1>.html'");
  ASSERT_EQ(traced.exitCode, 0) << traced.out << traced.err;
  const std::string html = emwtest::ReadFile(Path("report <1>.html"));
  ExpectSelfContained(html);
  EXPECT_NE(html.find("<b>Identified.</b>"), std::string::npos);
  EXPECT_NE(html.find(kEscapedLabel + " (" + emwtest::kSampleId + ")"), std::string::npos);
  EXPECT_EQ(html.find(kHostileLabel), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find(Sha256(Path("leak.obj"))), std::string::npos);
  EXPECT_NE(html.find(Sha256(Path("model.obj"))), std::string::npos);
  EXPECT_NE(html.find("identifier " + keyId_ + " (never the key)"), std::string::npos);
  const std::string key = emwtest::ReadFile(Path("k.key"));
  EXPECT_EQ(html.find(Hex(key)), std::string::npos);
  EXPECT_EQ(html.find(key), std::string::npos);
  EXPECT_NE(html.find("emwatermark "), std::string::npos);
  EXPECT_NE(html.find("What it assumes"), std::string::npos);
  // The pictures: the alignment's, the marks', the group votes and the bumps' (three views
  // each but the votes), and the bumps agreeing with the named ID's pattern mostly.
  size_t pictures = 0;
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
  {
    ++pictures;
  }
  EXPECT_EQ(pictures, 10u);
  const size_t agree = html.find(" agree; dot size");
  ASSERT_NE(agree, std::string::npos);
  const size_t gives = html.rfind("gives it (", agree);
  int agreeing = 0;
  int bumps = 0;
  ASSERT_EQ(std::sscanf(html.c_str() + gives, "gives it (%d of %d", &agreeing, &bumps), 2);
  EXPECT_GT(agreeing, bumps * 6 / 10) << agreeing << " of " << bumps;

  // A suspect whose recipient was never issued: nobody named, the same page otherwise.
  const CommandRun nobody = Cli("trace leak.obj --original model.obj --ids others.txt --key "
                                "k.key --report nobody.html");
  ASSERT_EQ(nobody.exitCode, 1) << nobody.out << nobody.err;
  const std::string none = emwtest::ReadFile(Path("nobody.html"));
  ExpectSelfContained(none);
  EXPECT_NE(none.find("<b>Not identified.</b> Nobody is named"), std::string::npos);
  EXPECT_EQ(none.find("<b>Identified.</b>"), std::string::npos);
  EXPECT_NE(none.find("<td colspan=\"6\">nobody</td>"), std::string::npos);

  // Without a key: the geometric layer says it was not read, and no key is named.
  ASSERT_EQ(Cli("trace leak.obj --original model.obj --ids ids.txt --report plain.html").exitCode,
            0);
  const std::string plain = emwtest::ReadFile(Path("plain.html"));
  EXPECT_NE(plain.find("Not read: the trace was given no fingerprint key."), std::string::npos);
  EXPECT_NE(plain.find("none (the geometric layer was not read)"), std::string::npos);
}

TEST_F(TraceReport, RefusesANameThatIsNotHtmlAndSaysWhenItCannotWrite)
{
  const CommandRun wrongName =
      Cli("trace leak.obj --original model.obj --ids ids.txt --report report.txt");
  EXPECT_EQ(wrongName.exitCode, 2);
  EXPECT_NE(wrongName.err.find("--report takes a .html file name"), std::string::npos)
      << wrongName.err;
  EXPECT_FALSE(emwtest::FileExists(Path("report.txt")));
  const CommandRun noFolder =
      Cli("trace leak.obj --original model.obj --ids ids.txt --report missing/r.html");
  EXPECT_EQ(noFolder.exitCode, 2);
  EXPECT_NE(noFolder.err.find("missing/r.html"), std::string::npos) << noFolder.err;
  EXPECT_NE(noFolder.err.find("the report cannot be written"), std::string::npos) << noFolder.err;
}

TEST_F(TraceReport, RendersInHeadlessChromiumWithTheVerdictAndPictures)
{
  if (emwtest::RunCommand("command -v chromium").exitCode != 0)
  {
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --test installs it)";
  }
  ASSERT_EQ(Cli("trace leak.obj --original model.obj --ids ids.txt --key k.key --report "
                "shown.html")
                .exitCode,
            0);
  ScratchDir profile;
  // Chromium refuses to run as root inside its sandbox.
  const std::string browser =
      std::string("chromium --headless --disable-gpu --disable-quic --no-first-run "
                  "--disable-background-networking --disable-component-update --disable-sync ") +
      (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir='" + profile.Path() + "' ";
  const std::string page = "'file://" + Path("shown.html") + "'";
  const CommandRun shot = emwtest::RunCommand(browser + "--screenshot='" + Path("shown.png") +
                                              "' --window-size=1200,1600 " + page);
  ASSERT_EQ(shot.exitCode, 0) << shot.err;
  const CommandRun dom = emwtest::RunCommand(browser + "--dump-dom " + page);
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  EXPECT_NE(dom.out.find("Identified."), std::string::npos);
  // The label is shown as text (the serialiser escapes only what it must in text).
  EXPECT_NE(dom.out.find("&lt;script&gt;alert('x')&lt;/script&gt; &amp; \"Bob\""),
            std::string::npos);
  EXPECT_EQ(dom.out.find("<script>alert"), std::string::npos);

  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(Path("shown.png").c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  ASSERT_EQ(dims[0], 1200);
  ASSERT_EQ(dims[1], 1600);
  ASSERT_GE(image->GetNumberOfScalarComponents(), 3);
  // Not blank: the luminance varies, in many colours, with the verdict box's green among them.
  double sum = 0.0;
  double sum2 = 0.0;
  std::set<int> colours;
  bool green = false;
  for (int y = 0; y < dims[1]; ++y)
  {
    for (int x = 0; x < dims[0]; ++x)
    {
      const auto* p = static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0));
      const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      sum += l;
      sum2 += l * l;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      green = green || (p[0] == 0xe3 && p[1] == 0xf4 && p[2] == 0xe8);
    }
  }
  const double n = static_cast<double>(dims[0]) * dims[1];
  const double variance = sum2 / n - (sum / n) * (sum / n);
  EXPECT_GT(variance, 200.0);
  EXPECT_GT(colours.size(), 100u);
  EXPECT_TRUE(green);
}

} // namespace
