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

} // namespace
