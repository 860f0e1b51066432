// The command guarding its user: help on every subcommand, the refusals --force overrides,
// binary STL, quiet and verbose runs, the log folder and reading several models.
#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "code/HammingCode.h"
#include "embedding/WatermarkSequence.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace
{

using emwtest::CommandRun;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;

// Parentheses matter here: they ask for a count and a character, 32 zeros. With braces the
// initialiser-list constructor would win and give a two-character string.
const std::string kZeroId(32, '0');

// A plain, case-sensitive substring test; an empty part counts as found.
bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// A folder with grid.stl, grid.ply and marked.stl (grid.stl carrying kSampleId) in it.
class GuardedCommand : public ::testing::Test
{
protected:
  // gtest runs this once before the fixture's first test, so the slow steps, building the grid and
  // marking it, are not repeated. The tests share the result through dir_.
  static void SetUpTestSuite()
  {
    // This has to come first, because Path() dereferences dir_ and the writes below go through it.
    dir_ = new emwtest::ScratchDir;
    // 80 x 80 makes 6400 points, above the 5000 a watermark needs. The 30 x 30 grid used further
    // down has 900 and is refused.
    vtkSmartPointer<vtkPolyData> grid = emwtest::MakeGrid(80, 80, 0.01);
    ASSERT_TRUE(emwtest::WriteStl(grid, Path("grid.stl")));
    ASSERT_TRUE(emwtest::WritePly(grid, Path("grid.ply")));
    // The command marks the model itself, running inside the shared folder so that the bare file
    // names resolve there. Its log files land there as well, and Fresh() leaves those behind.
    ASSERT_EQ(emwtest::RunCli("embed grid.stl " + kSampleId + " marked.stl", dir_->Path()).exitCode,
              0);
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  // Valid only between the suite's set-up and tear-down, while dir_ points at a folder.
  static std::string Path(const std::string& name) { return *dir_ / name; }

  // A fresh folder holding copies of the suite's models, so that a test sees only its files.
  std::string Fresh(emwtest::ScratchDir& fresh)
  {
    // The three names are listed rather than the folder copied whole: tests check that files such
    // as EMwatermark.txt are absent, and a copied log would make them fail.
    for (const char* name : {"grid.stl", "grid.ply", "marked.stl"})
    {
      // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
      // this function returns a string.
      EXPECT_TRUE(emwtest::WriteFile(fresh / name, emwtest::ReadFile(Path(name))));
    }
    return fresh.Path();
  }

  // Static because the suite's set-up and tear-down are static and gtest builds a new fixture
  // object for each test. Tests that write files do so in a Fresh() copy, so that they do not
  // affect one another.
  static emwtest::ScratchDir* dir_;
};

emwtest::ScratchDir* GuardedCommand::dir_ = nullptr;

// Checks the help text and the argument parser against the same list of options, so that an option
// added to one but not to the other shows up here.
TEST_F(GuardedCommand, EverySubcommandHasHelpThatNamesItsOptions)
{
  struct Case
  {
    std::string command;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"embed",
       {"--force", "--stl-binary", "--quiet", "--verbose", "--log-dir", "--ids", "--out-dir",
        "--name", "--shard", "--resume"}},
      {"extract", {"--json", "--verbose", "--png", "--marks-ply"}},
      {"verify", {"--json", "--verbose"}},
      {"trace", {"--original", "--ids", "--threshold", "--json", "--verbose"}},
  };
  for (const Case& c : cases)
  {
    for (const char* help : {"--help", "-h"})
    {
      const CommandRun r = emwtest::RunCli(c.command + " " + help);
      EXPECT_EQ(r.exitCode, 0) << c.command;
      EXPECT_EQ(r.err, "") << c.command;
      // rfind with position 0 can match at the very start only, so this is a "starts with" test.
      // The other tests use the same idiom.
      EXPECT_EQ(r.out.rfind("usage: emwatermark " + c.command, 0), 0u) << r.out;
      for (const std::string& option : c.options)
      {
        EXPECT_TRUE(Has(r.out, option)) << c.command << " --help lacks " << option;
      }
    }
    // What the help names, the command takes: none of it is an unknown option.
    for (const std::string& option : c.options)
    {
      // The x serves as the value of an option that takes one and as a stray argument after a
      // plain flag. The run may well fail for other reasons, so the exit code is left unchecked
      // and just the "unknown option" message is ruled out.
      const CommandRun r = emwtest::RunCli(c.command + " " + option + " x");
      EXPECT_FALSE(Has(r.err, "unknown option")) << c.command << " " << option << ": " << r.err;
    }
    const CommandRun unknown = emwtest::RunCli(c.command + " --frobnicate a.stl");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(Has(unknown.err, "unknown option --frobnicate")) << unknown.err;
  }
  // --help wins over the other arguments, in the batch form too.
  const CommandRun batchHelp = emwtest::RunCli("embed grid.stl --ids ids.txt --help");
  // Without --help this command line would be a usage error, exit 2, since --ids is given without
  // --out-dir. Exit 0 therefore shows that help is handled before that check.
  EXPECT_EQ(batchHelp.exitCode, 0);
  EXPECT_TRUE(Has(batchHelp.out, "--shard K/N")) << batchHelp.out;
}

// A usage error, or a file that cannot be used, is one line that says why (and the file), exit 2.
TEST_F(GuardedCommand, EveryUsageErrorSaysWhy)
{
  emwtest::ScratchDir scratch;
  const std::string dir = Fresh(scratch);
  ASSERT_TRUE(emwtest::WriteFile(scratch / "ids.txt", kSampleId + "\n"));
  // A complete trace command. The cases that append to it add one bad option, so the message they
  // get can be blamed on that option alone.
  const std::string trace = "trace marked.stl --original grid.stl --ids ids.txt";
  struct Case
  {
    std::string args;
    std::string why;
  };
  // Each why is a fragment of the expected message, not the whole of it. The missing-file cases
  // pair the path with the system's reason, which ties the message to the right argument.
  const Case cases[] = {
      {"frobnicate", "unknown command \"frobnicate\" (the commands: embed, extract, verify, trace"},
      {"extract", "extract needs a MODEL"},
      {"embed grid.stl", "embed takes INPUT WATERMARK OUTPUT, not 1 argument (or MODEL --ids"},
      {"embed grid.stl ids.txt --out-dir copies", "copies need --ids FILE"},
      {"embed grid.stl --ids ids.txt", "copies need --out-dir DIR"},
      {"embed --ids ids.txt --out-dir copies", "copies need the MODEL"},
      {"verify marked.stl", "verify takes a MODEL and a WATERMARK, not 1 argument"},
      {trace + " --threshold abc",
       "--threshold takes a probability in (0, 1], such as 1e-9, not \"abc\""},
      {trace + " --threshold 2", "not \"2\""},
      {trace + " --threshold", "--threshold needs a value"},
      {trace + " --frobnicate", "unknown option --frobnicate"},
      {"trace marked.stl --ids ids.txt", "trace needs --original MODEL"},
      {"trace marked.stl --original grid.stl", "trace needs --ids FILE"},
      {"trace --original grid.stl --ids ids.txt", "trace needs the SUSPECT model"},
      {"trace missing.stl --original grid.stl --ids ids.txt",
       "missing.stl (no such file or directory): the suspect could not be read"},
      {"trace marked.stl --original grid.stl --ids none.txt",
       "none.txt (no such file or directory): the ID file cannot be read"},
      {"extract marked.stl --png marks.jpg",
       "--png writes a PNG picture: name it FILE.png, not marks.jpg"},
      {"extract marked.stl --png missing/marks.png",
       "the picture cannot be written to missing/marks.png (no such file or directory)"},
  };
  for (const Case& c : cases)
  {
    const CommandRun r = emwtest::RunCli(c.args, dir);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.rfind("emwatermark: ", 0), 0u) << c.args << ": " << r.err;
    // The reason must stand on the first line. If there is no line break, find gives npos and
    // substr takes the whole text.
    EXPECT_TRUE(Has(r.err.substr(0, r.err.find('\n')), c.why)) << c.args << ": " << r.err;
  }
  // The first line break is also the last character, so the message is exactly one line. For
  // "ab\n" the find gives 2, and 2 + 1 equals the size 3; a second line would make the size
  // larger.
  EXPECT_EQ(emwtest::RunCli("frobnicate", dir).err.find('\n') + 1,
            emwtest::RunCli("frobnicate", dir).err.size());
  // The wrong picture ending is refused before a file of that name is made.
  EXPECT_FALSE(emwtest::FileExists(scratch / "marks.jpg"));
}

// A readable model with too few points is told its count; an OBJ's parts a copy lacks are named.
TEST_F(GuardedCommand, EmbedTellsWhatTheModelLacksAndWhatTheCopyDrops)
{
  emwtest::ScratchDir scratch;
  const std::string dir = Fresh(scratch);
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(30, 30, 0.01), scratch / "small.stl"));
  const CommandRun small = emwtest::RunCli("embed small.stl " + kSampleId + " out.stl", dir);
  // Exit 1, not 2: the arguments were in order and the model was read, but the embedding was
  // refused, with the code shown in the message.
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_TRUE(Has(small.err, "small.stl: the model has 900 points after cleaning, fewer than the "
                             "5000 a watermark needs (code -3)"))
      << small.err;

  vtkSmartPointer<vtkPolyData> grid = emwtest::MakeGrid(80, 80, 0.01);
  ASSERT_TRUE(emwtest::WriteObj(grid, scratch / "plain.obj"));
  // The textured model is the plain one with a material library, a group and a material put before
  // it and a texture coordinate after it. The geometry is the same, so a difference in warnings
  // comes from these extras.
  std::string textured = "mtllib grid.mtl\ng part\nusemtl stone\n";
  textured += emwtest::ReadFile(scratch / "plain.obj");
  textured += "vt 0 0\n";
  ASSERT_TRUE(emwtest::WriteFile(scratch / "textured.obj", textured));
  const CommandRun plain = emwtest::RunCli("embed plain.obj " + kSampleId + " a.obj", dir);
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // The control case: a model with nothing to lose must not be warned about.
  EXPECT_FALSE(Has(plain.err, "warning")) << plain.err;
  const CommandRun dropped = emwtest::RunCli("embed textured.obj " + kSampleId + " b.obj", dir);
  // Dropping the extras is a warning, not a failure, so the copy is still written and the exit
  // code stays 0.
  EXPECT_EQ(dropped.exitCode, 0) << dropped.err;
  EXPECT_TRUE(Has(dropped.err, "emwatermark: warning: b.obj keeps the points and faces of "
                               "textured.obj, not its texture coordinates, materials and groups\n"))
      << dropped.err;
}

TEST_F(GuardedCommand, EmbedRefusesUselessCopiesUnlessForced)
{
  // A model carrying the all-zero ID bears marks that cannot be read: damaged. The library
  // refuses to write one (-8), so it is marked here step by step.
  emwtest::ScratchDir setup;
  const std::string base = Fresh(setup);
  const std::string zeroMarked = base + "/zero.stl";
  {
    // The library writes its logs into the current directory; this keeps them in the scratch
    // folder while the model is marked in this process.
    emwtest::ScopedWorkingDir cwd(base);
    emw::CleanModel model = emw::ReadCleanModel(base + "/grid.stl", emw::ModelFormat::Stl);
    // Holds back the summary the library prints to standard output, which would otherwise mix with
    // the test's own report. GetCapturedStdout ends the capture, and its text is dropped.
    testing::internal::CaptureStdout();
    // The encoded bits go straight to the marking step, passing by the read-back check that makes
    // the command's embedding fail with -8.
    ASSERT_EQ(emw::WatermarkMesh(model.mesh, emw::EncodeHamming(kZeroId, 32)).code, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(emw::WriteModel(model.mesh, emw::ModelFormat::Stl, zeroMarked));
  }

  struct Case
  {
    // The label for failure messages, the command line, a fragment of the refusal, and the path
    // whose existence tells whether something was written. For a batch that path is the output
    // folder.
    std::string what, args, says, writes;
    // Forced, the all-zero ID reaches the library, which refuses it (-8): the command exits 1
    // and writes no copy for it (a batch keeps the copies before it).
    int forcedExit = 0;
    // Cases that stop after four values get the defaults, exit 0 and a written copy. The all-zero
    // ID in a list has exit 1 with true, because the ID before it in the list already has its copy
    // in out.
    bool forcedWrites = true;
  };
  const Case cases[] = {
      {"a PLY model written as .stl", "embed grid.ply " + kSampleId + " out.stl",
       "out.stl would hold PLY data under a name that says STL", "out.stl"},
      {"an output without a model ending", "embed grid.stl " + kSampleId + " out.dat",
       "name it out.stl", "out.dat"},
      {"the all-zero ID", "embed grid.stl " + kZeroId + " out.stl",
       "the all-zero watermark cannot be read back as found", "out.stl", 1, false},
      {"a marked model", "embed marked.stl " + kOtherSampleId + " out.stl",
       "marked.stl already carries the watermark " + kSampleId, "out.stl"},
      {"a model with damaged marks", "embed '" + zeroMarked + "' " + kOtherSampleId + " out.stl",
       "already bears the marks of a watermark that cannot be read (damaged marks)", "out.stl"},
      {"the all-zero ID in a list", "embed grid.stl --ids ids.txt --out-dir out",
       "ids.txt:3 lists the all-zero watermark", "out", 1, true},
      {"a marked model in a batch", "embed marked.stl --ids other.txt --out-dir out",
       "marked.stl already carries the watermark " + kSampleId, "out"},
      {"a batch named for another format",
       "embed grid.stl --ids other.txt --out-dir out --name '{name}-{id}.ply'",
       "out/grid-" + kOtherSampleId + ".ply would hold STL data under a name that says PLY", "out"},
  };
  for (const Case& c : cases)
  {
    // A new folder for each case, since several write out.stl or out and a file left by one would
    // upset the next one's check that nothing exists.
    emwtest::ScratchDir fresh;
    const std::string dir = Fresh(fresh);
    ASSERT_TRUE(emwtest::WriteFile(fresh / "ids.txt",
                                   "# buyers\n" + kOtherSampleId + "\n" + kZeroId + "\n"));
    ASSERT_TRUE(emwtest::WriteFile(fresh / "other.txt", kOtherSampleId + "\n"));

    const CommandRun refused = emwtest::RunCli(c.args, dir);
    EXPECT_EQ(refused.exitCode, 2) << c.what << ": " << refused.err;
    EXPECT_TRUE(Has(refused.err, c.says)) << c.what << ": " << refused.err;
    // One sentence, which says what to do, as the last line.
    EXPECT_TRUE(Has(refused.err, "or pass --force to embed anyway\n")) << c.what;
    EXPECT_EQ(refused.out, "") << c.what;
    EXPECT_FALSE(emwtest::FileExists(fresh / c.writes)) << c.what;
    // The library leaves this log in the working directory when it runs, so its absence shows that
    // the refusal came before any embedding. This has to be checked before the forced run, which
    // uses the same folder.
    EXPECT_FALSE(emwtest::FileExists(fresh / "EMwatermark.txt")) << c.what << ": the library ran";

    // The first space follows the subcommand, so --force is put right after it: "embed grid.ply
    // ..." has the space at 5 and becomes "embed --force grid.ply ...". The rest of the line is
    // unchanged.
    const size_t options = c.args.find(' ');
    const CommandRun forced =
        emwtest::RunCli(c.args.substr(0, options) + " --force" + c.args.substr(options), dir);
    EXPECT_EQ(forced.exitCode, c.forcedExit) << c.what << ": " << forced.err;
    EXPECT_EQ(emwtest::FileExists(fresh / c.writes), c.forcedWrites) << c.what;
    if (c.forcedExit != 0)
    {
      EXPECT_TRUE(Has(forced.err, "(code -8)")) << c.what << ": " << forced.err;
    }
  }
}

// The triangles of a binary STL file, 9 floats each; false when the file is not one.
bool ReadBinaryStl(const std::string& bytes, std::vector<float>& corners)
{
  // A binary STL file opens with an 80-byte header and a 4-byte triangle count, so 84 bytes is the
  // least it can have.
  if (bytes.size() < 84)
  {
    return false;
  }
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  // A triangle takes 50 bytes: 12 for the normal, 36 for the corners and 2 for the attribute. Two
  // triangles make 84 + 100 = 184 bytes. Asking for the exact size rejects other files and keeps
  // the copies below inside the buffer.
  if (bytes.size() != 84 + 50 * static_cast<size_t>(count))
  {
    return false;
  }
  corners.resize(9 * static_cast<size_t>(count));
  for (uint32_t t = 0; t < count; ++t)
  {
    // Skips the 12 bytes of the normal and copies three corners of three floats. Triangle 1 is
    // read from byte 84 + 50 + 12 = 146 and fills corners 9 to 17.
    std::memcpy(&corners[9 * t], bytes.data() + 84 + 50 * t + 12, 36);
  }
  return true;
}

// The vertex coordinates of an ASCII STL file, in order.
std::vector<float> ReadAsciiStlCorners(const std::string& text)
{
  std::vector<float> corners;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
  {
    // Reading word by word makes line breaks and indentation irrelevant; the facet keywords and
    // the numbers of the normals simply fail this comparison.
    if (word == "vertex")
    {
      for (int k = 0; k < 3; ++k)
      {
        // When a number is missing or malformed a 0 is stored and the stream stays failed, which
        // ends the outer loop. The vertex still adds three entries.
        float value = 0;
        in >> value;
        corners.push_back(value);
      }
    }
  }
  return corners;
}

TEST_F(GuardedCommand, StlBinaryWritesTheSameTrianglesInBinary)
{
  emwtest::ScratchDir fresh;
  const std::string dir = Fresh(fresh);
  ASSERT_EQ(emwtest::RunCli("embed grid.stl " + kSampleId + " ascii.stl", dir).exitCode, 0);
  const CommandRun binary =
      emwtest::RunCli("embed --stl-binary grid.stl " + kSampleId + " binary.stl", dir);
  ASSERT_EQ(binary.exitCode, 0) << binary.err;

  const std::string ascii = emwtest::ReadFile(fresh / "ascii.stl");
  // ASCII STL begins with the word "solid". The check matters because the comparison below needs a
  // text file on one side and a binary one on the other.
  ASSERT_EQ(ascii.rfind("solid", 0), 0u) << "the default stays ASCII";
  std::vector<float> binaryCorners;
  ASSERT_TRUE(ReadBinaryStl(emwtest::ReadFile(fresh / "binary.stl"), binaryCorners));
  const std::vector<float> asciiCorners = ReadAsciiStlCorners(ascii);
  ASSERT_EQ(binaryCorners.size(), asciiCorners.size());
  // Two empty lists would have equal sizes and pass the loop without a single comparison.
  ASSERT_FALSE(binaryCorners.empty());
  // Same triangles, same corner order; the ASCII file holds six significant digits.
  for (size_t i = 0; i < binaryCorners.size(); ++i)
  {
    // The allowance is absolute near zero and grows with the value: 1e-5 at 0, 3e-5 at 2. Rounding
    // to six significant digits moves a value by at most 5e-6 of its size, so it stays within
    // this.
    ASSERT_NEAR(binaryCorners[i], asciiCorners[i], 1e-5 * (1 + std::fabs(asciiCorners[i])))
        << "coordinate " << i;
  }
  // The marks must also survive the other encoding, and the command must be able to read its own
  // binary output.
  const CommandRun verify = emwtest::RunCli("verify binary.stl " + kSampleId, dir);
  EXPECT_EQ(verify.exitCode, 0) << verify.out;

  // A batch writes binary copies too; a model of another format refuses the option.
  ASSERT_TRUE(emwtest::WriteFile(fresh / "ids.txt", kOtherSampleId + "\n"));
  ASSERT_EQ(
      emwtest::RunCli("embed --stl-binary grid.stl --ids ids.txt --out-dir out", dir).exitCode, 0);
  EXPECT_TRUE(ReadBinaryStl(emwtest::ReadFile(fresh / ("out/grid-" + kOtherSampleId + ".stl")),
                            binaryCorners));
  const CommandRun ply =
      emwtest::RunCli("embed --stl-binary grid.ply " + kSampleId + " x.ply", dir);
  EXPECT_EQ(ply.exitCode, 2);
  EXPECT_TRUE(Has(ply.err, "--stl-binary applies to STL models only")) << ply.err;
  // The option is refused, not ignored, so no PLY copy appears.
  EXPECT_FALSE(emwtest::FileExists(fresh / "x.ply"));
}

TEST_F(GuardedCommand, QuietAndVerboseChooseWhatReachesTheTerminal)
{
  emwtest::ScratchDir fresh;
  const std::string dir = Fresh(fresh);
  const std::string libraryLine = "水印嵌入完成"; // the library's summary of an embedding
  const std::string writeFailed = "输出文件写入失败：missing/out.stl";

  const CommandRun normal = emwtest::RunCli("embed grid.stl " + kSampleId + " a.stl", dir);
  ASSERT_EQ(normal.exitCode, 0);
  EXPECT_TRUE(Has(normal.out, libraryLine));
  const CommandRun quiet = emwtest::RunCli("embed --quiet grid.stl " + kSampleId + " b.stl", dir);
  EXPECT_EQ(quiet.exitCode, 0);
  // Compared whole rather than searched, so that any extra line from the library would fail the
  // test.
  EXPECT_EQ(quiet.out, "watermarked grid.stl -> b.stl\n");
  EXPECT_EQ(quiet.err, "");
  // Quiet changes the terminal output and not the model: both copies are the same byte for byte.
  EXPECT_EQ(emwtest::ReadFile(fresh / "a.stl"), emwtest::ReadFile(fresh / "b.stl"));
  // A quiet batch shows neither the library's lines nor its progress, only its outcome.
  ASSERT_TRUE(emwtest::WriteFile(fresh / "ids.txt", kSampleId + "\n" + kOtherSampleId + "\n"));
  const CommandRun batch = emwtest::RunCli("embed --quiet grid.stl --ids ids.txt --out-dir q", dir);
  EXPECT_EQ(batch.exitCode, 0);
  EXPECT_EQ(batch.out, "wrote 2 copies of grid.stl into q\n");
  EXPECT_EQ(batch.err, "");

  // A failed write: the library's lines (even when quiet), then one English line naming the
  // path and the system's reason. VTK's writer error only with --verbose, never in colour.
  for (const std::string option : {"", "--quiet ", "--verbose ", "--quiet --verbose "})
  {
    // Each non-empty option ends in a space, so the pieces join correctly with the empty one too.
    // The error stream is merged into the output so that the order of the lines can be checked.
    const CommandRun failed =
        emwtest::RunCli("embed " + option + "grid.stl " + kSampleId + " missing/out.stl", dir,
                        emwtest::ErrorOutput::IntoOutput);
    EXPECT_EQ(failed.exitCode, 1) << option;
    EXPECT_TRUE(Has(failed.out, libraryLine)) << option;
    EXPECT_TRUE(Has(failed.out, writeFailed)) << option;
    const std::string last = "emwatermark: missing/out.stl (no such file or directory): the "
                             "output file could not be written (code -6)\n";
    // Guards the subtraction on the next line, which is unsigned and would wrap round if the
    // output were shorter than the expected ending.
    ASSERT_GE(failed.out.size(), last.size());
    EXPECT_EQ(failed.out.substr(failed.out.size() - last.size()), last) << option << failed.out;
    // Compares two truth values: the writer's name must be present in the two runs with --verbose
    // and absent in the two without, so --quiet does not hide it.
    EXPECT_EQ(Has(failed.out, "vtkSTLWriter"), Has(option, "--verbose")) << option << failed.out;
    // The escape character starts a terminal colour sequence.
    EXPECT_FALSE(Has(failed.out, "\x1b")) << option << failed.out;
  }

  // An unreadable model: VTK's reader error and the executive's dump stay hidden.
  const CommandRun missing = emwtest::RunCli("embed missing.stl " + kSampleId + " out.stl", dir,
                                             emwtest::ErrorOutput::IntoOutput);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(Has(missing.out, "vtkSTLReader")) << missing.out;
  EXPECT_FALSE(Has(missing.out, "\x1b")) << missing.out;
  EXPECT_TRUE(Has(missing.out, "emwatermark: missing.stl (no such file or directory): the model "
                               "could not be read"))
      << missing.out;
}

TEST_F(GuardedCommand, AFolderThatRefusesWritingIsNamedWithTheSystemsReason)
{
  emwtest::ScratchDir fresh;
  const std::string dir = Fresh(fresh);
  ASSERT_EQ(mkdir((fresh / "locked").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((fresh / "work").c_str(), 0777), 0);
  // mkdir's mode is cut down by the process's umask, while chmod sets it exactly. Another user
  // must be able to pass through the scratch folder to reach the model, and to write in work,
  // where the command leaves its logs.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((fresh / "work").c_str(), 0777), 0);
  std::string command =
      "'" + emwtest::CliPath() + "' embed ../grid.stl " + kSampleId + " ../locked/out.stl";
  if (geteuid() == 0)
  {
    // root writes anywhere: the command runs as nobody, for whom locked/ is root's folder.
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  else
  {
    // For an ordinary user the folder is their own, so its write permission is taken away; reading
    // and entering it stay allowed, which leaves writing as the thing refused.
    ASSERT_EQ(chmod((fresh / "locked").c_str(), 0555), 0);
  }
  // RunCommand takes the full shell line, which is needed here because setpriv may have to stand
  // before the program.
  const CommandRun r = emwtest::RunCommand(command, fresh / "work");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "emwatermark: ../locked/out.stl (permission denied): the output file "
                         "could not be written (code -6)\n"))
      << r.err;
  EXPECT_FALSE(emwtest::FileExists(fresh / "locked/out.stl"));
}

TEST_F(GuardedCommand, LogDirHoldsTheThreeLogs)
{
  const char* const logs[] = {"EMwatermark.txt", "emNormal.txt", "empts.txt"};
  emwtest::ScratchDir plain, logged;
  // The reference run: its copy and its logs in the working directory are what the runs with
  // --log-dir are compared with.
  ASSERT_EQ(emwtest::RunCli("embed grid.stl " + kSampleId + " out.stl", Fresh(plain)).exitCode, 0);
  Fresh(logged);
  ASSERT_TRUE(emwtest::WriteFile(logged / "ids.txt", kSampleId + "\n"));

  // Relative paths keep their meaning; the logs go into the folder (made when missing), and
  // the copy and the logs are what a run in the current directory writes.
  const CommandRun single =
      emwtest::RunCli("embed --log-dir logs/one grid.stl " + kSampleId + " out.stl", logged.Path());
  // logs/one is two levels deep and neither exists yet, so this also shows that parent folders are
  // made.
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(Has(single.out, "watermarked grid.stl -> out.stl\n"));
  // The option is given here in its "=" form and after the model, where the run before had a
  // separate value at the front. With a single ID in the list, the batch must produce the same
  // copy and the same logs as the single embedding.
  const CommandRun batch = emwtest::RunCli(
      "embed grid.stl --ids ids.txt --out-dir copies --log-dir=logs/batch", logged.Path());
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(Has(batch.out, "[1/1] copies/grid-" + kSampleId + ".stl\n")) << batch.out;

  EXPECT_EQ(emwtest::ReadFile(logged / "out.stl"), emwtest::ReadFile(plain / "out.stl"));
  EXPECT_EQ(emwtest::ReadFile(logged / ("copies/grid-" + kSampleId + ".stl")),
            emwtest::ReadFile(plain / "out.stl"));
  for (const char* log : logs)
  {
    // The logs are redirected, not duplicated: none may remain in the working directory.
    EXPECT_FALSE(emwtest::FileExists(logged / log)) << log;
    for (const std::string folder : {"logs/one/", "logs/batch/"})
    {
      EXPECT_EQ(emwtest::ReadFile(logged / (folder + log)), emwtest::ReadFile(plain / log))
          << folder << log;
    }
  }
  // A log folder that cannot be made is a usage error before anything is written.
  ASSERT_TRUE(emwtest::WriteFile(logged / "afile", "x"));
  // afile is a regular file, so no folder can be made beneath it, whatever the user's permissions.
  const CommandRun bad = emwtest::RunCli(
      "embed --log-dir afile/logs grid.stl " + kSampleId + " new.stl", logged.Path());
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(Has(bad.err, "the log folder afile/logs cannot be made")) << bad.err;
  EXPECT_FALSE(emwtest::FileExists(logged / "new.stl"));
}

TEST_F(GuardedCommand, ExtractReadsSeveralModelsAndExitsWithTheWorst)
{
  // The paths are quoted for the shell and lead into the suite's shared folder, since these runs
  // are given no working directory.
  const std::string marked = "'" + Path("marked.stl") + "'", plain = "'" + Path("grid.ply") + "'",
                    missing = "'" + Path("missing.stl") + "'";
  struct Case
  {
    std::string models;
    int exitCode;
  };
  // 0 is found, 1 not found and 2 unreadable, and the highest decides. The mixed pairs come in
  // different orders, so that taking just the first or the last model's result would fail: a plain
  // model before a marked one still gives 1.
  const Case cases[] = {{marked + " " + marked, 0},
                        {marked + " " + plain, 1},
                        {plain + " " + marked, 1},
                        {missing + " " + marked + " " + plain, 2},
                        {marked + " " + missing, 2}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(emwtest::RunCli("extract " + c.models).exitCode, c.exitCode) << c.models;
    EXPECT_EQ(emwtest::RunCli("extract --json " + c.models).exitCode, c.exitCode) << c.models;
  }

  // Every model is reported, in order, even after one that cannot be read.
  const CommandRun text = emwtest::RunCli("extract " + missing + " " + marked + " " + plain);
  const size_t first = text.out.find("model: " + Path("marked.stl") + "\nverdict: found\n");
  const size_t second = text.out.find("\nmodel: " + Path("grid.ply") + "\nverdict: not found");
  // Both positions are checked against npos first. It is the largest value, so a missing second
  // report would otherwise pass the order check below.
  EXPECT_NE(first, std::string::npos) << text.out;
  EXPECT_NE(second, std::string::npos) << text.out;
  EXPECT_LT(first, second);
  EXPECT_TRUE(Has(text.err, Path("missing.stl") + " (no such file or directory)")) << text.err;

  // The unreadable model is placed in the middle, so the line after it shows that the run went on.
  const CommandRun json = emwtest::RunCli("extract --json " + marked + " " + missing + " " + plain);
  std::vector<std::string> lines;
  std::istringstream in(json.out);
  for (std::string line; std::getline(in, line);)
  {
    lines.push_back(line);
  }
  // Fatal, because the checks below index the three lines directly.
  ASSERT_EQ(lines.size(), 3u) << json.out;
  // The rest of the object is left open: the checks fix its first two fields and, in the loop
  // below, its closing brace.
  EXPECT_EQ(lines[0].rfind("{\"model\":\"" + Path("marked.stl") + "\",\"verdict\":\"found\"", 0),
            0u);
  EXPECT_EQ(lines[1].rfind("{\"model\":\"" + Path("missing.stl") + "\",\"verdict\":\"error\"", 0),
            0u);
  EXPECT_EQ(lines[2].rfind("{\"model\":\"" + Path("grid.ply") + "\",\"verdict\":\"not found\"", 0),
            0u);
  for (const std::string& line : lines)
  {
    EXPECT_EQ(line.back(), '}') << line;
  }
}

} // namespace
