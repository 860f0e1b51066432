// One run of the exported function (entry/WatermarkRun): result codes, messages, the run log,
// reading and writing.
#include "EMwatermark.h"

#include "EmbedCalls.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace
{

using emwtest::ChildResult;
using emwtest::CodeOf;
using emwtest::Embed;
using emwtest::EmbedInChild;
using emwtest::FileExists;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::ReadLog;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

// A PLY in which every triangle has its own three points, so that cleaning merges them into
// the grid's nx * ny points (plus one point for the optional extra triangle).
void WriteUnsharedPly(const std::string& path, int nx, int ny, bool extraPoint)
{
  auto grid = emwtest::MakeGrid(nx, ny);
  vtkNew<vtkPoints> points;
  vtkNew<vtkCellArray> polys;
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  vtkCellArray* gridPolys = grid->GetPolys();
  for (gridPolys->InitTraversal(); gridPolys->GetNextCell(npts, ids);)
  {
    vtkIdType corners[3];
    for (int k = 0; k < 3; ++k)
    {
      // Inserting a corner for each use, even where the grid shares it, is what leaves duplicates
      // for the cleaning to merge.
      corners[k] = points->InsertNextPoint(grid->GetPoint(ids[k]));
    }
    polys->InsertNextCell(3, corners);
  }
  if (extraPoint)
  {
    // A triangle on the grid's first edge with one point of its own, below the grid.
    vtkIdType corners[3] = {points->InsertNextPoint(1, 0, 0), points->InsertNextPoint(0, 0, 0),
                            points->InsertNextPoint(0.5, -1, 0)};
    polys->InsertNextCell(3, corners);
  }
  vtkNew<vtkPolyData> mesh;
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  // A failed ASSERT returns from this helper only. The calling test carries on and fails again
  // when it runs the input.
  ASSERT_TRUE(emwtest::WritePly(mesh, path, false));
}

// The inputs are written anew for every test, so a test may rename or change them without
// affecting the others.
class RunFrame : public ::testing::Test
{
protected:
  void SetUp() override
  {
    stl_ = dir_ / "grid.stl";
    ply_ = dir_ / "grid.ply";
    obj_ = dir_ / "grid.obj";
    // 80 x 80 gives 6400 points, above the 5000 that a run needs after cleaning.
    auto grid = emwtest::MakeGrid(80, 80, 0.01);
    ASSERT_TRUE(emwtest::WriteStl(grid, stl_));
    ASSERT_TRUE(emwtest::WritePly(grid, ply_, false));
    ASSERT_TRUE(emwtest::WriteObj(grid, obj_));
  }
  ScratchDir dir_;
  std::string stl_, ply_, obj_;
};

TEST_F(RunFrame, ArgumentAndExtensionFailures)
{
  struct Case
  {
    const char* name;
    std::string input, watermark, output;
    int code;
    const char* out; // expected console output
  };
  // The identifier must be exactly 32 characters, so one fewer and one more are both refused. The
  // extension has to be all lower or all upper case; "Stl" is neither. The path "ab" is too short
  // to have three last characters.
  const Case cases[] = {
      {"31 characters", stl_, kSampleId.substr(1), dir_ / "o.stl", -1, ""},
      {"33 characters", stl_, kSampleId + "1", dir_ / "o.stl", -1, ""},
      {"mixed-case extension", dir_ / "grid.Stl", kSampleId, dir_ / "o.Stl", -2,
       "输入的文件类型错误！\n"},
      {"no extension at all", dir_ / "grid", kSampleId, dir_ / "o", -2, "输入的文件类型错误！\n"},
      {"path shorter than three", "ab", kSampleId, dir_ / "o.stl", -2, "输入的文件类型错误！\n"},
  };
  for (const Case& c : cases)
  {
    const ChildResult r = EmbedInChild(dir_.Path(), c.input, c.watermark, c.output);
    EXPECT_EQ(CodeOf(r), c.code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_FALSE(FileExists(c.output)) << c.name;
    // The log is created before the arguments are checked, so even a refused run leaves one. It
    // stays empty because the counts are written only once a model has been read.
    EXPECT_TRUE(FileExists(dir_ / "EMwatermark.txt")) << c.name;
    EXPECT_EQ(ReadLog(dir_ / "EMwatermark.txt"), "") << c.name;
  }
}

TEST_F(RunFrame, NullArgumentsAreRefusedWithoutWriting)
{
  const std::u16string in = U16(stl_), mark = U16(kSampleId), out = U16(dir_ / "o.stl");
  ScopedWorkingDir cwd(dir_.Path());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(AddWatermarkToModel32(in.c_str(), nullptr, out.c_str()), -1);
  EXPECT_EQ(AddWatermarkToModel32(nullptr, mark.c_str(), out.c_str()), -2);
  EXPECT_EQ(AddWatermarkToModel32(in.c_str(), mark.c_str(), nullptr), -6);
  // With everything null the answer is -1: the identifier is checked first, then the input path,
  // and the output path last.
  EXPECT_EQ(AddWatermarkToModel32(nullptr, nullptr, nullptr), -1);
  const std::string out1 = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The message appears once although two calls had a null input path, because the last call
  // already stopped at the identifier.
  EXPECT_EQ(out1, "输入的文件类型错误！\n");
  EXPECT_EQ(err, "输出文件路径无效！\n");
  EXPECT_FALSE(FileExists(dir_ / "o.stl"));
}

TEST_F(RunFrame, MissingInputGivesMinusThreeWithZeroCounts)
{
  const ChildResult r = EmbedInChild(dir_.Path(), dir_ / "missing.stl", kSampleId, dir_ / "o.stl");
  EXPECT_EQ(CodeOf(r), -3);
  // A file that can't be opened counts as a model without points. The run still logs both counts
  // and then fails the check for too few points.
  EXPECT_EQ(ReadLog(dir_ / "EMwatermark.txt"), "clean前0\nclean后0\n");
  EXPECT_FALSE(FileExists(dir_ / "o.stl"));
}

TEST_F(RunFrame, FiveThousandPointsAfterCleaningIsTheThreshold)
{
  // 50 x 100 = 5000 distinct points; 49 x 102 + 1 = 4999. Every point is stored six times or
  // so before cleaning.
  const std::string enough = dir_ / "enough.ply", short1 = dir_ / "short.ply";
  WriteUnsharedPly(enough, 50, 100, false);
  WriteUnsharedPly(short1, 49, 102, true);

  ChildResult r = EmbedInChild(dir_.Path(), short1, kSampleId, dir_ / "short-out.ply");
  EXPECT_EQ(CodeOf(r), -3);
  // Read before the next run, which starts the log again in the same folder.
  const std::string shortLog = ReadLog(dir_ / "EMwatermark.txt");
  // 48 x 101 squares, each two triangles with three points of their own, store 29088 points; the
  // extra triangle's three make 29091. Cleaning leaves 49 x 102 = 4998 and the one new point.
  EXPECT_EQ(shortLog, "clean前" + std::to_string(48 * 101 * 6 + 3) + "\nclean后4999\n");
  EXPECT_FALSE(FileExists(dir_ / "short-out.ply"));

  r = EmbedInChild(dir_.Path(), enough, kSampleId, dir_ / "enough-out.ply");
  EXPECT_EQ(CodeOf(r), 0) << r.out << r.err;
  // Exactly 5000 is enough. Before cleaning, 49 x 99 x 6 = 29106 points were stored.
  EXPECT_EQ(ReadLog(dir_ / "EMwatermark.txt"),
            "clean前" + std::to_string(49 * 99 * 6) + "\nclean后5000\n");
  EXPECT_TRUE(FileExists(dir_ / "enough-out.ply"));
}

TEST_F(RunFrame, ExtensionIsTheLastThreeCharactersInEitherCase)
{
  const std::string upper = dir_ / "GRID.STL", noDot = dir_ / "gridply";
  ASSERT_EQ(std::rename(stl_.c_str(), upper.c_str()), 0);
  ASSERT_EQ(std::rename(ply_.c_str(), noDot.c_str()), 0);
  for (const std::string& input : {upper, noDot})
  {
    // Repeats the input's last three characters at the end, so "gridply" becomes "gridply-outply":
    // neither name has a dot before its type.
    const std::string output = input + "-out" + input.substr(input.size() - 3);
    const ChildResult r = EmbedInChild(dir_.Path(), input, kSampleId, output);
    EXPECT_EQ(CodeOf(r), 0) << input << r.out << r.err;
    EXPECT_TRUE(FileExists(output)) << input;
  }
  // Written in the input's format.
  EXPECT_EQ(ReadFile(noDot + "-outply").substr(0, 4), "ply\n");
}

TEST_F(RunFrame, PlyIsWrittenBinaryWithoutTextureCoordinates)
{
  // An ASCII PLY with texture coordinates.
  auto grid = emwtest::MakeGrid(80, 80, 0.01);
  // The header names u and v as vertex properties, which the PLY reader takes for texture
  // coordinates. Every vertex line below has to end with two values for them.
  std::string text = "ply\nformat ascii 1.0\nelement vertex " +
                     std::to_string(grid->GetNumberOfPoints()) +
                     "\nproperty float x\nproperty float y\nproperty float z\n"
                     "property float u\nproperty float v\nelement face " +
                     std::to_string(grid->GetNumberOfPolys()) +
                     "\nproperty list uchar int vertex_indices\nend_header\n";
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i)
  {
    double p[3];
    grid->GetPoint(i, p);
    text += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
            " 0.5 0.25\n";
  }
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  for (grid->GetPolys()->InitTraversal(); grid->GetPolys()->GetNextCell(npts, ids);)
  {
    text += "3 " + std::to_string(ids[0]) + " " + std::to_string(ids[1]) + " " +
            std::to_string(ids[2]) + "\n";
  }
  const std::string input = dir_ / "textured.ply", output = dir_ / "textured-out.ply";
  ASSERT_TRUE(emwtest::WriteFile(input, text));
  {
    // Makes sure the reader really finds the coordinates. Otherwise their absence from the output
    // would prove nothing.
    vtkNew<vtkPLYReader> check;
    check->SetFileName(input.c_str());
    check->Update();
    ASSERT_NE(check->GetOutput()->GetPointData()->GetTCoords(), nullptr)
        << "the fixture must carry texture coordinates";
  }
  const ChildResult r = EmbedInChild(dir_.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;
  const std::string written = ReadFile(output);
  // Only the header is searched, as the binary data after it may contain any bytes.
  const std::string header = written.substr(0, written.find("end_header"));
  // Matches either byte order, since the name goes on with little_endian or big_endian.
  EXPECT_NE(header.find("format binary_"), std::string::npos) << header;
  EXPECT_EQ(header.find("property float u"), std::string::npos) << header;
  EXPECT_EQ(header.find("texture"), std::string::npos) << header;
}

TEST_F(RunFrame, VertexColoursSurviveOnEveryOriginalPoint)
{
  auto grid = emwtest::MakeGrid(80, 80, 0.01);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetNumberOfComponents(3);
  colours->SetName("RGB");
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i)
  {
    // The first two components count up like the digits of the point's id in base 256, so all 6400
    // colours differ and one that landed on the wrong point is noticed.
    colours->InsertNextTuple3(i % 256, (i / 256) % 256, (i * 7) % 256);
  }
  grid->GetPointData()->SetScalars(colours);
  const std::string input = dir_ / "coloured.ply", output = dir_ / "coloured-out.ply";
  ASSERT_TRUE(emwtest::WritePly(grid, input, true));
  const ChildResult r = EmbedInChild(dir_.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;

  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(output.c_str());
  reader->Update();
  vtkPolyData* out = reader->GetOutput();
  vtkDataArray* outColours = out->GetPointData()->GetScalars();
  ASSERT_NE(outColours, nullptr);
  ASSERT_EQ(outColours->GetNumberOfTuples(), out->GetNumberOfPoints());
  // Keyed by position because a point's id in the output need not be its id in the input.
  std::map<std::array<double, 3>, std::array<double, 3>> byPosition;
  for (vtkIdType i = 0; i < out->GetNumberOfPoints(); ++i)
  {
    std::array<double, 3> p{}, c{};
    out->GetPoint(i, p.data());
    outColours->GetTuple(i, c.data());
    byPosition[p] = c;
  }
  // Runs over the input's points, so points that the run added are not compared.
  for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i)
  {
    std::array<double, 3> p{}, c{};
    grid->GetPoint(i, p.data());
    // Positions went through single precision in the files.
    for (double& x : p)
    {
      x = static_cast<float>(x);
    }
    colours->GetTuple(i, c.data());
    auto found = byPosition.find(p);
    ASSERT_NE(found, byPosition.end()) << "point " << i;
    EXPECT_EQ(found->second, c) << "point " << i;
  }
}

TEST_F(RunFrame, FaceColoursSurviveWithoutVertexColours)
{
  auto grid = emwtest::MakeGrid(80, 80, 0.01);
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetNumberOfComponents(3);
  colours->SetName("RGB");
  for (vtkIdType i = 0; i < grid->GetNumberOfPolys(); ++i)
  {
    // Red and blue are the same on all faces and green varies, so the check below can recognise a
    // colour of this palette without knowing which input face it came from.
    colours->InsertNextTuple3(200, i % 256, 17);
  }
  grid->GetCellData()->SetScalars(colours);
  const std::string input = dir_ / "faces.ply", output = dir_ / "faces-out.ply";
  // The fixture writer names point scalars only, so this input is written by hand.
  vtkNew<vtkPLYWriter> writer;
  writer->SetInputData(grid);
  writer->SetFileName(input.c_str());
  writer->SetArrayName("RGB");
  ASSERT_EQ(writer->Write(), 1);
  const ChildResult r = EmbedInChild(dir_.Path(), input, kSampleId, output);
  ASSERT_EQ(CodeOf(r), 0) << r.out << r.err;

  vtkNew<vtkPLYReader> reader;
  reader->SetFileName(output.c_str());
  reader->Update();
  vtkPolyData* out = reader->GetOutput();
  vtkDataArray* outColours = out->GetCellData()->GetScalars();
  ASSERT_NE(outColours, nullptr);
  // The faces added by the run need colours as well: one tuple for each polygon of the output.
  ASSERT_EQ(outColours->GetNumberOfTuples(), out->GetNumberOfPolys());
  // Every face keeps a colour of the input's palette: red 200, blue 17.
  for (vtkIdType i = 0; i < outColours->GetNumberOfTuples(); ++i)
  {
    ASSERT_EQ(outColours->GetComponent(i, 0), 200.0) << "face " << i;
    ASSERT_EQ(outColours->GetComponent(i, 2), 17.0) << "face " << i;
  }
}

TEST_F(RunFrame, NonAsciiOutputPathIsUtf8)
{
  const std::string output = dir_ / "输出模型-é.stl";
  const ChildResult r = EmbedInChild(dir_.Path(), stl_, kSampleId, output);
  EXPECT_EQ(CodeOf(r), 0) << r.out << r.err;
  // The path goes in as UTF-16 and the file is looked up by its UTF-8 name, so the two match only
  // if the run converts the name to UTF-8.
  EXPECT_TRUE(FileExists(output));
}

TEST_F(RunFrame, FailedWritesGiveMinusSixAndLeaveNothing)
{
  struct Case
  {
    const char* name;
    std::string input, output, folder;
    // Runs in the child process before the call; null where the child needs no preparation.
    std::function<void()> setup;
  };
#if defined(_WIN32)
  // Windows ignores a folder's read-only attribute when files are made in it, and a process
  // has no file-size limit to stand in for a full disk: a missing folder is the failure here.
  const Case cases[] = {
      {"missing folder", stl_, dir_ / "no/such/folder/o.stl", "", nullptr},
      {"missing folder, PLY", ply_, dir_ / "no/such/folder/o.ply", "", nullptr},
      {"missing folder, OBJ", obj_, dir_ / "no/such/folder/o.obj", "", nullptr},
  };
#else
  const std::string readOnly = dir_ / "read-only";
  // Mode 0555 lets a process list and enter the folder but not create anything in it.
  ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
  // Root writes into a read-only folder anyway: the child then runs as nobody.
  chmod(dir_.Path().c_str(), 0777);
  chmod(stl_.c_str(), 0644);
  auto asNobodyIfRoot = []
  {
    // The group has to be changed first: once the user id is dropped, the process no longer has
    // the right to change its group. Status 99 marks a child that could not switch and so never
    // reached the call.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
    {
      _exit(99);
    }
  };
  auto smallFileLimit = []
  {
    // By default a write past the size limit ends the process with SIGXFSZ. Ignored, the signal
    // lets the write fail with an error, which the run can report as it would a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far less than a model of 6400 points takes, so writing starts and then fails
    // partway.
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const std::string fullDir = dir_ / "full";
  ASSERT_EQ(mkdir(fullDir.c_str(), 0777), 0);
  // The folder is left blank where the output folder doesn't exist, since there is nothing to list
  // afterwards.
  const Case cases[] = {
      {"missing folder", stl_, dir_ / "no/such/folder/o.stl", "", nullptr},
      {"read-only folder", stl_, readOnly + "/o.stl", readOnly, asNobodyIfRoot},
      {"full disk, STL", stl_, fullDir + "/o.stl", fullDir, smallFileLimit},
      {"full disk, PLY", ply_, fullDir + "/o.ply", fullDir, smallFileLimit},
      {"missing folder, OBJ", obj_, dir_ / "no/such/folder/o.obj", "", nullptr},
      {"full disk, OBJ", obj_, fullDir + "/o.obj", fullDir, smallFileLimit},
  };
#endif
  for (const Case& c : cases)
  {
    // The setup has to run in a child: a lowered hard limit or a dropped user id could not be
    // taken back in the test process.
    const ChildResult r = EmbedInChild(dir_.Path(), c.input, kSampleId, c.output, c.setup);
    EXPECT_EQ(CodeOf(r), -6) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("输出文件写入失败：" + c.output + "\n"), std::string::npos)
        << c.name << "\n"
        << r.err;
    EXPECT_FALSE(FileExists(c.output)) << c.name;
    if (!c.folder.empty())
    {
      // Catches leftovers under other names too, which the check for the output file alone would
      // miss.
      EXPECT_TRUE(emwtest::ListDir(c.folder).empty()) << c.name << ": a temporary file was left";
    }
  }
}

TEST_F(RunFrame, OutputNamingTheInputIsRefusedAndTheInputKept)
{
  const std::string before = ReadFile(stl_);
  // Names the same file with different text, so comparing the two strings would not be enough to
  // detect it.
  const std::string sameViaDot = dir_.Path() + "/./grid.stl";
  const ChildResult r = EmbedInChild(dir_.Path(), stl_, kSampleId, sameViaDot);
  EXPECT_EQ(CodeOf(r), -6);
  EXPECT_EQ(r.err, "输出文件与输入文件相同，输入文件不会被覆盖！\n");
  EXPECT_EQ(ReadFile(stl_), before);
  // The refusal comes before the model is read, so no counts were logged.
  EXPECT_EQ(ReadLog(dir_ / "EMwatermark.txt"), "");
}

TEST_F(RunFrame, ConsecutiveCallsInOneProcessEachTruncateTheRunLog)
{
  // The calls run inside the test process here, because the point is what a second call does after
  // a first. The log is a relative name, hence the change of directory.
  ScopedWorkingDir cwd(dir_.Path());
  testing::internal::CaptureStdout();
  EXPECT_EQ(Embed(stl_, kSampleId, dir_ / "a.stl"), 0);
  EXPECT_EQ(Embed(dir_ / "missing.stl", kSampleId, dir_ / "b.stl"), -3);
  testing::internal::GetCapturedStdout();
  // Only the second run's counts remain. The first read a full grid, and its counts would stand in
  // front if the log were appended to.
  EXPECT_EQ(ReadLog(dir_ / "EMwatermark.txt"), "clean前0\nclean后0\n");
  // The first call really did its work, so the log had something in it to be dropped.
  EXPECT_TRUE(FileExists(dir_ / "a.stl"));
}

} // namespace
