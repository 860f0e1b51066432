// Outputs and logs that respect the folder they go to: what is not a regular file is never
// replaced, a log is never written through a symlink, temporaries are exclusive, unguessable
// and recognised when a killed run left them, runs side by side in one folder never mix a
// log, and a path that names no file (a lone surrogate) is a bad argument.
#include "EMwatermark.h"

#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextEncoding.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace
{

using emwtest::FileExists;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::ScratchDir;
using emwtest::U16;

const char* const kLogs[] = {"EMwatermark.txt", "emNormal.txt", "empts.txt"};

bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

EMwatermarkOptions Options()
{
  EMwatermarkOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  return options;
}

struct Call
{
  int code = 0;
  std::string out, err;
};

// The options export with the console captured; logFolder null: no logs.
Call Embed(const std::string& input, const std::string& id, const std::u16string& output,
           const std::u16string* logFolder)
{
  const std::u16string in = U16(input), mark = U16(id);
  EMwatermarkOptions options = Options();
  options.logFolder = logFolder != nullptr ? emw::AsEMchar16(*logFolder) : nullptr;
  Call call;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call.code = AddWatermarkToModelWithOptions32(emw::AsEMchar16(in), emw::AsEMchar16(mark),
                                               emw::AsEMchar16(output), &options);
  call.out = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStdout());
  call.err = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStderr());
  return call;
}

std::vector<std::string> TemporariesIn(const std::string& folder)
{
  std::vector<std::string> found;
  for (const std::string& name : emwtest::ListDir(folder))
  {
    if (Has(name, emw::kTemporaryMark))
    {
      found.push_back(name);
    }
  }
  return found;
}

class FolderSafety : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeTerrainScan(80, 75), dir_ / "scan.stl", false));
  }
  std::string Folder(const std::string& name)
  {
    const std::string path = dir_ / name;
    std::error_code error;
    EXPECT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(path), error));
    return path;
  }
  ScratchDir dir_;
};

TEST(TemporaryNames, OnlyOurPatternIsRecognised)
{
  const struct
  {
    const char* name;
    bool ours;
  } cases[] = {
      {".copy.stl.emwtmp-0123456789abcdef", true},
      {".copy.ply.emwtmp-0123456789abcdef.ply", true},
      {".manifest.csv.emwtmp-ffffffffffffffff", true},
      {"copy.stl.emwtmp-0123456789abcdef", false},      // not hidden: not one we make
      {".copy.stl.emwtmp-0123456789abcde", false},      // 15 digits
      {".copy.stl.emwtmp-0123456789abcdef0", false},    // 17 digits
      {".copy.stl.emwtmp-0123456789ABCDEF", false},     // upper case
      {".copy.stl.emwtmp-0123456789abcdef.stl", false}, // only .ply may follow
      {".emwtmp-0123456789abcdef", false},              // no name of its own
      {"empts.txt", false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(emw::IsTemporaryName(c.name), c.ours) << c.name;
  }
}

TEST_F(FolderSafety, TemporariesAreNewUnguessableAndHeldWhileLive)
{
  const std::string target = dir_ / "out.stl";
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i)
  {
    emw::TemporaryFile temporary(target);
    ASSERT_TRUE(temporary.Created());
    const std::string name = temporary.Path().substr(dir_.Path().size() + 1);
    EXPECT_TRUE(emw::IsTemporaryName(name)) << name;
    EXPECT_EQ(name.rfind(".out.stl.emwtmp-", 0), 0u) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u) << "random names, never the same twice";
  EXPECT_TRUE(TemporariesIn(dir_.Path()).empty());

  // A live temporary survives a cleaning of the folder; once renamed it is the target.
  {
    emw::TemporaryFile live(target);
    ASSERT_TRUE(live.Created());
    ASSERT_TRUE(emwtest::WriteFile(live.Path(), "live"));
    EXPECT_EQ(emw::RemoveLeftTemporaries(dir_.Path()), 0);
    EXPECT_TRUE(FileExists(live.Path()));
    EXPECT_TRUE(live.RenameOverTarget());
  }
  EXPECT_EQ(ReadFile(target), "live");
  EXPECT_TRUE(TemporariesIn(dir_.Path()).empty());
}

// What a killed run leaves is removed; what only looks like it, or is not ours, stays.
TEST_F(FolderSafety, OnlyLeftTemporariesOfOursAreRemoved)
{
  const std::string left = dir_ / ".copy.stl.emwtmp-0123456789abcdef";
  const std::string leftPly = dir_ / ".copy.ply.emwtmp-fedcba9876543210.ply";
  const std::string plain = dir_ / "copy.stl.emwtmp-0123456789abcdef";
  const std::string folder = dir_ / ".dir.stl.emwtmp-0123456789abcdef";
  ASSERT_TRUE(emwtest::WriteFile(left, "half"));
  ASSERT_TRUE(emwtest::WriteFile(leftPly, "half"));
  ASSERT_TRUE(emwtest::WriteFile(plain, "a user's file"));
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder), error));
#if !defined(_WIN32)
  const std::string victim = dir_ / "victim";
  const std::string link = dir_ / ".link.stl.emwtmp-0123456789abcdef";
  ASSERT_TRUE(emwtest::WriteFile(victim, "keep"));
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // Another user's file of the pattern, where this user may remove it, is not ours to remove.
  const std::string theirs = dir_ / ".theirs.stl.emwtmp-0123456789abcdef";
  if (geteuid() == 0)
  {
    ASSERT_TRUE(emwtest::WriteFile(theirs, "theirs"));
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }
#endif
  EXPECT_EQ(emw::RemoveLeftTemporaries(dir_.Path()), 2);
  EXPECT_FALSE(FileExists(left));
  EXPECT_FALSE(FileExists(leftPly));
  EXPECT_TRUE(FileExists(plain));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folder)));
#if !defined(_WIN32)
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(victim), "keep");
  if (geteuid() == 0)
  {
    EXPECT_TRUE(FileExists(theirs));
  }
#endif
}

// What stands at the output path, when it is not a regular file, stays as it is.
TEST_F(FolderSafety, AnOutputThatIsNotARegularFileIsNeverReplaced)
{
  const std::string out = Folder("out");
  struct Case
  {
    std::string what, path;
  };
  std::vector<Case> cases = {{"a folder", out + "/folder.stl"}};
  std::error_code error;
  ASSERT_TRUE(
      std::filesystem::create_directory(std::filesystem::u8path(out + "/folder.stl"), error));
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo((out + "/fifo.stl").c_str(), 0644), 0);
  cases.push_back({"a FIFO", out + "/fifo.stl"});
  ASSERT_EQ(symlink("/dev/null", (out + "/null.stl").c_str()), 0);
  cases.push_back({"a link to /dev/null", out + "/null.stl"});
  ASSERT_EQ(symlink("/dev/full", (out + "/full.stl").c_str()), 0);
  cases.push_back({"a link to /dev/full", out + "/full.stl"});
  // A device node of its own where the system allows making one (as root).
  if (mknod((out + "/device.stl").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
  {
    cases.push_back({"a character device", out + "/device.stl"});
  }
#endif
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
#if !defined(_WIN32)
    struct stat before;
    ASSERT_EQ(lstat(c.path.c_str(), &before), 0);
#endif
    const Call call = Embed(dir_ / "scan.stl", kSampleId, U16(c.path), nullptr);
    EXPECT_EQ(call.code, EMWATERMARK_WRITE_FAILED);
    EXPECT_TRUE(Has(call.err, "不会被替换：" + c.path)) << call.err;
#if !defined(_WIN32)
    struct stat after;
    ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "still what it was";
    EXPECT_EQ(after.st_ino, before.st_ino);
#endif
    EXPECT_TRUE(TemporariesIn(out).empty());
  }
#if !defined(_WIN32)
  // The command says so and fails the same way.
  for (const Case& c : cases)
  {
    const emwtest::CommandRun run =
        emwtest::RunCli("embed scan.stl " + kSampleId + " '" + c.path + "' --force", dir_.Path());
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.err;
    EXPECT_TRUE(Has(run.err, "not a regular file")) << c.what << ": " << run.err;
  }
  EXPECT_TRUE(TemporariesIn(out).empty());
  EXPECT_EQ(ReadFile(out + "/null.stl"), "") << "/dev/null is still a device";
#endif
}

#if !defined(_WIN32)
// Whoever may write to a log folder may plant there a link to a file of the user running us.
TEST_F(FolderSafety, LogsAreNeverWrittenThroughASymlink)
{
  const std::string victim = dir_ / "victim.txt";
  for (const bool plain : {false, true})
  {
    SCOPED_TRACE(plain ? "the plain export in the working folder" : "a log folder");
    const std::string logs = Folder(plain ? "cwd" : "logs");
    ASSERT_TRUE(emwtest::WriteFile(victim, "root's own file\n"));
    for (const char* name : {"empts.txt", "EMwatermark.txt"})
    {
      ASSERT_EQ(symlink(victim.c_str(), (logs + "/" + name).c_str()), 0);
    }
    const std::u16string logs16 = U16(logs);
    const std::string output = dir_ / (plain ? "plain.stl" : "folder.stl");
    Call call;
    if (plain)
    {
      const emwtest::ScopedWorkingDir cwd(logs);
      const std::u16string in = U16(dir_ / "scan.stl"), mark = U16(kSampleId), out = U16(output);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      call.code =
          AddWatermarkToModel32(emw::AsEMchar16(in), emw::AsEMchar16(mark), emw::AsEMchar16(out));
      call.out = testing::internal::GetCapturedStdout();
      call.err = testing::internal::GetCapturedStderr();
    }
    else
    {
      call = Embed(dir_ / "scan.stl", kSampleId, U16(output), &logs16);
    }
    EXPECT_EQ(call.code, 0) << "the copy itself is made";
    EXPECT_EQ(ReadFile(victim), "root's own file\n");
    for (const char* name : {"empts.txt", "EMwatermark.txt"})
    {
      const std::string shown = plain ? std::string(name) : logs + "/" + name;
      EXPECT_TRUE(std::filesystem::is_symlink(logs + "/" + name)) << name;
      EXPECT_TRUE(Has(call.err, "未写入该日志：" + shown)) << call.err;
    }
    EXPECT_TRUE(Has(ReadFile(logs + "/emNormal.txt"), "") && FileExists(logs + "/emNormal.txt"))
        << "the log without a link is written";
    EXPECT_TRUE(TemporariesIn(logs).empty());
  }
}
#endif

// Runs side by side in one log folder: each log always holds one run's log whole, never a mix,
// even while they are being written.
TEST_F(FolderSafety, RunsSideBySideInOneFolderNeverMixALog)
{
  constexpr int kRuns = 8;
  std::vector<std::string> inputs;
  for (int r = 0; r < kRuns; ++r)
  {
    inputs.push_back(dir_ / ("scan-" + std::to_string(r) + ".stl"));
    ASSERT_TRUE(
        emwtest::WriteStl(emwtest::MakeTerrainScan(80 + r, 75, 7 + r), inputs.back(), false));
  }
  // What each run leaves alone.
  std::set<std::string> alone[3];
  for (int r = 0; r < kRuns; ++r)
  {
    const std::string logs = Folder("alone-" + std::to_string(r));
    const std::u16string logs16 = U16(logs);
    const Call call =
        Embed(inputs[r], r % 2 ? kOtherSampleId : kSampleId, U16(logs + "/out.stl"), &logs16);
    ASSERT_EQ(call.code, 0) << call.err;
    for (int l = 0; l < 3; ++l)
    {
      alone[l].insert(ReadFile(logs + "/" + kLogs[l]));
    }
  }
  ASSERT_GT(alone[2].size(), 4u) << "the runs' corner logs differ";

  const std::string shared = Folder("shared");
  const std::u16string shared16 = U16(shared);
  std::atomic<bool> running{true};
  std::vector<std::string> mixed; // what the watcher read that no run wrote
  // Reads the logs over and over while the runs write them.
  std::thread watcher(
      [&]
      {
        while (running)
        {
          for (int l = 0; l < 3; ++l)
          {
            // Not there yet, or held by a rename at that moment (Windows): nothing to compare.
            std::ifstream file(std::filesystem::u8path(shared + "/" + kLogs[l]), std::ios::binary);
            if (file.is_open())
            {
              std::ostringstream read;
              read << file.rdbuf();
              const std::string text = read.str();
              if (alone[l].count(text) == 0 && mixed.size() < 5)
              {
                mixed.push_back(std::string(kLogs[l]) + ": " + text.substr(0, 200));
              }
            }
          }
        }
      });
  for (int round = 0; round < 3; ++round)
  {
    std::vector<std::u16string> in16, id16, out16;
    for (int r = 0; r < kRuns; ++r)
    {
      in16.push_back(U16(inputs[r]));
      id16.push_back(U16(r % 2 ? kOtherSampleId : kSampleId));
      out16.push_back(U16(shared + "/out-" + std::to_string(r) + ".stl"));
    }
    std::vector<EMwatermarkOptions> options(kRuns, Options());
    int codes[kRuns] = {};
    std::vector<std::thread> threads;
    for (int r = 0; r < kRuns; ++r)
    {
      options[r].logFolder = emw::AsEMchar16(shared16);
      options[r].quiet = 1;
      threads.emplace_back(
          [&, r]
          {
            codes[r] =
                AddWatermarkToModelWithOptions32(emw::AsEMchar16(in16[r]), emw::AsEMchar16(id16[r]),
                                                 emw::AsEMchar16(out16[r]), &options[r]);
          });
    }
    for (std::thread& thread : threads)
    {
      thread.join();
    }
    for (int r = 0; r < kRuns; ++r)
    {
      EXPECT_EQ(codes[r], 0) << "thread " << r;
    }
    for (int l = 0; l < 3; ++l)
    {
      EXPECT_EQ(alone[l].count(ReadFile(shared + "/" + kLogs[l])), 1u) << kLogs[l];
    }
  }
#if !defined(_WIN32)
  // And as many processes of the command, each started through the shell.
  for (int round = 0; round < 2; ++round)
  {
    std::vector<std::thread> processes;
    int exits[kRuns] = {};
    for (int r = 0; r < kRuns; ++r)
    {
      processes.emplace_back(
          [&, r]
          {
            exits[r] =
                emwtest::RunCli("embed " + inputs[r] + " " + (r % 2 ? kOtherSampleId : kSampleId) +
                                    " " + shared + "/cli-" + std::to_string(r) + ".stl --quiet",
                                shared)
                    .exitCode;
          });
    }
    for (std::thread& process : processes)
    {
      process.join();
    }
    for (int r = 0; r < kRuns; ++r)
    {
      EXPECT_EQ(exits[r], 0) << "process " << r;
    }
    for (int l = 0; l < 3; ++l)
    {
      EXPECT_EQ(alone[l].count(ReadFile(shared + "/" + kLogs[l])), 1u) << kLogs[l];
    }
  }
#endif
  running = false;
  watcher.join();
  EXPECT_TRUE(mixed.empty()) << mixed.front();
  EXPECT_TRUE(TemporariesIn(shared).empty());
}

// A lone surrogate names no file: converted, it would name another one (U+FFFD).
TEST_F(FolderSafety, ALoneSurrogateInAPathIsABadArgument)
{
  const std::string out = Folder("out");
  const std::u16string in = U16(dir_ / "scan.stl");
  const std::u16string outDir = U16(out + "/");
  const struct
  {
    const char* what;
    std::u16string input, output, logFolder;
  } cases[] = {
      {"a low surrogate in the output", in, outDir + u"\xDC00o.stl", U16(out)},
      {"a high surrogate at the output's end", in, outDir + u"o.stl\xD800", U16(out)},
      {"a reversed pair in the output", in, outDir + u"\xDC00\xD800o.stl", U16(out)},
      {"a high surrogate in the input", U16(dir_.Path() + "/") + u"\xD83Dscan.stl",
       outDir + u"o.stl", U16(out)},
      {"a low surrogate in the log folder", in, outDir + u"o.stl", outDir + u"logs\xDFFF"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    EMwatermarkOptions options = Options();
    options.logFolder = emw::AsEMchar16(c.logFolder);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code =
        AddWatermarkToModelWithOptions32(emw::AsEMchar16(c.input), emw::AsEMchar16(U16(kSampleId)),
                                         emw::AsEMchar16(c.output), &options);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, EMWATERMARK_BAD_WATERMARK);
    EXPECT_TRUE(Has(err, "孤立的代理项")) << err;
    EXPECT_EQ(emwtest::ListDir(out), std::vector<std::string>{}) << "no file, no log, no folder";
  }
  // The plain export too; and a proper pair is a name like any other.
  const std::u16string lone = outDir + u"\xDC00o.stl";
  testing::internal::CaptureStderr();
  EXPECT_EQ(AddWatermarkToModel32(emw::AsEMchar16(in), emw::AsEMchar16(U16(kSampleId)),
                                  emw::AsEMchar16(lone)),
            EMWATERMARK_BAD_WATERMARK);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(emwtest::ListDir(out), std::vector<std::string>{});
  const Call pair = Embed(dir_ / "scan.stl", kSampleId, outDir + u"\xD83D\xDE00.stl", nullptr);
  EXPECT_EQ(pair.code, 0) << pair.err;
  EXPECT_EQ(emwtest::ListDir(out), std::vector<std::string>{"\xF0\x9F\x98\x80.stl"});
}

} // namespace
