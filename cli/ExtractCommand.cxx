// `emwatermark extract` and `emwatermark verify`: reading a watermark back from one file.
#include "Commands.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "extraction/WatermarkExtraction.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace emcli
{
namespace
{

using emw::ExtractionReason;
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

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text)
{
  const std::string utf8 = emw::Utf8FromUtf16(emw::Utf16FromUtf8(text));
  std::string out = "\"";
  for (unsigned char c : utf8)
  {
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += static_cast<char>(c);
    }
    else if (c < 0x20)
    {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
    else
    {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value, const char* format)
{
  if (!std::isfinite(value))
  {
    return "null";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double MajorityShare(const emw::GroupVotes& votes)
{
  const int total = votes.zeros + votes.ones;
  return total > 0 ? static_cast<double>(std::max(votes.zeros, votes.ones)) / total : 0.0;
}

std::string DescribeReason(const WatermarkReading& r)
{
  std::ostringstream text;
  switch (r.reason)
  {
  case ExtractionReason::None:
    break;
  case ExtractionReason::NoTopVertex:
    text << "the model has no vertex";
    break;
  case ExtractionReason::TooManyTopVertices:
    text << "no vertex stands out by its valence (four or more share the top valence "
         << (r.marks.empty() ? 0 : r.marks.front().valence) << ")";
    break;
  case ExtractionReason::ValenceTooClose:
    text << "the top valence " << (r.marks.empty() ? 0 : r.marks.front().valence)
         << " exceeds the next one (" << r.runnerUpValence << ") by less than 2";
    break;
  case ExtractionReason::NoFan:
    text << "a vertex of top valence lacks the fan of new points that marks a watermark";
    break;
  case ExtractionReason::UncertainGroups:
    text << r.uncertainGroups.size() << " of " << emw::kGroupCount
         << " groups vote too close to chance";
    break;
  case ExtractionReason::Uncorrectable:
    text << "the codeword read has more errors than the code can correct";
    break;
  case ExtractionReason::ReliableGroupWrong:
    text << "the code would change group " << r.syndrome << ", whose vote was clear";
    break;
  case ExtractionReason::MarksDisagree:
    text << "some marks read one watermark, others another";
    break;
  case ExtractionReason::NaturalOrder:
    text << "the corner order reads as all zeros, which is what a regular mesh's own corner "
            "order reads as; the all-zero watermark cannot be told from it";
    break;
  case ExtractionReason::CornerMapTied:
    text << "the votes are as clear with the corners read in two different orders, so which "
            "corner carries the bit cannot be told";
    break;
  }
  return text.str();
}

std::string ReadingJson(const std::string& model, const WatermarkReading& r)
{
  std::ostringstream json;
  const bool found = r.verdict == ExtractionVerdict::Found;
  json << "{\"model\":" << JsonString(model)
       << ",\"verdict\":" << JsonString(emw::VerdictName(r.verdict))
       << ",\"reason\":" << JsonString(emw::ReasonKey(r.reason))
       << ",\"watermark\":" << (found ? JsonString(r.watermark) : "null")
       << ",\"confidence\":" << JsonNumber(r.confidence, "%.4f")
       << ",\"codeword\":" << (found ? JsonString(r.codeword) : "null")
       << ",\"codewordRead\":" << (r.codewordRead.empty() ? "null" : JsonString(r.codewordRead))
       << ",\"correctedGroup\":";
  if (found && r.correctedPosition != 0)
  {
    json << r.correctedPosition;
  }
  else
  {
    json << "null";
  }
  json << ",\"uncertainGroups\":[";
  for (size_t i = 0; i < r.uncertainGroups.size(); ++i)
  {
    json << (i ? "," : "") << r.uncertainGroups[i];
  }
  json << "],\"groupAgreement\":[";
  for (size_t g = 0; g < r.pooled.size(); ++g)
  {
    json << (g ? "," : "") << JsonNumber(MajorityShare(r.pooled[g]), "%.3f");
  }
  json << "],\"marks\":[";
  for (size_t m = 0; m < r.marks.size(); ++m)
  {
    const emw::MarkReading& mark = r.marks[m];
    json << (m ? "," : "") << "{\"point\":" << mark.pointId << ",\"valence\":" << mark.valence
         << ",\"position\":[" << JsonNumber(mark.position[0], "%.9g") << ","
         << JsonNumber(mark.position[1], "%.9g") << "," << JsonNumber(mark.position[2], "%.9g")
         << "],\"fanPoints\":" << mark.fanPoints << ",\"used\":" << (mark.used ? "true" : "false")
         << "}";
  }
  json << "],\"topVertexCount\":" << r.topVertexCount
       << ",\"runnerUpValence\":" << r.runnerUpValence << "}";
  return json.str();
}

std::string DescribeReadFailure(int code)
{
  return code == EMWATERMARK_BAD_INPUT_PATH
             ? "the path does not end in OBJ, obj, STL, stl, PLY or ply"
             : "the model could not be read, or holds no triangle";
}

std::string ErrorJson(const std::string& model, int code)
{
  return "{\"model\":" + JsonString(model) +
         ",\"verdict\":\"error\",\"error\":" + JsonString(DescribeReadFailure(code)) +
         ",\"code\":" + std::to_string(code) + "}";
}

void PrintReading(const std::string& model, const WatermarkReading& r)
{
  std::cout << "model: " << model << "\n";
  std::cout << "verdict: " << emw::VerdictName(r.verdict);
  if (r.reason != ExtractionReason::None)
  {
    std::cout << " (" << DescribeReason(r) << ")";
  }
  std::cout << "\n";
  if (r.verdict == ExtractionVerdict::Found)
  {
    std::cout << "watermark: " << r.watermark << "\n";
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", r.confidence);
    std::cout << "confidence: " << share << " (the share of triangle votes that agree; "
              << std::count_if(r.marks.begin(), r.marks.end(),
                               [](const emw::MarkReading& m) { return m.used; })
              << " of " << r.marks.size() << " marks read, ";
    if (r.correctedPosition != 0)
    {
      std::cout << "group " << r.correctedPosition << " settled by the code)\n";
    }
    else
    {
      std::cout << "no group corrected)\n";
    }
  }
  else if (!r.codewordRead.empty())
  {
    std::cout << "codeword read: " << r.codewordRead << " (not a reliable watermark)\n";
  }
}

// Reads MODEL; on a reading failure reports it and returns false.
bool ReadModelWatermark(const std::string& model, bool json, WatermarkReading& reading)
{
  reading = emw::ExtractWatermarkFromFile(model);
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
    return kExitUsage;
  }
  if (parsed.json)
  {
    std::cout << ReadingJson(model, reading) << "\n";
  }
  else
  {
    PrintReading(model, reading);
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
    return kExitUsage;
  }
  const bool match = reading.verdict == ExtractionVerdict::Found && reading.watermark == expected;
  if (parsed.json)
  {
    std::string json = ReadingJson(model, reading);
    json.pop_back(); // the closing brace
    std::cout << json << ",\"expected\":" << JsonString(expected)
              << ",\"match\":" << (match ? "true" : "false") << "}\n";
  }
  else if (match)
  {
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", reading.confidence);
    std::cout << model << " carries " << expected << " (confidence " << share << ")\n";
  }
  else if (reading.verdict == ExtractionVerdict::Found)
  {
    std::cout << model << " carries another watermark: " << reading.watermark << "\n";
  }
  else if (reading.verdict == ExtractionVerdict::Damaged)
  {
    std::cout << model << " bears the marks of a watermark, but it cannot be read ("
              << DescribeReason(reading) << "), so " << expected << " is not confirmed\n";
  }
  else
  {
    std::cout << model << " carries no watermark (" << DescribeReason(reading) << ")\n";
  }
  return match ? kExitOk : kExitFailed;
}

} // namespace emcli
