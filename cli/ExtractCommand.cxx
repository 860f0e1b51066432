// `emwatermark extract` and `emwatermark verify`: reading a watermark back from one file.
#include "Commands.h"
#include "ExtractReport.h"

#include "entry/ExtractionRun.h"
#include "extraction/WatermarkExtraction.h"

#include <iostream>

namespace emcli
{
namespace
{

using emw::ExtractionVerdict;
using emw::WatermarkReading;

struct Arguments
{
  std::vector<std::string> positional;
  bool json = false;
  bool unknownOption = false;
};

Arguments ParseArguments(const std::vector<std::string>& args)
{
  Arguments parsed;
  for (const std::string& arg : args)
  {
    if (arg == "--json")
    {
      parsed.json = true;
    }
    else if (arg.size() > 1 && arg[0] == '-')
    {
      parsed.unknownOption = true;
    }
    else
    {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

// Reads MODEL; on a reading failure reports it and returns false.
bool ReadModelWatermark(const std::string& model, bool json, WatermarkReading& reading)
{
  reading = emw::ReadWatermarkOfModel(model);
  if (reading.status == 0)
  {
    return true;
  }
  if (json)
  {
    std::cout << ErrorJson(model, reading.status) << "\n";
  }
  std::cerr << "emwatermark: " << model << ": " << DescribeReadFailure(reading.status) << " (code "
            << reading.status << ")\n";
  return false;
}

} // namespace

int RunExtract(const std::vector<std::string>& args)
{
  const Arguments parsed = ParseArguments(args);
  if (parsed.positional.size() != 1 || parsed.unknownOption)
  {
    std::cerr << "usage: emwatermark extract MODEL [--json]\n";
    return kExitUsage;
  }
  const std::string& model = parsed.positional[0];
  WatermarkReading reading;
  if (!ReadModelWatermark(model, parsed.json, reading))
  {
    return FailureExit(reading.status, kExitUsage);
  }
  if (parsed.json)
  {
    std::cout << ReadingJson(model, reading) << "\n";
  }
  else
  {
    std::cout << ReadingText(model, reading);
  }
  return reading.verdict == ExtractionVerdict::Found ? kExitOk : kExitFailed;
}

int RunVerify(const std::vector<std::string>& args)
{
  const Arguments parsed = ParseArguments(args);
  if (parsed.positional.size() != 2 || parsed.unknownOption)
  {
    std::cerr << "usage: emwatermark verify MODEL WATERMARK [--json]\n";
    return kExitUsage;
  }
  const std::string& model = parsed.positional[0];
  const std::string& expected = parsed.positional[1];
  if (!IsWatermarkText(expected))
  {
    std::cerr << "emwatermark: the watermark must be 32 characters, each 0 or 1 (got \"" << expected
              << "\", " << expected.size() << " characters)\n";
    return kExitUsage;
  }
  WatermarkReading reading;
  if (!ReadModelWatermark(model, parsed.json, reading))
  {
    return FailureExit(reading.status, kExitUsage);
  }
  const bool match = reading.verdict == ExtractionVerdict::Found && reading.watermark == expected;
  if (parsed.json)
  {
    std::cout << VerifyJson(model, expected, reading, match) << "\n";
  }
  else
  {
    std::cout << VerifyText(model, expected, reading, match);
  }
  return match ? kExitOk : kExitFailed;
}

} // namespace emcli
