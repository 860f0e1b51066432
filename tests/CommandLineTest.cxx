// The `emwatermark` command as a person runs it.
#include "ModelGenerators.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{

struct CliRun
{
  int exitCode;
  std::string output; // standard output and error together
};

CliRun RunCli(const std::string& dir, const std::string& args)
{
  const std::string command = "cd '" + dir + "' && '" + EMW_CLI_PATH + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
  {
    output.append(buffer, n);
  }
  const int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(CommandLine, HelpVersionAndUsageErrors)
{
  emwtest::ScratchDir dir;
  const CliRun help = RunCli(dir.Path(), "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("embed INPUT WATERMARK OUTPUT"), std::string::npos);
  const CliRun version = RunCli(dir.Path(), "--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("emwatermark ", 0), 0u) << version.output;
  EXPECT_EQ(RunCli(dir.Path(), "").exitCode, 2);
  EXPECT_EQ(RunCli(dir.Path(), "frobnicate").exitCode, 2);
  EXPECT_EQ(RunCli(dir.Path(), "embed a.stl").exitCode, 2);
}

TEST(CommandLine, EmbedChecksTheWatermarkAndReportsTheOutcome)
{
  emwtest::ScratchDir dir;
  const std::string input = dir / "grid.stl";
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), input));
  const std::string good = "01010101010101010101010101010101";

  // Not 0/1, or not 32 characters: refused before the library runs, nothing written.
  for (const std::string& bad :
       {std::string("0101010101010101010101010101010A"), std::string("0101"), good + "0"})
  {
    const CliRun r = RunCli(dir.Path(), "embed grid.stl " + bad + " out.stl");
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.output.find("32 characters"), std::string::npos) << r.output;
    EXPECT_FALSE(emwtest::FileExists(dir / "out.stl"));
  }

  const CliRun missing = RunCli(dir.Path(), "embed missing.stl " + good + " out.stl");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("fewer than 5000 points"), std::string::npos) << missing.output;

  const CliRun zeros = RunCli(dir.Path(), "embed grid.stl " + std::string(32, '0') + " z.stl");
  EXPECT_EQ(zeros.exitCode, 0) << zeros.output;
  EXPECT_NE(zeros.output.find("warning: the all-zero watermark"), std::string::npos)
      << zeros.output;

  const CliRun ok = RunCli(dir.Path(), "embed grid.stl " + good + " out.stl");
  EXPECT_EQ(ok.output.find("warning"), std::string::npos) << ok.output;
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_NE(ok.output.find("watermarked grid.stl -> out.stl"), std::string::npos) << ok.output;
  EXPECT_TRUE(emwtest::FileExists(dir / "out.stl"));
}

TEST(CommandLine, EmbedCopiesFromAnIdList)
{
  emwtest::ScratchDir dir;
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), dir / "grid.stl"));
  const std::string a = "01010101010101010101010101010101", b = "11110000111100001111000011110000";

  // A bad line is reported with its number, and nothing is written, not even the folder.
  ASSERT_TRUE(emwtest::WriteFile(dir / "bad.txt", "# batch\n" + a + "\n\n0101\n" + a + "\n"));
  const CliRun bad = RunCli(dir.Path(), "embed grid.stl --ids bad.txt --out-dir out");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("bad.txt:4: an ID must be 32 characters"), std::string::npos)
      << bad.output;
  EXPECT_NE(bad.output.find("bad.txt:5: the same ID as line 2"), std::string::npos) << bad.output;
  EXPECT_FALSE(emwtest::FileExists(dir / "out"));
  EXPECT_EQ(RunCli(dir.Path(), "embed grid.stl --ids bad.txt").exitCode, 2);
  EXPECT_EQ(RunCli(dir.Path(), "embed grid.stl --ids missing.txt --out-dir out").exitCode, 2);

  // Not a terminal: one plain line per copy, and each copy is what `embed MODEL ID OUT` writes.
  ASSERT_TRUE(emwtest::WriteFile(dir / "ids.txt", a + "\n" + b + "\n"));
  const CliRun ok = RunCli(dir.Path(), "embed --out-dir out grid.stl --ids ids.txt");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_NE(ok.output.find("[1/2] out/grid-" + a + ".stl\n[2/2] out/grid-" + b + ".stl\n"),
            std::string::npos)
      << ok.output;
  EXPECT_NE(ok.output.find("wrote 2 copies of grid.stl into out"), std::string::npos);
  EXPECT_EQ(ok.output.find("all-zero"), std::string::npos);
  EXPECT_EQ(ok.output.find("\r"), std::string::npos);
  ASSERT_EQ(RunCli(dir.Path(), "embed grid.stl " + b + " single.stl").exitCode, 0);
  const std::string copy = emwtest::ReadFile(dir / ("out/grid-" + b + ".stl"));
  EXPECT_FALSE(copy.empty());
  EXPECT_TRUE(copy == emwtest::ReadFile(dir / "single.stl"));

  // The all-zero ID is written like any other, with the warning a single embed gives.
  ASSERT_TRUE(emwtest::WriteFile(dir / "zero.txt", std::string(32, '0') + "\n"));
  const CliRun zero = RunCli(dir.Path(), "embed grid.stl --ids zero.txt --out-dir out");
  EXPECT_EQ(zero.exitCode, 0) << zero.output;
  EXPECT_NE(zero.output.find("zero.txt lists the all-zero watermark"), std::string::npos);
  EXPECT_TRUE(emwtest::FileExists(dir / ("out/grid-" + std::string(32, '0') + ".stl")));

  // A model the library refuses: its reason, and how many copies were written.
  const CliRun refused = RunCli(dir.Path(), "embed missing.stl --ids ids.txt --out-dir out2");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("fewer than 5000 points after cleaning (code -3); 0 of 2 copies"),
            std::string::npos)
      << refused.output;
}

} // namespace
