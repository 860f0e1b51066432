// The `emwatermark` command as a person runs it.
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

namespace
{

using emwtest::CommandRun;
using emwtest::ErrorOutput;

// The command in dir, with its standard output and error together in .out, in the order written.
CommandRun RunCli(const std::string& dir, const std::string& args)
{
  return emwtest::RunCli(args, dir, ErrorOutput::IntoOutput);
}

TEST(CommandLine, HelpVersionAndUsageErrors)
{
  emwtest::ScratchDir dir;
  const CommandRun help = RunCli(dir.Path(), "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("embed INPUT WATERMARK OUTPUT"), std::string::npos);
  const CommandRun version = RunCli(dir.Path(), "--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("emwatermark ", 0), 0u) << version.out;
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
    const CommandRun r = RunCli(dir.Path(), "embed grid.stl " + bad + " out.stl");
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.out.find("32 characters"), std::string::npos) << r.out;
    EXPECT_FALSE(emwtest::FileExists(dir / "out.stl"));
  }

  const CommandRun missing = RunCli(dir.Path(), "embed missing.stl " + good + " out.stl");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("fewer than 5000 points"), std::string::npos) << missing.out;

  // The all-zero ID is refused (CommandGuardsTest); forced, it reaches the library, which
  // refuses it too (-8): it cannot be read back. Nothing is written.
  const CommandRun zeros =
      RunCli(dir.Path(), "embed --force grid.stl " + std::string(32, '0') + " z.stl");
  EXPECT_EQ(zeros.exitCode, 1) << zeros.out;
  EXPECT_NE(zeros.out.find("warning: the all-zero watermark"), std::string::npos) << zeros.out;
  EXPECT_NE(zeros.out.find("the watermark does not read back from the watermarked model; nothing "
                           "was written (code -8)"),
            std::string::npos)
      << zeros.out;
  EXPECT_FALSE(emwtest::FileExists(dir / "z.stl"));

  const CommandRun ok = RunCli(dir.Path(), "embed grid.stl " + good + " out.stl");
  EXPECT_EQ(ok.out.find("warning"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_NE(ok.out.find("watermarked grid.stl -> out.stl"), std::string::npos) << ok.out;
  EXPECT_TRUE(emwtest::FileExists(dir / "out.stl"));
}

TEST(CommandLine, EmbedCopiesFromAnIdList)
{
  emwtest::ScratchDir dir;
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), dir / "grid.stl"));
  const std::string a = "01010101010101010101010101010101", b = "11110000111100001111000011110000";

  // A bad line is reported with its number, and nothing is written, not even the folder.
  ASSERT_TRUE(emwtest::WriteFile(dir / "bad.txt", "# batch\n" + a + "\n\n0101\n" + a + "\n"));
  const CommandRun bad = RunCli(dir.Path(), "embed grid.stl --ids bad.txt --out-dir out");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.out.find("bad.txt:4: an ID must be 32 characters"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("bad.txt:5: the same ID as line 2"), std::string::npos) << bad.out;
  EXPECT_FALSE(emwtest::FileExists(dir / "out"));
  EXPECT_EQ(RunCli(dir.Path(), "embed grid.stl --ids bad.txt").exitCode, 2);
  EXPECT_EQ(RunCli(dir.Path(), "embed grid.stl --ids missing.txt --out-dir out").exitCode, 2);

  // Not a terminal: one plain line per copy, and each copy is what `embed MODEL ID OUT` writes.
  ASSERT_TRUE(emwtest::WriteFile(dir / "ids.txt", a + "\n" + b + "\n"));
  const CommandRun ok = RunCli(dir.Path(), "embed --out-dir out grid.stl --ids ids.txt");
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_NE(ok.out.find("[1/2] out/grid-" + a + ".stl\n[2/2] out/grid-" + b + ".stl\n"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("wrote 2 copies of grid.stl into out"), std::string::npos);
  EXPECT_EQ(ok.out.find("all-zero"), std::string::npos);
  EXPECT_EQ(ok.out.find("\r"), std::string::npos);
  ASSERT_EQ(RunCli(dir.Path(), "embed grid.stl " + b + " single.stl").exitCode, 0);
  const std::string copy = emwtest::ReadFile(dir / ("out/grid-" + b + ".stl"));
  EXPECT_FALSE(copy.empty());
  EXPECT_TRUE(copy == emwtest::ReadFile(dir / "single.stl"));

  // Forced, the all-zero ID gets the warning a single embed gives, and is refused as there (-8).
  ASSERT_TRUE(emwtest::WriteFile(dir / "zero.txt", std::string(32, '0') + "\n"));
  const CommandRun zero = RunCli(dir.Path(), "embed --force grid.stl --ids zero.txt --out-dir out");
  EXPECT_EQ(zero.exitCode, 1) << zero.out;
  EXPECT_NE(zero.out.find("zero.txt lists the all-zero watermark"), std::string::npos);
  EXPECT_NE(zero.out.find("(code -8); 0 of 1 copies written"), std::string::npos) << zero.out;
  EXPECT_FALSE(emwtest::FileExists(dir / ("out/grid-" + std::string(32, '0') + ".stl")));

  // A model the library refuses: its reason, and how many copies were written.
  const CommandRun refused = RunCli(dir.Path(), "embed missing.stl --ids ids.txt --out-dir out2");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("fewer than 5000 points after cleaning (code -3); 0 of 2 copies"),
            std::string::npos)
      << refused.out;
}

} // namespace
