// The options export with a fingerprint key: its copy is the command's, byte for byte, in every
// format and strength; a key file it cannot read or a strength out of range is refused with a
// message, and the key's bytes reach no message, log or copy.
#include "EMwatermark.h"

#include "CommandRunner.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "platform/TextEncoding.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using emwtest::FileExists;
using emwtest::kSampleId;
using emwtest::ReadFile;
using emwtest::ScratchDir;
using emwtest::U16;

std::string Hex(const std::string& bytes)
{
  std::ostringstream text;
  for (unsigned char c : bytes)
    text << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
  return text.str();
}

struct Received
{
  std::string out, err;
};

void Receive(void* context, const char* utf8Text, int stream, int /*code*/)
{
  Received& received = *static_cast<Received*>(context);
  (stream == 1 ? received.out : received.err) += std::string(utf8Text) + "\n";
}

struct KeyedRun
{
  int code = 0;
  Received received;
};

// One call of the options export with its lines sent to a callback and its logs to logs (none
// when empty).
KeyedRun RunKeyed(const std::string& input, const std::string& output, const std::string* key,
                  double strength, const std::string& logs = "")
{
  const std::u16string in = U16(input), mark = U16(kSampleId), out = U16(output);
  const std::u16string key16 = key ? U16(*key) : std::u16string(), logs16 = U16(logs);
  EMwatermarkOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.logFolder = logs.empty() ? nullptr : emw::AsEMchar16(logs16);
  options.keyPath = key ? emw::AsEMchar16(key16) : nullptr;
  options.strength = strength;
  KeyedRun run;
  options.message = &Receive;
  options.messageContext = &run.received;
  run.code = AddWatermarkToModelWithOptions32(emw::AsEMchar16(in), emw::AsEMchar16(mark),
                                              emw::AsEMchar16(out), &options);
  return run;
}

class KeyedOptions : public ::testing::Test
{
protected:
  void SetUp() override
  {
    auto scan = emwtest::MakeTerrainScan(80, 75);
    ASSERT_TRUE(emwtest::WriteStl(scan, dir_ / "scan.stl", false));
    ASSERT_TRUE(emwtest::WritePly(scan, dir_ / "scan.ply"));
    ASSERT_TRUE(emwtest::WriteObj(scan, dir_ / "scan.obj"));
    // A key under a name no code page but UTF-8 spells, as a host may keep it.
    key_ = dir_ / "密钥-été.key";
    const emwtest::CommandRun made = emwtest::RunCli("key new '" + key_ + "'", dir_.Path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    keyBytes_ = ReadFile(key_);
    ASSERT_EQ(keyBytes_.size(), 32u);
  }

  // Fails the test when the key's bytes, or their hex or its first half, are in text.
  void ExpectNoKeyIn(const std::string& text, const std::string& what) const
  {
    const std::string hex = Hex(keyBytes_);
    EXPECT_EQ(text.find(keyBytes_), std::string::npos) << what;
    EXPECT_EQ(text.find(hex), std::string::npos) << what;
    EXPECT_EQ(text.find(hex.substr(0, 16)), std::string::npos) << what;
  }

  ScratchDir dir_;
  std::string key_, keyBytes_;
};

TEST_F(KeyedOptions, TheCopyIsTheCommandsByteForByte)
{
  struct Case
  {
    const char* ext;
    double strength;        // for the export
    const char* commandArg; // for the command
  };
  const Case cases[] = {
      {"stl", 0.0, ""}, // 0: the command's default, as if --strength were not given
      {"ply", 0.0, ""},
      {"obj", 0.0, ""},
      {"stl", 1e-4, " --strength 1e-4"},
      {"ply", 0.002, " --strength 0.002"},
      {"obj", 0.01, " --strength 0.01"}, // the bound itself
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.ext) + c.commandArg);
    const std::string tag = std::to_string(&c - cases);
    const std::string input = dir_ / (std::string("scan.") + c.ext);
    const std::string byExport = dir_ / ("export-" + tag + "." + c.ext);
    const std::string byCommand = dir_ / ("command-" + tag + "." + c.ext);
    const std::string plain = dir_ / ("plain-" + tag + "." + c.ext);
    const std::string logs = dir_ / ("logs-" + tag);

    const KeyedRun run = RunKeyed(input, byExport, &key_, c.strength, logs);
    ASSERT_EQ(run.code, EMWATERMARK_OK) << run.received.err;
    const emwtest::CommandRun command =
        emwtest::RunCli("embed --quiet '" + input + "' " + kSampleId + " '" + byCommand +
                            "' --key '" + key_ + "'" + c.commandArg,
                        dir_.Path());
    ASSERT_EQ(command.exitCode, 0) << command.err;
    ASSERT_EQ(RunKeyed(input, plain, nullptr, 0.0).code, EMWATERMARK_OK);

    const std::string copy = ReadFile(byExport);
    EXPECT_TRUE(copy == ReadFile(byCommand)) << "the export's copy is the command's";
    EXPECT_FALSE(copy == ReadFile(plain)) << "the key moved the points";
    char watermark[33];
    const std::u16string copy16 = U16(byExport);
    EXPECT_EQ(ExtractWatermarkFromModel32(emw::AsEMchar16(copy16), watermark), EMWATERMARK_FOUND);
    EXPECT_EQ(std::string(watermark), kSampleId);

    ExpectNoKeyIn(run.received.out + run.received.err, "the export's lines");
    ExpectNoKeyIn(copy, "the copy");
    for (const std::string& name : emwtest::ListDir(logs))
      ExpectNoKeyIn(ReadFile(logs + "/" + name), name);
  }
}

TEST_F(KeyedOptions, RefusalsSayWhyWriteNothingAndKeepTheKeyOut)
{
  const std::string shortKey = dir_ / "short.key", longKey = dir_ / "long.key";
  ASSERT_TRUE(emwtest::WriteFile(shortKey, keyBytes_.substr(0, 31)));
  ASSERT_TRUE(emwtest::WriteFile(longKey, keyBytes_ + "x"));
  const std::string missing = dir_ / "missing.key";
  const std::string folder = dir_.Path(); // a folder is no key file
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    const char* name;
    const std::string* key;
    double strength;
    std::string says; // in the error line the callback receives
  };
  const Case cases[] = {
      {"a missing key file", &missing, 0.0, "指纹密钥文件无法读取"},
      {"the missing file named, with the reason", &missing, 0.0,
       missing + "：no such file or directory"},
      {"a key file of 31 bytes", &shortKey, 0.0, "not a key file: 31 bytes, not 32"},
      {"a key file of 33 bytes", &longKey, 0.0, "not a key file: more than 32 bytes"},
      {"a folder", &folder, 0.0, "指纹密钥文件无法读取"},
      {"a negative strength", &key_, -1e-4, "指纹强度须大于 0 且不超过 0.01（0 为默认值 0.0003）"},
      {"NaN", &key_, nan, "：nan"},
      {"infinity", &key_, inf, "：inf"},
      {"above the bound", &key_, 0.0100001, "：0.0100001"},
      {"a strength without a key", nullptr, 1e-4, "指纹强度须与指纹密钥文件（keyPath）同用"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(&c - cases);
    const std::string output = dir_ / ("refused-" + tag + ".stl");
    const std::string logs = dir_ / ("refused-logs-" + tag);
    const KeyedRun run = RunKeyed(dir_ / "scan.stl", output, c.key, c.strength, logs);
    EXPECT_EQ(run.code, EMWATERMARK_BAD_WATERMARK);
    EXPECT_NE(run.received.err.find(c.says), std::string::npos) << run.received.err;
    EXPECT_EQ(run.received.out, "");
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(logs)) << "a refused call leaves no log";
    ExpectNoKeyIn(run.received.err, "the refusal");
  }
}

} // namespace
