// Copies from one read (entry/WatermarkCopies), each the file a single call writes.
#include "entry/WatermarkCopies.h"

#include "EMwatermark.h"
#include "EmbedCalls.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using emw::CopyProgress;
using emw::IdLineProblem;
using emwtest::Embed;
using emwtest::FileExists;
using emwtest::ReadFile;
using emwtest::ReadLog;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;

// Not the all-zero ID, which is refused (-8) because it cannot be read back.
const std::vector<std::string> kIds = {emwtest::kSampleId, "11111111111111111111111111111111",
                                       "01010101010101010101010101010101"};

// Joins the three logs so that one string comparison covers them all; the "|" keeps text that
// moved from one log to the next from comparing equal. Callers hold a ScopedWorkingDir on their
// own scratch folder while they call it.
std::string Logs()
{
  return ReadLog("EMwatermark.txt") + "|" + ReadLog("emNormal.txt") + "|" + ReadLog("empts.txt");
}

// A closed surface of 5400 points; the PLY one carries per-vertex colours, which the deep
// copy must keep.
bool WriteModel(const std::string& path)
{
  auto torus = emwtest::MakeBumpyTorus(90, 60);
  // The last three characters choose the writer, so the path needs at least three, or size() - 3
  // wraps and substr throws. Whatever is neither "stl" nor "obj" is written as PLY.
  const std::string ext = path.substr(path.size() - 3);
  if (ext == "stl")
  {
    return emwtest::WriteStl(torus, path);
  }
  if (ext == "obj")
  {
    return emwtest::WriteObj(torus, path);
  }
  vtkNew<vtkUnsignedCharArray> colours;
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  // One tuple per point, in point order, because point data is matched to points by index.
  for (vtkIdType i = 0; i < torus->GetNumberOfPoints(); ++i)
  {
    // Remainders below 251 fit a byte, and neighbouring points get different colours, so shifted
    // or dropped tuples show up in the bytes. Point 300 gets (49, 1, 200).
    const unsigned char c[3] = {static_cast<unsigned char>(i % 251),
                                static_cast<unsigned char>(i % 13), 200};
    colours->InsertNextTypedTuple(c);
  }
  torus->GetPointData()->SetScalars(colours);
  return emwtest::WritePly(torus, path);
}

// Copies share their marks and layout up to the groups; each is still the file a single call
// writes, made one at a time or side by side.
TEST(Fingerprinting, EveryCopyIsTheFileASingleCallWrites)
{
  // IDs enough for eight copies at once; each leaves its own mark.
  std::vector<std::string> ids = kIds;
  for (unsigned bits :
       {0x2545F491u, 0x9E3779B9u, 0x7F4A7C15u, 0xC2B2AE35u, 0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u})
  {
    std::string id;
    for (int k = 31; k >= 0; --k)
    {
      id += ((bits >> k) & 1u) ? '1' : '0';
    }
    ids.push_back(id);
  }
  for (const std::string name : {"torus.stl", "torus.ply", "torus.obj"})
  {
    SCOPED_TRACE(name);
    ScratchDir dir;
    ScopedWorkingDir cwd(dir.Path());
    const std::string model = dir / name;
    ASSERT_TRUE(WriteModel(model));
    std::vector<std::string> singles;
    for (const std::string& id : ids)
    {
      const std::string single = dir / ("single-" + name);
      ASSERT_EQ(Embed(model, id, single), 0);
      singles.push_back(ReadFile(single));
    }
    // The single call with the last ID leaves the same logs as the whole copies run.
    const std::string singleLogs = Logs();
    EXPECT_NE(ReadLog("EMwatermark.txt").find("clean后5400\n"), std::string::npos);
    EXPECT_NE(singles[0], singles[1]);
    EXPECT_NE(singles[1], singles[2]);

    for (int jobs : {1, 3, 8})
    {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      std::vector<CopyProgress> steps;
      const std::string out = dir / ("copies-" + std::to_string(jobs));
      const emw::CopiesResult result = emw::WatermarkCopies(
          model, ids, out, [&](const CopyProgress& step) { steps.push_back(step); }, jobs);
      ASSERT_EQ(result.code, 0);
      EXPECT_EQ(result.written, ids.size());
      ASSERT_EQ(steps.size(), ids.size());
      for (size_t i = 0; i < ids.size(); ++i)
      {
        EXPECT_EQ(steps[i].index, i);
        EXPECT_EQ(steps[i].total, ids.size());
        EXPECT_EQ(steps[i].id, ids[i]);
        EXPECT_EQ(steps[i].code, 0);
        EXPECT_EQ(steps[i].outputPath, emw::CopyOutputPath(model, ids[i], out));
        EXPECT_TRUE(ReadFile(steps[i].outputPath) == singles[i])
            << "copy " << i << " differs from the single call";
      }
      EXPECT_EQ(Logs(), singleLogs);
    }
  }
}

// Pins how a copy's path is put together: output folder, one "/", the input's name without folder
// and ending, "-", the ID, and the ending in its original case. "out/" gains no second slash, and
// a backslash also ends the input's folder part.
TEST(Fingerprinting, OutputNames)
{
  const std::string id = kIds[0];
  struct Case
  {
    std::string input, outDir, expected;
  } cases[] = {
      {"/data/scans/model.stl", "out", "out/model-" + id + ".stl"},
      {"model.STL", "out/", "out/model-" + id + ".STL"},
      {"C:\\parts\\gear.ply", "D:\\copies", "D:\\copies/gear-" + id + ".ply"},
      {"scanply", "out", "out/scanply-" + id + ".ply"},   // no dot: the whole name is kept
      {"two.dots.obj", "o", "o/two.dots-" + id + ".obj"}, // only the final ending goes
      {"mesh.stl.ply", "o", "o/mesh.stl-" + id + ".ply"}, // the ending that chose the format
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(emw::CopyOutputPath(c.input, id, c.outDir), c.expected) << c.input;
  }
}

TEST(Fingerprinting, IdListLinesCommentsAndErrors)
{
  const std::string a = kIds[0], b = kIds[1];
  const emw::IdList list = emw::ParseIdList("\xEF\xBB\xBF# recipients of batch 7\n" + a +
                                            "\r\n"
                                            "\n"
                                            "   \t\n"
                                            "  # indented comment\n"
                                            "\t" +
                                            b +
                                            "  \n"
                                            "0101\n" +
                                            a.substr(0, 31) + "2\n" + a + "\n" + a + "1\n" + b);
  EXPECT_EQ(list.ids, (std::vector<std::string>{a, b}));
  // Must stop the test on a mismatch, since the loop below runs to errors.size() and would read
  // past the five entries of expected.
  ASSERT_EQ(list.errors.size(), 5u);
  const struct
  {
    int line;
    IdLineProblem problem;
    // The line that first held a duplicated ID: 2 for a, 6 for b. It stays 0 for the other
    // problems.
    int firstLine;
  } expected[] = {{7, IdLineProblem::WrongLength, 0},
                  {8, IdLineProblem::NotBinary, 0},
                  {9, IdLineProblem::Duplicate, 2},
                  {10, IdLineProblem::WrongLength, 0},
                  {11, IdLineProblem::Duplicate, 6}};
  for (size_t i = 0; i < list.errors.size(); ++i)
  {
    EXPECT_EQ(list.errors[i].line, expected[i].line) << i;
    EXPECT_EQ(list.errors[i].problem, expected[i].problem) << i;
    EXPECT_EQ(list.errors[i].firstLine, expected[i].firstLine) << i;
  }
  EXPECT_EQ(list.errors[0].text, "0101");
  EXPECT_TRUE(emw::ParseIdList("").ids.empty());
  EXPECT_TRUE(emw::ParseIdList("# only a comment").errors.empty());
}

// Each row must be turned down, or have nothing to do, without one progress call or written copy.
// The rows share one scratch folder, so each relies on the previous one having left no "out"
// behind.
TEST(Fingerprinting, RefusalsBeforeAnyCopy)
{
  ScratchDir dir;
  ScopedWorkingDir cwd(dir.Path());
  const std::string model = dir / "torus.stl", small = dir / "small.stl";
  ASSERT_TRUE(WriteModel(model));
  // 50 x 50 = 2500 points, which is too few, while the 5400 of the torus are enough.
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(50, 50), small));
  // A plain file standing where a folder is wanted: used directly as the output folder, and as the
  // parent of one that then cannot be created.
  ASSERT_TRUE(emwtest::WriteFile(dir / "a-file", "x"));
  const std::string out = dir / "out";

  struct Case
  {
    const char* name;
    std::string input;
    std::vector<std::string> ids;
    std::string outDir;
    int code;
    // Tells when the refusal comes. A bad ID, ending or folder is found before "out" is created;
    // the point count is known only after reading, when the folder already exists.
    bool outDirMade;
  } cases[] = {
      {"ID of 31 characters", model, {kIds[0], kIds[1].substr(1)}, out, -1, false},
      {"unknown ending", model + "x", kIds, out, -2, false},
      {"output folder is a file", model, kIds, dir / "a-file", -6, false},
      {"output folder cannot be made", model, kIds, dir / "a-file/sub", -6, false},
      {"too few points", small, kIds, out, -3, true},
      {"no IDs", model, {}, out, 0, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    const emw::CopiesResult r =
        emw::WatermarkCopies(c.input, c.ids, c.outDir, [&](const CopyProgress&) { ++calls; });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(calls, 0u);
    // Looks at "out" even in the rows that name another folder, where it must be absent too.
    EXPECT_EQ(FileExists(out), c.outDirMade);
    if (c.outDirMade)
    {
      EXPECT_TRUE(emwtest::ListDir(out).empty());
      // The point counts logged before and after cleaning are both 2500, so the refusal rests on
      // the model's real size and not on points lost in cleaning.
      EXPECT_EQ(ReadLog("EMwatermark.txt"), "clean前2500\nclean后2500\n");
      // The next row expects no "out", and the mkdir after the loop would fail on an existing one.
      // rmdir removes only an empty folder, which this one is.
      rmdir(out.c_str());
    }
  }

#if !defined(_WIN32) // making a symbolic link on Windows takes a privilege
  // A copy that would land on the input (through a link in the output folder): refused
  // before reading, as a single call refuses an output that names its input.
  const std::string before = ReadFile(model);
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // The link takes the place of the last copy. A check made copy by copy would write the first two
  // before meeting it, so finding the link alone in the folder shows that all output paths are
  // checked up front.
  const std::string link = emw::CopyOutputPath(model, kIds[2], out);
  ASSERT_EQ(symlink(model.c_str(), link.c_str()), 0);
  // A null progress callback is accepted; here the result is judged from the return value and the
  // folder alone.
  const emw::CopiesResult r = emw::WatermarkCopies(model, kIds, out, nullptr);
  EXPECT_EQ(r.code, -6);
  EXPECT_EQ(r.written, 0u);
  // Skipping out.size() + 1 characters drops the folder and its slash, leaving the bare name that
  // a listing gives.
  EXPECT_EQ(emwtest::ListDir(out), std::vector<std::string>{link.substr(out.size() + 1)});
  EXPECT_EQ(ReadFile(model), before);
#endif
}

// Blocks the second of three copies, so one run shows a copy that succeeds, one that fails and one
// that is not attempted.
TEST(Fingerprinting, AFailedCopyStopsTheRunAndKeepsEarlierCopies)
{
  ScratchDir dir;
  ScopedWorkingDir cwd(dir.Path());
  const std::string model = dir / "torus.stl", out = dir / "out";
  ASSERT_TRUE(WriteModel(model));
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // A folder where the second copy goes: its rename into place fails.
  const std::string blocked = emw::CopyOutputPath(model, kIds[1], out);
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);

  std::vector<CopyProgress> steps;
  const emw::CopiesResult r =
      emw::WatermarkCopies(model, kIds, out, [&](const CopyProgress& s) { steps.push_back(s); });
  EXPECT_EQ(r.code, -6);
  // The failed copy is reported to the callback but not counted: two steps, one written. The third
  // ID gets neither a report nor a file.
  EXPECT_EQ(r.written, 1u);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].code, 0);
  EXPECT_EQ(steps[1].code, -6);
  EXPECT_EQ(steps[1].id, kIds[1]);
  EXPECT_TRUE(FileExists(emw::CopyOutputPath(model, kIds[0], out)));
  EXPECT_FALSE(FileExists(emw::CopyOutputPath(model, kIds[2], out)));
  // An exact count also shows that the failed copy left no temporary file in the folder.
  EXPECT_EQ(emwtest::ListDir(out).size(), 2u); // the first copy and the blocking folder
}

// A grid with a hub point above it that only line records use, more of them than any grid
// point has triangles: the hub is the reference vertex, and it has no triangle to fan.
bool WriteLinesOnlyHub(const std::string& path)
{
  // 80 x 80 gives 6400 vertices, and OBJ numbers them from 1, so the vertex appended below becomes
  // number 6401. Another grid size would need another number in the line records.
  if (!emwtest::WriteObj(emwtest::MakeGrid(80, 80, 0.01), path))
  {
    return false;
  }
  std::string hub = "v 40 40 5\n";
  for (int k = 0; k < 12; ++k)
  {
    // The twelve lines run to vertices 1, 38, 75 and so on up to 408, each a different grid point,
    // so no point but the hub gains more than one line.
    hub += "l 6401 " + std::to_string(1 + 37 * k) + "\n";
  }
  return emwtest::WriteFile(path, ReadFile(path) + hub);
}

// Runs each case twice, as a single call in a child process and as a one-ID copies run in this
// process. Both must give the same code and message and leave no output.
TEST(Fingerprinting, AMarkThatDoesNotReadBackIsRefusedInSingleCallsAndCopies)
{
  ScratchDir dir;
  const std::string grid = dir / "grid.stl", hub = dir / "hub.obj";
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(80, 80, 0.01), grid));
  ASSERT_TRUE(WriteLinesOnlyHub(hub));
  struct Case
  {
    const char* name;
    std::string input, id;
  };
  const Case cases[] = {
      // The fan stops at the hub ("No Triangles!"); the groups around it carry no mark.
      {"lines-only hub", hub, emwtest::kSampleId},
      // Every character but "0" embeds as "1": another ID is what reads back.
      {"ID with other characters", grid, "01010101010101010101010101010A2x"},
      // Reads as the mesh's own corner order, never as found.
      {"all-zero ID", grid, std::string(32, '0')},
  };
  for (const Case& c : cases)
  {
    // Four characters take the dot along: ".stl" or ".obj", so the output has the input's format.
    const std::string ext = c.input.substr(c.input.size() - 4), output = dir / ("out" + ext);
    const emwtest::ChildResult single = emwtest::EmbedInChild(dir.Path(), c.input, c.id, output);
    EXPECT_EQ(emwtest::CodeOf(single), EMWATERMARK_NOT_READABLE) << c.name << single.out;
    EXPECT_NE(single.err.find("水印无法读回，未写入输出文件\n"), std::string::npos)
        << c.name << ": " << single.err;
    EXPECT_FALSE(FileExists(output)) << c.name;
    if (c.input == hub)
    {
      EXPECT_NE(single.out.find("No Triangles!"), std::string::npos) << single.out;
    }

    const std::string outDir = dir / (std::string("copies-") + c.name);
    // The copies run works in this process and so needs the working directory set here; the child
    // was given its folder as an argument.
    ScopedWorkingDir cwd(dir.Path());
    // Both streams are captured because the run prints to this process's own output. Each capture
    // must be collected before the next case starts a new one.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const emw::CopiesResult copies = emw::WatermarkCopies(c.input, {c.id}, outDir, nullptr);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(copies.code, EMWATERMARK_NOT_READABLE) << c.name;
    EXPECT_EQ(copies.written, 0u) << c.name;
    EXPECT_NE(err.find("水印无法读回，未写入输出文件\n"), std::string::npos) << c.name;
    EXPECT_TRUE(emwtest::ListDir(outDir).empty()) << c.name;
  }
  // The same grid with a readable ID is written.
  EXPECT_EQ(emwtest::CodeOf(
                emwtest::EmbedInChild(dir.Path(), grid, emwtest::kSampleId, dir / "readable.stl")),
            0);
  // The control: the grid that was refused twice above passes with another ID, so those refusals
  // came from the IDs and not from the mesh.
  EXPECT_TRUE(FileExists(dir / "readable.stl"));
}

// What a copies run leaves: the copies' bytes, the console text in order, the logs and the
// progress reports.
struct CopiesRun
{
  emw::CopiesResult result;
  // files holds the bytes of the written copies in ID order; reports holds one line per progress
  // call, failed copies included.
  std::vector<std::string> files, reports;
  std::string console, logs;
};

// Gathers what a run leaves into one value, so that runs with different job counts can be compared
// field by field. The caller sets the working directory, which is where the logs are read.
CopiesRun RunCopies(const std::string& model, const std::vector<std::string>& ids,
                    const std::string& out, int jobs)
{
  CopiesRun run;
  std::ostringstream console;
  // Both streams go into one buffer, which keeps the order between normal and error text.
  std::streambuf* const out0 = std::cout.rdbuf(console.rdbuf());
  std::streambuf* const err0 = std::cerr.rdbuf(console.rdbuf());
  run.result = emw::WatermarkCopies(
      model, ids, out,
      [&](const CopyProgress& s)
      {
        run.reports.push_back(std::to_string(s.index) + " " + s.id + " " + s.outputPath + " " +
                              std::to_string(s.code));
        // Written into the same buffer, so the moment of each report relative to the run's own
        // messages is compared as well.
        console << "<progress " << s.index << ">";
      },
      jobs);
  // Put back before console goes out of scope; otherwise std::cout and std::cerr would keep
  // pointing at a destroyed buffer.
  std::cout.rdbuf(out0);
  std::cerr.rdbuf(err0);
  run.console = console.str();
  run.logs = Logs();
  // A run stops at its first failure, so the written copies are the first ones in ids and the
  // count is enough to find them.
  for (size_t i = 0; i < run.result.written; ++i)
  {
    run.files.push_back(ReadFile(emw::CopyOutputPath(model, ids[i], out)));
  }
  return run;
}

// Runs the same job with one and with four workers and expects equal results, reports, files,
// console text and logs, both when all copies succeed and when the third fails.
TEST(Fingerprinting, CopiesSideBySideLeaveWhatCopiesInTurnLeave)
{
  // Five IDs for four jobs, so the copies outnumber the workers, and with the third blocked there
  // are copies both before and after the failure.
  const std::vector<std::string> ids = {kIds[0], kIds[2], "11110000111100001111000011110000",
                                        "00110011001100110011001100110011",
                                        "10000000000000000000000000000001"};
  for (const std::string name : {"torus.stl", "torus.ply", "torus.obj"})
  {
    for (const bool blocked : {false, true})
    {
      SCOPED_TRACE(name + (blocked ? ", the third copy blocked" : ""));
      CopiesRun runs[2];
      const int jobs[2] = {1, 4};
      for (int k = 0; k < 2; ++k)
      {
        // A new folder for each run, so the second finds no copies or logs of the first.
        ScratchDir dir;
        ScopedWorkingDir cwd(dir.Path());
        const std::string model = dir / name, out = dir / "out";
        ASSERT_TRUE(WriteModel(model));
        if (blocked)
        {
          ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
          const std::string third = emw::CopyOutputPath(model, ids[2], out);
          ASSERT_EQ(mkdir(third.c_str(), 0700), 0);
        }
        runs[k] = RunCopies(model, ids, out, jobs[k]);
        // The paths name each run's own folder: compare what follows it.
        for (std::string* text : {&runs[k].console})
        {
          // The path can occur many times in the console text, so the search repeats until none is
          // left.
          for (size_t at; (at = text->find(dir.Path())) != std::string::npos;)
          {
            text->replace(at, dir.Path().size(), "DIR");
          }
        }
        for (std::string& report : runs[k].reports)
        {
          // Each report holds its output path once, so one replacement will do. A report without
          // the folder would make replace throw.
          report.replace(report.find(dir.Path()), dir.Path().size(), "DIR");
        }
      }
      // Only the one-job run is held to a fixed code; the four-job run is then measured against
      // it.
      EXPECT_EQ(runs[0].result.code, blocked ? -6 : 0);
      EXPECT_EQ(runs[1].result.code, runs[0].result.code);
      EXPECT_EQ(runs[1].result.written, runs[0].result.written);
      EXPECT_EQ(runs[1].reports, runs[0].reports);
      EXPECT_TRUE(runs[1].files == runs[0].files);
      EXPECT_EQ(runs[1].console, runs[0].console);
      EXPECT_EQ(runs[1].logs, runs[0].logs);
      // Without this, two runs that captured no text would pass the console comparison.
      EXPECT_FALSE(runs[0].console.empty());
    }
  }
}

} // namespace
