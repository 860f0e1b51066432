// A host that sets its own locale, as every GUI toolkit does, gets from the exports exactly
// what a host in the "C" locale gets: the same output and log bytes, watermark and JSON
// report, for each format read from ASCII numbers. Its own process: the locale is the
// process's, and every case changes it. On Windows (under wine too) the C runtime's locales.
#include "EMwatermark.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

// Everything a run leaves: the files by name, the codes, the watermark, the report.
struct RunResult
{
  std::map<std::string, std::string> files;
  int embed = 1;
  int extract = 1;
  std::string watermark;
  std::string report;
};

RunResult EmbedExtractReport(const std::string& dir, const std::string& input,
                             const std::string& extension)
{
  RunResult r;
  ScopedWorkingDir here(dir);
  const std::string output = "marked." + extension;
  r.embed = AddWatermarkToModel32(U16(input).c_str(), U16(emwtest::kSampleId).c_str(),
                                  U16(output).c_str());
  for (const std::string& name : {output, std::string("EMwatermark.txt"),
                                  std::string("emNormal.txt"), std::string("empts.txt")})
  {
    r.files[name] = emwtest::ReadFile(name);
  }
  char read[33] = {};
  r.extract = ExtractWatermarkFromModel32(U16(output).c_str(), read);
  r.watermark = read;
  const int needed = ExtractWatermarkReportFromModel32(U16(output).c_str(), nullptr, 0);
  if (needed > 0)
  {
    std::string buffer(static_cast<size_t>(needed), '\0');
    ExtractWatermarkReportFromModel32(U16(output).c_str(), buffer.data(), needed);
    r.report = buffer.c_str();
  }
  return r;
}

// The C library's and (where it has named locales) the C++ library's locale of the whole
// process, as a host sets them. False when the locale is not installed.
bool SetHostLocale(const char* name)
{
#if defined(_WIN32)
  return std::setlocale(LC_ALL, name == nullptr ? "C" : name) != nullptr;
#else
  try
  {
    std::locale::global(name == nullptr ? std::locale::classic() : std::locale(name));
  }
  catch (const std::runtime_error&)
  {
    return false;
  }
  return std::setlocale(LC_ALL, name == nullptr ? "C" : name) != nullptr;
#endif
}

// Locales whose numbers have a decimal comma, by the system's names for them.
#if defined(_WIN32)
const char* const kCommaLocales[] = {"German_Germany.1252", "French_France.1252",
                                     "Russian_Russia.1251"};
#else
const char* const kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
#endif

struct Input
{
  const char* file;
  const char* extension;
};

const Input kInputs[] = {
    {"torus-ascii.stl", "stl"}, {"part-ascii.ply", "ply"}, {"scan.obj", "obj"}};

TEST(HostLocale, CommaDecimalLocalesGiveTheBytesOfTheCLocale)
{
  ScratchDir scratch;
  SetHostLocale(nullptr);
  ASSERT_TRUE(
      emwtest::WriteStl(emwtest::MakeBumpyTorus(120, 60), scratch / "torus-ascii.stl", false));
  ASSERT_TRUE(
      emwtest::WritePly(emwtest::MakeCylinderPart(96, 80), scratch / "part-ascii.ply", false));
  ASSERT_TRUE(emwtest::WriteObj(emwtest::MakeTerrainScan(90, 90), scratch / "scan.obj"));

  std::map<std::string, RunResult> inC;
  for (const Input& input : kInputs)
  {
    const std::string dir = scratch / (std::string("C-") + input.extension);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    inC[input.file] = EmbedExtractReport(dir, "../" + std::string(input.file), input.extension);
    const RunResult& c = inC[input.file];
    ASSERT_EQ(c.embed, 0) << input.file;
    ASSERT_EQ(c.extract, 0) << input.file;
    ASSERT_EQ(c.watermark, emwtest::kSampleId) << input.file;
    ASSERT_NE(c.report.find("\"confidence\":1.0000"), std::string::npos) << c.report;
  }

  for (const char* locale : kCommaLocales)
  {
    ASSERT_TRUE(SetHostLocale(locale))
        << locale << " is not installed: scripts/setup.sh --test generates it";
    // The premise: the C library writes this locale's numbers with a comma.
    char half[16];
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    EXPECT_STREQ(half, "0,5") << locale;
    for (const Input& input : kInputs)
    {
      const std::string dir = scratch / (std::string(locale) + "-" + input.extension);
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      const RunResult r = EmbedExtractReport(dir, "../" + std::string(input.file), input.extension);
      const RunResult& c = inC[input.file];
      SCOPED_TRACE(std::string(locale) + ", " + input.file);
      EXPECT_EQ(r.embed, c.embed);
      EXPECT_EQ(r.extract, c.extract);
      EXPECT_EQ(r.watermark, c.watermark);
      EXPECT_EQ(r.report, c.report);
      for (const auto& [name, bytes] : c.files)
      {
        EXPECT_TRUE(r.files.at(name) == bytes) << name << " differs";
      }
    }
    // A message callback runs in the host's locale, while the run around it stays in "C": the
    // options export's run, its logs in a folder, gives the plain export's output bytes.
    {
      const std::string dir = scratch / (std::string(locale) + "-options");
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      ScopedWorkingDir here(dir);
      struct Seen
      {
        std::vector<std::string> halves;
      } seen;
      EMwatermarkOptions options = {};
      options.size = sizeof options;
      const std::u16string logs = U16("logs");
      options.logFolder = reinterpret_cast<const EMchar16*>(logs.c_str());
      options.messageContext = &seen;
      options.message = [](void* context, const char*, int, int)
      {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        static_cast<Seen*>(context)->halves.push_back(text);
      };
      const std::u16string in = U16("../torus-ascii.stl"), out = U16("marked.stl"),
                           mark = U16(emwtest::kSampleId);
      EXPECT_EQ(AddWatermarkToModelWithOptions32(reinterpret_cast<const EMchar16*>(in.c_str()),
                                                 reinterpret_cast<const EMchar16*>(mark.c_str()),
                                                 reinterpret_cast<const EMchar16*>(out.c_str()),
                                                 &options),
                0);
      EXPECT_FALSE(seen.halves.empty());
      for (const std::string& inCallback : seen.halves)
      {
        EXPECT_EQ(inCallback, "0,5") << locale;
      }
      EXPECT_TRUE(emwtest::ReadFile("marked.stl") == inC["torus-ascii.stl"].files["marked.stl"]);
    }
    // The host's own setting is left as it was.
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    EXPECT_STREQ(half, "0,5") << locale;
  }
  SetHostLocale(nullptr);
}

} // namespace
