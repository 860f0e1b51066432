// `emwatermark extract --png` and `--marks-ply`: the picture shows the marks where they are and
// the groups' votes, and the PLY carries the same colours on the same triangles.
#include "MarksPicture.h"
#include "CommandRunner.h"
#include "EmbedCalls.h"
#include "MarkColouring.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "embedding/TriangleGroups.h"
#include "extraction/WatermarkExtraction.h"
#include "io/ModelReading.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkMath.h>
#include <vtkPLYReader.h>
#include <vtkPNGReader.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

namespace
{

using emcli::Rgb;
using emwtest::CommandRun;
using emwtest::ScratchDir;

// A terrain scan (all its marks face one way) watermarked by the library, and the model unmarked.
class MarkedScan : public ::testing::Test
{
protected:
  // Runs once for the suite, so the tests share one folder, scan.stl and marked.stl. The models
  // must stay unchanged by the tests; outputs such as marks.ply are simply overwritten by the next
  // run that names them.
  static void SetUpTestSuite()
  {
    dir_ = new ScratchDir();
    emwtest::ScopedWorkingDir cwd(dir_->Path());
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeTerrainScan(90, 90), "scan.stl"));
    ASSERT_EQ(emwtest::Embed("scan.stl", emwtest::kSampleId, "marked.stl"), EMWATERMARK_OK);
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  // Reads made in the test process need this full path, since the working directory is changed
  // only during set-up. Arguments to Cli are plain names, because the command runs inside the
  // folder.
  static std::string Path(const std::string& name) { return *dir_ / name; }
  static CommandRun Cli(const std::string& args) { return emwtest::RunCli(args, dir_->Path()); }

  static ScratchDir* dir_;
};
ScratchDir* MarkedScan::dir_ = nullptr;

// The tolerance holds for each channel by itself, not for their sum: with 6, a channel of 200
// matches 206 but not 207. A tolerance of 0 asks for the exact colour.
bool Near(const unsigned char* pixel, const Rgb& colour, int tolerance)
{
  for (int k = 0; k < 3; ++k)
  {
    if (std::abs(static_cast<int>(pixel[k]) - static_cast<int>(colour[static_cast<size_t>(k)])) >
        tolerance)
    {
      return false;
    }
  }
  return true;
}

// Where a point lands in a viewport of the picture, by the perspective of the pose: x to the
// right, y up, in pixels from the picture's bottom left.
std::array<double, 2> Project(const emwpic::CameraPose& pose, const emwpic::PixelRect& rect,
                              const std::array<double, 3>& point)
{
  // Builds the camera's axes. viewUp need not be at right angles to the view, but it must not be
  // parallel to it, or the cross product is zero. The second cross product needs no normalizing,
  // as its two factors are perpendicular unit vectors.
  double forward[3], right[3], up[3], v[3];
  vtkMath::Subtract(pose.focalPoint.data(), pose.position.data(), forward);
  vtkMath::Normalize(forward);
  vtkMath::Cross(forward, pose.viewUp.data(), right);
  vtkMath::Normalize(right);
  vtkMath::Cross(right, forward, up);
  vtkMath::Subtract(point.data(), pose.position.data(), v);
  const double depth = vtkMath::Dot(v, forward);
  // viewAngle is the full vertical angle, so its half gives half the visible height at the point's
  // depth. At depth 10 and 30 degrees that is 10 * tan(15°), about 2.68.
  const double halfHeight = depth * std::tan(vtkMath::RadiansFromDegrees(pose.viewAngle / 2));
  const double aspect = static_cast<double>(rect.width) / rect.height;
  const double x = vtkMath::Dot(v, right) / (halfHeight * aspect);
  const double y = vtkMath::Dot(v, up) / halfHeight;
  // Maps -1..1 onto the viewport. With rect.x = 100 and a width of 200, x = -1 gives 100, 0 gives
  // 200 and 1 gives 300.
  return {rect.x + (x + 1) / 2 * rect.width, rect.y + (y + 1) / 2 * rect.height};
}

TEST_F(MarkedScan, ThePictureShowsEachMarkWhereItProjectsAndEveryGroupsBar)
{
  const CommandRun run = Cli("extract marked.stl --png marks.png");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("verdict: found"), std::string::npos) << run.out;

  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(Path("marks.png").c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  ASSERT_EQ(dims[0], emwpic::kPictureWidth);
  ASSERT_EQ(dims[1], emwpic::kPictureHeight);
  ASSERT_GE(image->GetNumberOfScalarComponents(), 3);
  // VTK images count rows from the bottom, as PixelRect and Project do, so no flip is needed. The
  // pointer leads into the reader's output and is good only while the reader lives.
  auto pixel = [&](int x, int y)
  { return static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0)); };

  // Not blank: the overview is mostly not its background, in many colours.
  const emwpic::PixelRect overview = emwpic::OverviewRect();
  // The background is sampled from the picture, two pixels in from the corner, so the model must
  // leave that corner free. The last check on markColourAround relies on the same corner being
  // empty.
  const unsigned char* corner = pixel(overview.x + 2, overview.y + 2);
  const Rgb background{corner[0], corner[1], corner[2]};
  long covered = 0;
  std::set<int> colours;
  for (int y = overview.y; y < overview.y + overview.height; ++y)
  {
    for (int x = overview.x; x < overview.x + overview.width; ++x)
    {
      const unsigned char* p = pixel(x, y);
      // Tolerance 0 counts a pixel as covered if even one channel is off by one. More than a fifth
      // of the viewport must be covered.
      covered += Near(p, background, 0) ? 0 : 1;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  }
  EXPECT_GT(covered, static_cast<long>(overview.width) * overview.height / 5);
  EXPECT_GT(colours.size(), 200u);

  // The mark's colour at each mark's projection, in the overview and at the centre of its
  // close view, and nowhere near the overview's corner.
  const emcli::MarkedModel model = emcli::ReadMarkedModel(Path("marked.stl"));
  // Fatal, because every position checked below comes from this reading of the same file the
  // command was given.
  ASSERT_EQ(model.reading.verdict, emw::ExtractionVerdict::Found);
  const std::vector<emcli::ShownMark> marks =
      emwpic::FacingMarks(model.mesh, model.colouring.marks);
  // On this terrain all marks face one way, so FacingMarks may drop none. With fewer marks the
  // loop below would quietly check less.
  ASSERT_EQ(marks.size(), static_cast<size_t>(emw::kReferenceCount));
  // Searches the 7 by 7 pixels around the rounded position, which allows for rounding and small
  // drawing offsets. The bounds are tested before pixel is called, since a mark near the picture's
  // edge would otherwise ask for a pixel outside the image.
  auto markColourAround = [&](const std::array<double, 2>& at)
  {
    const int cx = static_cast<int>(std::lround(at[0])), cy = static_cast<int>(std::lround(at[1]));
    for (int y = cy - 3; y <= cy + 3; ++y)
    {
      for (int x = cx - 3; x <= cx + 3; ++x)
      {
        if (x >= 0 && y >= 0 && x < dims[0] && y < dims[1] &&
            Near(pixel(x, y), emcli::kMarkColour, 6))
        {
          return true;
        }
      }
    }
    return false;
  };
  const emwpic::CameraPose overviewPose = emwpic::OverviewCamera(model.mesh, marks);
  for (size_t m = 0; m < marks.size(); ++m)
  {
    const std::array<double, 2> at = Project(overviewPose, overview, marks[m].position);
    EXPECT_TRUE(markColourAround(at)) << "mark " << m << " at " << at[0] << ", " << at[1];
    const emwpic::PixelRect close = emwpic::CloseUpRect(static_cast<int>(m));
    const std::array<double, 2> centre =
        Project(emwpic::CloseUpCamera(marks[m]), close, marks[m].position);
    // This checks the pose alone: a mark on the camera's axis projects to x = 0, the middle of its
    // rectangle. The next check looks at the pixels the command really drew there.
    EXPECT_NEAR(centre[0], close.x + close.width / 2.0, 1e-6);
    EXPECT_TRUE(markColourAround(centre)) << "close view of mark " << m;
  }
  // The counter-check: a picture with the mark's colour everywhere would pass all the checks
  // above, but not this one.
  EXPECT_FALSE(markColourAround({overview.x + 5.0, overview.y + 5.0}));

  // Every group's bar, in the group's colour, in the chart.
  const emwpic::PixelRect chart = emwpic::ChartRect();
  // Groups count from 0 here and from 1 in the messages. The tolerance of 2 is tighter than the
  // marks' 6, and more than 100 matching pixels are required, so a few stray ones do not pass for
  // a bar.
  for (int g = 0; g < emw::kGroupCount; ++g)
  {
    long count = 0;
    for (int y = chart.y; y < chart.y + chart.height; ++y)
    {
      for (int x = chart.x; x < chart.x + chart.width; ++x)
      {
        count += Near(pixel(x, y), emcli::GroupColour(g), 2) ? 1 : 0;
      }
    }
    EXPECT_GT(count, 100) << "group " << g + 1;
  }
}

TEST_F(MarkedScan, TheMarksPlyColoursEachFaceOfTheSameTriangles)
{
  // Each group's colour must differ by more than 8 in some channel from the three fixed colours
  // and from the next group's, the last group being compared with the first. Otherwise a face
  // painted for the wrong role could pass the checks below.
  for (int g = 0; g < emw::kGroupCount; ++g)
  {
    const Rgb c = emcli::GroupColour(g);
    for (const Rgb& other : {emcli::kPlainColour, emcli::kFanColour, emcli::kMarkColour,
                             emcli::GroupColour((g + 1) % emw::kGroupCount)})
    {
      EXPECT_FALSE(Near(c.data(), other, 8)) << "group " << g + 1 << " has a colour of another";
    }
  }

  struct Case
  {
    const char* model;
    bool marked;
  };
  // An unmarked model makes the command exit with 1, yet its PLY is still written and must be
  // plain throughout.
  for (const Case& c : {Case{"marked.stl", true}, Case{"scan.stl", false}})
  {
    SCOPED_TRACE(c.model);
    const CommandRun run = Cli(std::string("extract ") + c.model + " --marks-ply marks.ply");
    ASSERT_EQ(run.exitCode, c.marked ? 0 : 1) << run.out << run.err;

    // The test reads and cleans the model itself. Once the loop below has matched every triangle,
    // a face number means the same triangle in mesh and in the PLY, and the colour checks depend
    // on that.
    vtkSmartPointer<vtkPolyData> mesh =
        emw::ReadCleanModel(Path(c.model), emw::ModelFormat::Stl).mesh;
    const emw::WatermarkReading reading = emw::ExtractWatermark(mesh);
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(Path("marks.ply").c_str());
    reader->Update();
    vtkPolyData* ply = reader->GetOutput();

    // The same triangles: corners in order, points as stored in floats.
    const vtkIdType polygons = mesh->GetNumberOfPolys();
    ASSERT_EQ(ply->GetNumberOfPolys(), polygons);
    ASSERT_EQ(ply->GetNumberOfPoints(), mesh->GetNumberOfPoints());
    bool same = true;
    // The loop stops at the first mismatch, so one broken triangle gives one failure instead of
    // one for each triangle after it.
    for (vtkIdType i = 0; i < polygons && same; ++i)
    {
      const vtkIdType *a = nullptr, *b = nullptr;
      vtkIdType na = 0, nb = 0;
      mesh->GetPolys()->GetCellAtId(i, na, a);
      ply->GetPolys()->GetCellAtId(i, nb, b);
      same = na == nb;
      for (vtkIdType k = 0; k < na && same; ++k)
      {
        same = a[k] == b[k];
        double p[3], q[3];
        mesh->GetPoint(a[k], p);
        ply->GetPoint(b[k], q);
        for (int d = 0; d < 3; ++d)
        {
          same = same && static_cast<float>(p[d]) == static_cast<float>(q[d]);
        }
      }
      EXPECT_TRUE(same) << "triangle " << i;
    }

    // One colour per face.
    auto* rgb = vtkUnsignedCharArray::SafeDownCast(ply->GetCellData()->GetArray("RGB"));
    // SafeDownCast gives null when the array is absent or of another type. This and the two size
    // checks must be fatal, because colourOf reads the values without any check of its own.
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->GetNumberOfComponents(), 3);
    ASSERT_EQ(rgb->GetNumberOfTuples(), polygons);
    auto colourOf = [&](vtkIdType face) {
      return Rgb{rgb->GetValue(3 * face), rgb->GetValue(3 * face + 1), rgb->GetValue(3 * face + 2)};
    };

    // Each group's faces in its colour (those outside the other marks' groups), every face
    // outside the groups and the fans plain. The fan of k points: k + 1 triangles around the
    // mark, each with a corner that no other triangle uses.
    std::map<vtkIdType, Rgb> expected;
    // Counts how many groups, over all marks, hold a face. expected keeps only the last colour
    // assigned, so a count above 1 tells the final loop not to trust it.
    std::map<vtkIdType, int> memberships;
    std::set<vtkIdType> fanFaces;
    for (vtkIdType face = 0; face < polygons; ++face)
    {
      // The fan faces are taken from the PLY's colours, not worked out from the mesh. The loop
      // over the marks then proves that they lie where fans should be.
      if (colourOf(face) == emcli::kFanColour)
      {
        fanFaces.insert(face);
      }
    }
    if (c.marked)
    {
      ASSERT_EQ(reading.marks.size(), static_cast<size_t>(emw::kReferenceCount));
      // Builds the lookup from points to triangles that the GetPointCells calls below use.
      mesh->BuildLinks();
      size_t fanFacesAroundMarks = 0;
      for (const emw::MarkReading& mark : reading.marks)
      {
        const emw::TriangleGroups groups =
            emw::GroupTrianglesByDistance(mesh, mark.pointId, emw::kGroupSize, emw::kGroupCount);
        ASSERT_EQ(groups.size(), static_cast<size_t>(emw::kGroupCount));
        for (size_t g = 0; g < groups.size(); ++g)
        {
          for (vtkIdType face : groups[g])
          {
            expected[face] = emcli::GroupColour(static_cast<int>(g));
            ++memberships[face];
          }
        }
        ASSERT_GT(mark.fanPoints, 0);
        vtkNew<vtkIdList> around;
        mesh->GetPointCells(mark.pointId, around);
        int shown = 0;
        for (vtkIdType i = 0; i < around->GetNumberOfIds(); ++i)
        {
          const vtkIdType face = around->GetId(i);
          if (fanFaces.count(face) == 0)
          {
            continue;
          }
          ++shown;
          vtkIdType n = 0;
          const vtkIdType* corners = nullptr;
          mesh->GetCellPoints(face, n, corners);
          // A fan point is shared by the two fan triangles on either side of it and by nothing
          // else, so it has exactly two users. The mark itself is left out of the test because it
          // is a corner of every triangle looked at here.
          bool onFanPoint = false;
          for (vtkIdType k = 0; k < n; ++k)
          {
            vtkNew<vtkIdList> users;
            mesh->GetPointCells(corners[k], users);
            onFanPoint = onFanPoint || (corners[k] != mark.pointId && users->GetNumberOfIds() == 2);
          }
          EXPECT_TRUE(onFanPoint) << "fan face " << face;
        }
        // Three fan points, for example, split the fan into four triangles, so four fan-coloured
        // faces must touch the mark.
        EXPECT_EQ(shown, mark.fanPoints + 1) << "mark " << mark.pointId;
        fanFacesAroundMarks += static_cast<size_t>(shown);
      }
      // Equal totals mean that no fan-coloured face lies away from the marks and that none was
      // counted for two of them.
      EXPECT_EQ(fanFacesAroundMarks, fanFaces.size()) << "fan faces away from the marks";
    }
    else
    {
      EXPECT_TRUE(fanFaces.empty());
    }
    int wrong = 0;
    for (vtkIdType face = 0; face < polygons; ++face)
    {
      const auto found = expected.find(face);
      // Fan faces are skipped because they were checked above, even where they also belong to a
      // group.
      if (fanFaces.count(face) != 0 || (found != expected.end() && memberships[face] > 1))
      {
        continue; // in the groups of two marks: the later one's, checked by neither
      }
      const Rgb want = found != expected.end() ? found->second : emcli::kPlainColour;
      // wrong rises only on a mismatch, and only the first five are reported: eight bad faces give
      // five messages and a count of 8.
      if (colourOf(face) != want && ++wrong <= 5)
      {
        ADD_FAILURE() << "face " << face << " has the wrong colour";
      }
    }
    EXPECT_EQ(wrong, 0);
    if (c.marked)
    {
      // Keeps the colour check from passing on next to nothing. Faces shared between marks count
      // once in expected, so the size may fall below the full product, but not below half of it.
      EXPECT_GE(expected.size(),
                static_cast<size_t>(emw::kReferenceCount * emw::kGroupCount * emw::kGroupSize / 2));
    }
  }
}

TEST_F(MarkedScan, PictureOptionsOutsideExtractOrWithoutAFileAreRefused)
{
  struct Case
  {
    const char* args;
    int exit;
    const char* says;
  };
  // The first two cases lack the file name, the third gives the option to another subcommand, and
  // the last names a folder that does not exist.
  for (const Case& c : {Case{"extract marked.stl --marks-ply", 2, "usage: emwatermark extract"},
                        Case{"extract marked.stl --png", 2, "usage: emwatermark extract"},
                        Case{"verify marked.stl 10110011100011110000111110000011 --png x.png", 2,
                             "usage: emwatermark verify"},
                        Case{"extract marked.stl --marks-ply missing/x.ply", 2,
                             "the marks could not be written to missing/x.ply"}})
  {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.exit) << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
  }
}

// A marks PLY that cannot be written whole (a full disk, here a file-size limit with its signal
// ignored, which makes the writes come up short as a full disk does) leaves nothing and fails
// the command; a device at the path is never written to.
TEST_F(MarkedScan, AMarksPlyThatCannotBeWrittenWholeLeavesNothingAndExitsTwo)
{
  // On Linux every write to /dev/full fails for lack of space. Reaching it through a link lets the
  // test see afterwards whether the command replaced the link.
  ASSERT_EQ(symlink("/dev/full", Path("full.ply").c_str()), 0);
  struct Case
  {
    std::string what, commandLine, file, says;
  };
  // An ignored signal and a file-size limit both survive exec, so the command inherits them from
  // the shell. Without the trap, the signal would kill it before it could report the short write.
  const Case cases[] = {
      {"a short write",
       "trap '' XFSZ; ulimit -f 8; exec '" + emwtest::CliPath() +
           "' extract marked.stl --marks-ply short.ply",
       "short.ply", "the marks could not be written to short.ply"},
      {"a device", "'" + emwtest::CliPath() + "' extract marked.stl --marks-ply full.ply",
       "full.ply", "the marks could not be written to full.ply (it is not a regular file)"},
  };
  for (const Case& c : cases)
  {
    const CommandRun run = emwtest::RunCommand(c.commandLine, dir_->Path());
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    // No temporary file may stay behind in the folder after either failure.
    for (const std::string& name : emwtest::ListDir(dir_->Path()))
    {
      EXPECT_EQ(name.find(".emwtmp-"), std::string::npos) << c.what << ": " << name;
    }
  }
  EXPECT_FALSE(emwtest::FileExists(Path("short.ply")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("full.ply")));
  // The same command without the limit must succeed and write more than 8192 bytes. That shows the
  // short write was caused by the limit and not by the model or the option.
  const CommandRun whole = Cli("extract marked.stl --marks-ply whole.ply");
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_GT(emwtest::ReadFile(Path("whole.ply")).size(), 8u * 1024u) << "larger than the limit";
}

} // namespace
