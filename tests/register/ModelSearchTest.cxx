// trace --registry without --original: the register's models found by the suspect's shape, the
// copies' IDs taken from the register, the model and the recipient named; and what it refuses.
#include "CommandRunner.h"
#include "Register.h"
#include "TestSupport.h"
#include "fixtures/ModelGenerators.h"
#include "tracing/ShapeSignature.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vtkPolyData.h>

namespace
{

using emwtest::CommandRun;
using emwtest::ScratchDir;

std::string Tool(const std::string& name)
{
  const std::string cli = emwtest::CliPath();
  return cli.substr(0, cli.rfind('/') + 1) + name;
}

// Four registered models (a terrain, a torus, a cylinder, a rough grid) with three copies each,
// made with a key; the torus's second copy leaked decimated to 70 %, noisy and moved.
class ModelSearch : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    dir_ = new ScratchDir;
    const ScratchDir& d = *dir_;
    ASSERT_EQ(emwtest::RunCommand("mkdir models", d.Path()).exitCode, 0);
    ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(75, 75), d / "models/terrain.obj"));
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(90, 60), d / "models/torus.stl"));
    ASSERT_TRUE(emwtest::WritePly(emwtest::MakeCylinderPart(96, 80), d / "models/part.ply"));
    ASSERT_TRUE(emwtest::WritePly(emwtest::MakeGrid(80, 80, 0.5, 8), d / "models/grid.ply"));
    ASSERT_EQ(emwtest::RunCli("key new k.key", d.Path()).exitCode, 0);
    ASSERT_TRUE(emwtest::WriteFile(d / "ids.txt", "10110011100011110000111110000011 alice\n"
                                                  "01010011100011110000111110000111 bob\n"
                                                  "11110000111100001111000011110001 carol\n"));
    for (const char* model : {"terrain.obj", "torus.stl", "part.ply", "grid.ply"})
    {
      const CommandRun made = emwtest::RunCli(std::string("embed models/") + model +
                                                  " --ids ids.txt --key k.key --registry reg.db "
                                                  "--out-dir copies-" +
                                                  model,
                                              d.Path());
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const std::string copy = "copies-torus.stl/torus-01010011100011110000111110000111.stl";
    for (const std::string& step : {Tool("emw_edit") + " decimate-quadric 70 " + copy + " d.stl",
                                    Tool("emw_attack") + " noise 0.1 d.stl n.stl 3",
                                    Tool("emw_attack") + " renumber n.stl r.stl 4",
                                    Tool("emw_attack") + " similarity r.stl leak.stl"})
    {
      ASSERT_EQ(emwtest::RunCommand(step, d.Path()).exitCode, 0) << step;
    }
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }
  static CommandRun Cli(const std::string& args) { return emwtest::RunCli(args, dir_->Path()); }

  static ScratchDir* dir_;
};
ScratchDir* ModelSearch::dir_ = nullptr;

TEST_F(ModelSearch, NamesTheModelAndTheRecipientFromTheRegisterAlone)
{
  // Every registered original carries its signature, the same as the model's own.
  std::string error;
  const std::unique_ptr<emreg::Register> reg = emreg::OpenRegister(Path("reg.db"), error);
  ASSERT_TRUE(reg) << error;
  const std::vector<emreg::OriginalRecord> originals = reg->Originals(error);
  ASSERT_EQ(originals.size(), 4u) << error;
  for (const emreg::OriginalRecord& o : originals)
  {
    ASSERT_TRUE(o.shapeSignature) << o.name;
    emw::ShapeSignature signature;
    EXPECT_TRUE(emw::DecodeShapeSignature(*o.shapeSignature, signature)) << o.name;
  }

  const CommandRun traced = Cli("trace leak.stl --registry reg.db --models models --key k.key "
                                "--json --report found.html");
  ASSERT_EQ(traced.exitCode, 0) << traced.out << traced.err;
  const nlohmann::json result = nlohmann::json::parse(traced.out);
  EXPECT_EQ(result["model"], "torus.stl");
  EXPECT_EQ(result["verdict"], "identified");
  EXPECT_EQ(result["label"], "bob");
  EXPECT_EQ(result["original"], "models/torus.stl");
  EXPECT_DOUBLE_EQ(result["threshold"].get<double>(), 1e-10); // 1e-9 shared by 10 candidates
  ASSERT_EQ(result["modelCandidates"].size(), 4u);
  EXPECT_EQ(result["modelCandidates"][0]["model"], "torus.stl");
  EXPECT_EQ(result["modelCandidates"][0]["issuedIds"], 3);
  for (const auto& accused : result["accused"])
  {
    EXPECT_LE(accused["falseAccusationProbability"].get<double>(), 1e-10);
  }
  const std::string html = emwtest::ReadFile(Path("found.html"));
  EXPECT_NE(html.find("copy of <b>torus.stl</b> issued to <b>bob"), std::string::npos);
  EXPECT_NE(html.find("Which model it is"), std::string::npos);

  // The text names the model; the register records the trace against it.
  const CommandRun text = Cli("trace leak.stl --registry reg.db --models models --key k.key");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.rfind("model: torus.stl (candidate 1 of 4 by shape)\n", 0), 0u) << text.out;
  const std::vector<emreg::TraceRecord> traces = reg->Traces(error);
  ASSERT_EQ(traces.size(), 2u) << error;
  for (const emreg::TraceRecord& t : traces)
  {
    EXPECT_EQ(t.verdict, "identified");
    EXPECT_EQ(t.label, "bob");
    EXPECT_FALSE(t.modelSha256.empty());
  }
}

TEST_F(ModelSearch, PassesOverAReplacedFileAndRefusesWhatItCannotUse)
{
  // A file of the torus's name that is not the registered torus is not traced against.
  ScratchDir other;
  for (const char* model : {"terrain.obj", "part.ply", "grid.ply"})
  {
    ASSERT_TRUE(emwtest::WriteFile(other / model, emwtest::ReadFile(Path("models/") + model)));
  }
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeBumpyTorus(91, 60), other / "torus.stl"));
  const CommandRun replaced =
      Cli("trace leak.stl --registry reg.db --models '" + other.Path() + "' --key k.key --json");
  EXPECT_EQ(replaced.exitCode, 1) << replaced.err;
  const nlohmann::json result = nlohmann::json::parse(replaced.out);
  EXPECT_NE(result["model"], "torus.stl");
  EXPECT_EQ(result["verdict"], "not-identified");
  EXPECT_EQ(result["modelCandidates"].size(), 3u);

  ScratchDir empty;
  const CommandRun none =
      Cli("trace leak.stl --registry reg.db --models '" + empty.Path() + "' --key k.key");
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("holds no model with a shape signature and issued copies"),
            std::string::npos)
      << none.err;

  struct Refused
  {
    std::string args, says;
  };
  for (const Refused& r :
       {Refused{"trace leak.stl --registry reg.db --key k.key", "needs --models DIR"},
        Refused{"trace leak.stl --registry reg.db --models models --ids ids.txt", "not --ids"},
        Refused{"trace leak.stl --original models/torus.stl --ids ids.txt --models models",
                "--models is for a trace without --original"},
        Refused{"trace leak.stl --models models", "needs --original MODEL"}})
  {
    const CommandRun run = Cli(r.args);
    EXPECT_EQ(run.exitCode, 2) << r.args;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << r.args << ": " << run.err;
  }
}

} // namespace
