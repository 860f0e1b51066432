// The geometric layer through the command: `key new`, embed --key (single and batch), the
// figures it reports, and a key that shows up nowhere.
#include "CommandRunner.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "fixtures/ModelGenerators.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace
{

using emwtest::CommandRun;
using emwtest::ScratchDir;

// Gives two lowercase hex digits per byte, so the 32-byte key becomes 64 characters; a byte of
// value 10 gives "0a", not "a".
std::string Hex(const std::string& bytes)
{
  std::ostringstream text;
  // Reading each byte as unsigned keeps values from 0x80 up from being sign-extended into eight
  // digits. The cast to int makes the stream print a number instead of a character, and setw is
  // repeated because it lasts for one output only.
  for (unsigned char c : bytes)
    text << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
  return text.str();
}

TEST(FingerprintCommand, KeyNewEmbedAndBatchKeepTheKeyOutOfEverything)
{
  ScratchDir dir;
  ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(75, 75), dir / "model.obj"));
  const CommandRun made = emwtest::RunCli("key new k.key", dir.Path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string key = emwtest::ReadFile(dir / "k.key");
  // The searches at the end rely on this length too: an empty key would be found in every text.
  ASSERT_EQ(key.size(), 32u);
  // A second `key new` on the same path must fail and leave the first key's bytes as they were.
  const CommandRun again = emwtest::RunCli("key new k.key", dir.Path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(emwtest::ReadFile(dir / "k.key"), key);

  struct Refused
  {
    std::string args, says;
  };
  // Each row must exit with 2 and name its reason. ids.txt is not written until later, so the last
  // row must complain of the missing key, not of the missing list.
  for (const Refused& r :
       {Refused{"embed model.obj " + emwtest::kSampleId + " o.obj --strength 1e-4", "give --key"},
        Refused{"embed model.obj " + emwtest::kSampleId + " o.obj --key k.key --strength 0",
                "above 0"},
        Refused{"embed model.obj " + emwtest::kSampleId + " o.obj --key nothing.key",
                "cannot be read"},
        Refused{"embed model.obj --ids ids.txt --out-dir c --strength 1e-4", "give --key"}})
  {
    const CommandRun run = emwtest::RunCli(r.args, dir.Path());
    EXPECT_EQ(run.exitCode, 2) << r.args;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << r.args << ": " << run.err;
    EXPECT_FALSE(emwtest::FileExists(dir / "o.obj"));
  }

  const CommandRun single =
      emwtest::RunCli("embed model.obj " + emwtest::kSampleId + " one.obj --key k.key", dir.Path());
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_NE(single.err.find("fingerprint: key "), std::string::npos) << single.err;
  // Matches the leading digits only, so 0.00031 would pass as well.
  EXPECT_NE(single.err.find("largest displacement 0.0003"), std::string::npos) << single.err;
  const CommandRun plain =
      emwtest::RunCli("embed model.obj " + emwtest::kSampleId + " plain.obj", dir.Path());
  ASSERT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err.find("fingerprint"), std::string::npos);
  // Both copies carry the same ID, so the bytes differ through the key alone.
  EXPECT_NE(emwtest::ReadFile(dir / "one.obj"), emwtest::ReadFile(dir / "plain.obj"));

  ASSERT_TRUE(emwtest::WriteFile(dir / "ids.txt", emwtest::kSampleId + " alice\n" +
                                                      emwtest::kOtherSampleId + " bob\n"));
  const CommandRun batch =
      emwtest::RunCli("embed model.obj --ids ids.txt --out-dir c --key k.key --jobs 2", dir.Path());
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  // The batch's copy is the single embed's, byte for byte.
  EXPECT_EQ(emwtest::ReadFile(dir / ("c/model-" + emwtest::kSampleId + ".obj")),
            emwtest::ReadFile(dir / "one.obj"));
  const std::string manifest = emwtest::ReadFile(dir / "c/manifest.json");
  const std::string csv = emwtest::ReadFile(dir / "c/manifest.csv");
  EXPECT_NE(manifest.find("\"keyIdentifier\""), std::string::npos);
  EXPECT_NE(manifest.find("\"displacement\""), std::string::npos);
  EXPECT_NE(csv.find("largest_normal_turn_degrees"), std::string::npos);

  // Neither the key's bytes nor their hex are in any output, manifest, log or message.
  const std::string hex = Hex(key);
  std::vector<std::string> texts = {single.out, single.err, batch.out, batch.err, manifest, csv};
  // k.key is left out because it holds the key itself, and c because it is a folder, whose files
  // the next loop reads.
  for (const std::string& name : emwtest::ListDir(dir.Path()))
    if (name != "k.key" && name != "c")
      texts.push_back(emwtest::ReadFile(dir / name));
  for (const std::string& name : emwtest::ListDir(dir / "c"))
    texts.push_back(emwtest::ReadFile(dir / ("c/" + name)));
  for (const std::string& text : texts)
  {
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(text.find(hex), std::string::npos);
    // The first 16 digits stand for 8 key bytes: this catches a shortened key, such as an
    // identifier cut from its start, which the full-length search would miss.
    EXPECT_EQ(text.find(hex.substr(0, 16)), std::string::npos);
  }
}

} // namespace
