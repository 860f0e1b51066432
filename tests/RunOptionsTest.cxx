// The options export: where the run's console lines and logs go (the console, a callback,
// nowhere; a log folder, none), binary STL, and calls from several threads at once. Every
// output is compared with the plain export's bytes.
#include "EMwatermark.h"

#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "platform/TextEncoding.h"

#include <vtkObject.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

using emwtest::FileExists;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

const char* const kLogs[] = {"EMwatermark.txt", "emNormal.txt", "empts.txt"};

// What one run left: its code, console text, output bytes and logs.
struct RunLeft
{
  int code = 0;
  std::string out, err, model;
  std::vector<std::string> logs; // kLogs' contents, "missing" for a log not written
};

std::vector<std::string> LogsIn(const std::string& folder)
{
  std::vector<std::string> logs;
  for (const char* name : kLogs)
  {
    const std::string path = folder + "/" + name;
    logs.push_back(FileExists(path) ? ReadFile(path) : "missing");
  }
  return logs;
}

// A plain run with folder as the working directory.
RunLeft PlainRun(const std::string& folder, const std::string& input, const std::string& id,
                 const std::string& output)
{
  ScopedWorkingDir cwd(folder);
  const std::u16string in = U16(input), mark = U16(id), out = U16(output);
  RunLeft run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.code =
      AddWatermarkToModel32(emw::AsEMchar16(in), emw::AsEMchar16(mark), emw::AsEMchar16(out));
  // The console's text as the library meant it (Windows' text mode adds CR before LF).
  run.out = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStdout());
  run.err = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStderr());
  run.model = FileExists(output) ? ReadFile(output) : "";
  run.logs = LogsIn(folder);
  return run;
}

// The lines a callback received, by stream, each with its end-of-line as the console has it.
struct Received
{
  std::string out, err;
  std::vector<int> codes;
  int calls = 0;
};

void Receive(void* context, const char* utf8Text, int stream, int code)
{
  Received& received = *static_cast<Received*>(context);
  (stream == 1 ? received.out : received.err) += std::string(utf8Text) + "\n";
  received.codes.push_back(code);
  ++received.calls;
}

// A run through the options export with folder as the working directory (which must stay
// empty unless the options name it).
RunLeft OptionsRun(const std::string& folder, const std::string& input, const std::string& id,
                   const std::string& output, EMwatermarkOptions* options)
{
  ScopedWorkingDir cwd(folder);
  const std::u16string in = U16(input), mark = U16(id), out = U16(output);
  RunLeft run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.code = AddWatermarkToModelWithOptions32(emw::AsEMchar16(in), emw::AsEMchar16(mark),
                                              emw::AsEMchar16(out), options);
  // The console's text as the library meant it (Windows' text mode adds CR before LF).
  run.out = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStdout());
  run.err = emwtest::WithoutCarriageReturns(testing::internal::GetCapturedStderr());
  run.model = FileExists(output) ? ReadFile(output) : "";
  return run;
}

EMwatermarkOptions Options()
{
  EMwatermarkOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  return options;
}

class RunOptions : public ::testing::Test
{
protected:
  void SetUp() override
  {
    auto scan = emwtest::MakeTerrainScan(80, 75);
    ASSERT_TRUE(emwtest::WriteStl(scan, dir_ / "scan.stl", false));
    ASSERT_TRUE(emwtest::WritePly(scan, dir_ / "scan.ply"));
    ASSERT_TRUE(emwtest::WriteObj(scan, dir_ / "scan.obj"));
  }
  std::string Folder(const std::string& name)
  {
    const std::string path = dir_ / name;
    std::error_code error;
    EXPECT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(path), error));
    return path;
  }
  ScratchDir dir_;
};

TEST_F(RunOptions, EveryOutputIsThePlainRunsWhereverItGoes)
{
  for (const char* ext : {"stl", "ply", "obj"})
  {
    SCOPED_TRACE(ext);
    const std::string input = dir_ / (std::string("scan.") + ext);
    const std::string name = std::string("out.") + ext;
    const std::string plainDir = Folder(std::string("plain-") + ext);
    const RunLeft plain = PlainRun(plainDir, input, kSampleId, plainDir + "/" + name);
    ASSERT_EQ(plain.code, 0) << plain.err;
    ASSERT_NE(plain.out, "");
    for (const std::string& log : plain.logs)
    {
      ASSERT_NE(log, "missing");
    }

    // Null options: the plain run itself.
    const std::string nullDir = Folder(std::string("null-") + ext);
    const RunLeft null = OptionsRun(nullDir, input, kSampleId, nullDir + "/" + name, nullptr);
    EXPECT_EQ(null.code, 0);
    EXPECT_EQ(null.out, plain.out);
    EXPECT_EQ(null.err, plain.err);
    EXPECT_TRUE(null.model == plain.model);
    EXPECT_EQ(LogsIn(nullDir), plain.logs);

    // A log folder (made when missing), the console: the plain run's lines, the logs there.
    const std::string cwd = Folder(std::string("cwd-") + ext);
    const std::string logs = dir_ / (std::string("logs-") + ext + "/deeper");
    const std::u16string logs16 = U16(logs);
    EMwatermarkOptions options = Options();
    options.logFolder = emw::AsEMchar16(logs16);
    const RunLeft folder = OptionsRun(cwd, input, kSampleId, cwd + "/" + name, &options);
    EXPECT_EQ(folder.code, 0);
    EXPECT_EQ(folder.out, plain.out);
    EXPECT_EQ(folder.err, plain.err);
    EXPECT_TRUE(folder.model == plain.model);
    EXPECT_EQ(LogsIn(logs), plain.logs);
    EXPECT_EQ(emwtest::ListDir(cwd), std::vector<std::string>{name}) << "no log in the cwd";

    // Quiet, no logs: nothing on either stream, no file but the output.
    const std::string quietDir = Folder(std::string("quiet-") + ext);
    EMwatermarkOptions quiet = Options();
    quiet.quiet = 1;
    Received ignored;
    quiet.message = &Receive; // quiet wins over the callback
    quiet.messageContext = &ignored;
    const RunLeft silent = OptionsRun(quietDir, input, kSampleId, quietDir + "/" + name, &quiet);
    EXPECT_EQ(silent.code, 0);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(ignored.calls, 0);
    EXPECT_TRUE(silent.model == plain.model);
    EXPECT_EQ(emwtest::ListDir(quietDir), std::vector<std::string>{name});

    // A callback: the console's lines, nothing on the console itself.
    const std::string calledDir = Folder(std::string("called-") + ext);
    EMwatermarkOptions called = Options();
    Received received;
    called.message = &Receive;
    called.messageContext = &received;
    const RunLeft callback =
        OptionsRun(calledDir, input, kSampleId, calledDir + "/" + name, &called);
    EXPECT_EQ(callback.code, 0);
    EXPECT_EQ(callback.out, "");
    EXPECT_EQ(callback.err, "");
    EXPECT_EQ(received.out, plain.out);
    EXPECT_EQ(received.err, plain.err);
    EXPECT_EQ(received.codes, std::vector<int>(static_cast<size_t>(received.calls), 0));
    EXPECT_TRUE(callback.model == plain.model);
  }
}

TEST_F(RunOptions, BinaryStlCarriesTheSameWatermark)
{
  const std::string input = dir_ / "scan.stl", cwd = Folder("binary");
  EMwatermarkOptions options = Options();
  options.stlBinary = 1;
  const RunLeft binary = OptionsRun(cwd, input, kSampleId, cwd + "/out.stl", &options);
  ASSERT_EQ(binary.code, 0) << binary.err;
  ASSERT_GE(binary.model.size(), 84u);
  uint32_t triangles = 0;
  std::memcpy(&triangles, binary.model.data() + 80, 4);
  EXPECT_GT(triangles, 0u);
  EXPECT_EQ(binary.model.size(), 84u + 50u * triangles) << "a binary STL's size";
  const std::u16string out16 = U16(cwd + "/out.stl");
  char watermark[33];
  EXPECT_EQ(ExtractWatermarkFromModel32(emw::AsEMchar16(out16), watermark), EMWATERMARK_FOUND);
  EXPECT_EQ(std::string(watermark), kSampleId);
}

TEST_F(RunOptions, RefusalsSayWhyThroughTheCallbackAndWriteNothing)
{
  struct Case
  {
    const char* name;
    const char* input;
    size_t size; // 0: the struct's own
    bool key;    // a fingerprint key path
    int code;
    std::string err, out; // what the callback receives
  };
  const Case cases[] = {
      {"a struct too small", "scan.stl", sizeof(EMwatermarkOptions) - 1, false,
       EMWATERMARK_BAD_WATERMARK, "", ""},
      // The key file's path and the system's reason, never a run.
      {"a missing fingerprint key", "scan.stl", 0, true, EMWATERMARK_BAD_WATERMARK,
       "指纹密钥文件无法读取，未写入输出文件：" + (dir_ / "key.bin") +
           "：no such file or directory\n",
       ""},
      {"no model extension", "scan.txt", 0, false, EMWATERMARK_BAD_INPUT_PATH, "",
       "输入的文件类型错误！\n"},
      // VTK's reader would print its error and pipeline dump: held back as well.
      {"a missing model", "missing.stl", 0, false, EMWATERMARK_TOO_FEW_POINTS, "", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string cwd = Folder(std::string("refused-") + std::to_string(&c - cases));
    const std::string logs = cwd + "/logs";
    const std::u16string logs16 = U16(logs), key16 = U16(dir_ / "key.bin");
    EMwatermarkOptions options = Options();
    options.size = c.size == 0 ? sizeof options : c.size;
    options.logFolder = emw::AsEMchar16(logs16);
    options.keyPath = c.key ? emw::AsEMchar16(key16) : nullptr;
    Received received;
    options.message = &Receive;
    options.messageContext = &received;
    const RunLeft run = OptionsRun(cwd, dir_ / c.input, kSampleId, cwd + "/out.stl", &options);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(received.err, c.err);
    EXPECT_EQ(received.out, c.out);
    for (int code : received.codes)
    {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_FALSE(FileExists(cwd + "/out.stl"));
    EXPECT_EQ(FileExists(logs), c.code != EMWATERMARK_BAD_WATERMARK) << "only a run makes logs";
    EXPECT_TRUE(vtkObject::GetGlobalWarningDisplay()) << "VTK's messages are back on after";
  }
}

// Hosts call from several threads: each run's lines reach its own callback and its logs its
// own folder, byte for byte what the run alone gives.
TEST_F(RunOptions, FourThreadsEachGetTheirOwnLinesAndLogs)
{
  const std::string ids[] = {kSampleId, kOtherSampleId, kSampleId, kOtherSampleId};
  const char* const inputs[] = {"scan.stl", "scan.ply", "scan.obj", "scan.stl"};
  constexpr int kThreads = 4;
  RunLeft alone[kThreads];
  for (int t = 0; t < kThreads; ++t)
  {
    const std::string folder = Folder("alone-" + std::to_string(t));
    const std::string ext = std::string(inputs[t]).substr(5);
    alone[t] = PlainRun(folder, dir_ / inputs[t], ids[t], folder + "/out." + ext);
    ASSERT_EQ(alone[t].code, 0) << alone[t].err;
  }

  std::string logs[kThreads], outputs[kThreads];
  std::u16string logs16[kThreads], in16[kThreads], id16[kThreads], out16[kThreads];
  EMwatermarkOptions options[kThreads];
  Received received[kThreads];
  int codes[kThreads] = {};
  for (int t = 0; t < kThreads; ++t)
  {
    logs[t] = dir_ / ("logs-" + std::to_string(t));
    outputs[t] = dir_ / ("out-" + std::to_string(t) + "." + std::string(inputs[t]).substr(5));
    logs16[t] = U16(logs[t]);
    in16[t] = U16(dir_ / inputs[t]);
    id16[t] = U16(ids[t]);
    out16[t] = U16(outputs[t]);
    options[t] = Options();
    options[t].logFolder = emw::AsEMchar16(logs16[t]);
    options[t].message = &Receive;
    options[t].messageContext = &received[t];
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
  {
    threads.emplace_back(
        [&, t]
        {
          codes[t] =
              AddWatermarkToModelWithOptions32(emw::AsEMchar16(in16[t]), emw::AsEMchar16(id16[t]),
                                               emw::AsEMchar16(out16[t]), &options[t]);
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int t = 0; t < kThreads; ++t)
  {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(codes[t], 0);
    EXPECT_EQ(received[t].out, alone[t].out);
    EXPECT_EQ(received[t].err, alone[t].err);
    EXPECT_EQ(LogsIn(logs[t]), alone[t].logs);
    EXPECT_TRUE(ReadFile(outputs[t]) == alone[t].model);
  }
}

} // namespace
