// ID lists and manifests given to `trace --ids` and `embed --ids`: read within bounds whatever
// the file is, a manifest's entries checked as a list's lines are, and nothing of the file
// reaching the terminal unescaped.
#include "CommandRunner.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "entry/IdList.h"
#include "entry/ShownText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

using emwtest::CommandRun;
using emwtest::kOtherSampleId;
using emwtest::kSampleId;
using emwtest::ScratchDir;

bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

TEST(ShownText, EscapesEveryControlAndCutsLongText)
{
  const struct
  {
    std::string text;
    bool utf8;
    size_t longest;
    std::string shown;
  } cases[] = {
      {"plain label", true, 0, "plain label"},
      {"\x1b[2J\x1b]0;title\x07", true, 0, "\\x1b[2J\\x1b]0;title\\x07"},
      {"tab\tcr\rlf\ndel\x7f", true, 0, "tab\\x09cr\\x0dlf\\x0adel\\x7f"},
      {"C1 \xc2\x9b"
       "31m and NEL \xc2\x85",
       true, 0, "C1 \\xc2\\x9b31m and NEL \\xc2\\x85"},
      {"中文 é \xc2\xa0", true, 0, "中文 é \xc2\xa0"}, // U+00A0 is no control
      {"bad \xff\xfe and cut \xe4\xb8", true, 0, "bad \\xff\\xfe and cut \\xe4\\xb8"},
      {"overlong \xc0\xaf", true, 0, "overlong \\xc0\\xaf"},
      {"gbk \xc2\x85\x1b", false, 0, "gbk \xc2\x85\\x1b"}, // a code page's bytes stay
      {std::string(300, 'x'), true, 120, std::string(120, 'x') + "…(180 more bytes)"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(emw::ShownText(c.text, c.utf8, c.longest), c.shown) << c.text;
  }
}

// A label names a copy, which progress lines show: no control of any kind.
TEST(FileNameLabels, HoldNoSeparatorAndNoControl)
{
  const struct
  {
    const char* label;
    bool names;
  } cases[] = {
      {"alice", true},
      {"Zoë 李", true},
      {"a\xc2\xa0"
       "b",
       true}, // U+00A0
      {"a/b", false},
      {"a\\b", false},
      {".", false},
      {"..", false},
      {"a\x1b[2J", false},
      {"a\x7f", false},
      {"a\xc2\x9b"
       "2J",
       false}, // C1 CSI
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(emw::IsFileNameLabel(c.label), c.names) << c.label;
  }
}

TEST(IdListReading, StopsAtTheFirstLongLineOrPastTheSizeLimit)
{
  const struct
  {
    const char* what;
    std::string text;
    size_t lineLimit, sizeLimit;
    emw::IdListReading status;
    int line;
  } cases[] = {
      {"within both", kSampleId + "\n" + kOtherSampleId + " b\n", 40, 100, emw::IdListReading::Read,
       0},
      {"a line one byte too long", kSampleId + "\n" + std::string(41, '1') + "\n", 40, 1000,
       emw::IdListReading::LineTooLong, 2},
      {"one endless line", std::string(200000, '\0'), 40, 1000000, emw::IdListReading::LineTooLong,
       1},
      {"too large", std::string(200000, '\n'), 40, 100000, emw::IdListReading::TooLarge, 0},
      {"no line limit", std::string(5000, 'x'), 0, 10000, emw::IdListReading::Read, 0},
  };
  for (const auto& c : cases)
  {
    std::istringstream in(c.text);
    const emw::IdListText read = emw::ReadIdListText(in, c.lineLimit, c.sizeLimit);
    EXPECT_EQ(read.status, c.status) << c.what;
    EXPECT_EQ(read.line, c.line) << c.what;
    EXPECT_LE(read.text.size(), c.sizeLimit) << c.what;
    if (c.status == emw::IdListReading::Read)
    {
      EXPECT_EQ(read.text, c.text) << c.what;
    }
  }
}

class IdListFiles : public ::testing::Test
{
protected:
  CommandRun Run(const std::string& args)
  {
    // Bounded in time: an unbounded read of /dev/zero never ends.
    return emwtest::RunCommand("timeout 60 '" + emwtest::CliPath() + "' " + args, dir_.Path());
  }
  ScratchDir dir_;
};

// Both commands read a list the same way: what each case's file gets, as trace and as a batch.
TEST_F(IdListFiles, AreRefusedPastTheirBoundsAndEchoedEscaped)
{
  const std::string esc = "\x1b[2J\x1b]0;owned\x07";
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "model.stl", "solid x\nendsolid x\n"));
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "huge-line.txt", std::string(100 << 20, '1')));
  std::string large;
  while (large.size() <= (size_t(32) << 20))
  {
    large += "# a comment line of a list that is far too large for any batch\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "large.txt", large));
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "escapes.txt", esc + "0101 label\n"));
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "long-bad.txt", std::string(3000, 'x') + "\n"));
  ASSERT_TRUE(emwtest::WriteFile(dir_ / "fine.txt", kSampleId + " " + esc + "\n"));
  struct Case
  {
    std::string what, file, says;
  };
  const Case cases[] = {
      {"an endless device", "/dev/zero", "/dev/zero:1: a line longer than 4096 bytes"},
      {"a 100 MB line", "huge-line.txt", "huge-line.txt:1: a line longer than 4096 bytes"},
      {"more than 32 MiB", "large.txt", "large.txt: more than 32 MiB"},
      {"escape sequences in an ID", "escapes.txt", "\\x1b[2J\\x1b]0;owned\\x070101"},
      {"a long bad line", "long-bad.txt", "xxxx…(2880 more bytes)"},
  };
  for (const Case& c : cases)
  {
    for (const std::string& command :
         {"trace suspect.stl --original model.stl --ids '" + c.file + "'",
          "embed model.stl --ids '" + c.file + "' --out-dir out"})
    {
      const CommandRun run = Run(command);
      EXPECT_EQ(run.exitCode, 2) << c.what << ": " << command << "\n" << run.err;
      EXPECT_TRUE(Has(run.err, c.says)) << c.what << ": " << command << "\n" << run.err;
      EXPECT_FALSE(Has(run.err, "\x1b")) << c.what << ": " << command;
      EXPECT_LT(run.err.size(), 1000u) << c.what << ": " << command;
    }
  }
  // A label that would name a file, with an escape sequence in it, is shown escaped too.
  const CommandRun named = Run("embed model.stl --ids fine.txt --out-dir out --name '{label}.stl'");
  EXPECT_EQ(named.exitCode, 2) << named.err;
  EXPECT_TRUE(Has(named.err, "the label \"\\x1b[2J")) << named.err;
  EXPECT_FALSE(Has(named.err, "\x1b"));
}

// A manifest is refused as a text list is when an entry repeats an ID: otherwise a forged label
// given first would be the one a trace names.
TEST_F(IdListFiles, AManifestWithARepeatedOrBadIdIsRefused)
{
  const auto entry = [](const std::string& label, const std::string& id)
  { return "{\"label\": \"" + label + "\", \"id\": \"" + id + "\", \"file\": \"c.stl\"}"; };
  struct Case
  {
    std::string what, entries, says;
  };
  const Case cases[] = {
      {"a repeated ID", entry("forged", kSampleId) + "," + entry("real", kSampleId),
       "manifest.json:entry 2: repeats the ID of entry 1: " + kSampleId},
      {"an ID too short", entry("a", kOtherSampleId) + "," + entry("b", "0101"),
       "manifest.json:entry 2: not 32 characters: 0101"},
      {"an ID of other characters", entry("a", std::string(32, '2')),
       "manifest.json:entry 1: characters other than 0 and 1: " + std::string(32, '2')},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(emwtest::WriteFile(dir_ / "manifest.json",
                                   "{\"model\": \"m.stl\", \"copies\": [" + c.entries + "]}\n"));
    const CommandRun run = Run("trace suspect.stl --original model.stl --ids manifest.json");
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << c.what << ": " << run.err;
  }
}

} // namespace
