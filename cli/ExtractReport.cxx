// The reports of extract and verify; the commands themselves are in ExtractCommand.cxx.
#include "ExtractReport.h"

#include "Commands.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace emcli
{
namespace
{

using emw::ExtractionReason;
using emw::ExtractionVerdict;
using emw::WatermarkReading;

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

} // namespace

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
  if (code == EMWATERMARK_INTERNAL_ERROR)
  {
    return DescribeResultCode(code);
  }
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

std::string ReadingText(const std::string& model, const WatermarkReading& r)
{
  std::ostringstream text;
  text << "model: " << model << "\n";
  text << "verdict: " << emw::VerdictName(r.verdict);
  if (r.reason != ExtractionReason::None)
  {
    text << " (" << DescribeReason(r) << ")";
  }
  text << "\n";
  if (r.verdict == ExtractionVerdict::Found)
  {
    text << "watermark: " << r.watermark << "\n";
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", r.confidence);
    text << "confidence: " << share << " (the share of triangle votes that agree; "
         << std::count_if(r.marks.begin(), r.marks.end(),
                          [](const emw::MarkReading& m) { return m.used; })
         << " of " << r.marks.size() << " marks read, ";
    if (r.correctedPosition != 0)
    {
      text << "group " << r.correctedPosition << " settled by the code)\n";
    }
    else
    {
      text << "no group corrected)\n";
    }
  }
  else if (!r.codewordRead.empty())
  {
    text << "codeword read: " << r.codewordRead << " (not a reliable watermark)\n";
  }
  return text.str();
}

std::string VerifyJson(const std::string& model, const std::string& expected,
                       const WatermarkReading& reading, bool match)
{
  std::string json = ReadingJson(model, reading);
  json.pop_back(); // the closing brace
  return json + ",\"expected\":" + JsonString(expected) +
         ",\"match\":" + (match ? "true" : "false") + "}";
}

std::string VerifyText(const std::string& model, const std::string& expected,
                       const WatermarkReading& reading, bool match)
{
  std::ostringstream text;
  if (match)
  {
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", reading.confidence);
    text << model << " carries " << expected << " (confidence " << share << ")\n";
  }
  else if (reading.verdict == ExtractionVerdict::Found)
  {
    text << model << " carries another watermark: " << reading.watermark << "\n";
  }
  else if (reading.verdict == ExtractionVerdict::Damaged)
  {
    text << model << " bears the marks of a watermark, but it cannot be read ("
         << DescribeReason(reading) << "), so " << expected << " is not confirmed\n";
  }
  else
  {
    text << model << " carries no watermark (" << DescribeReason(reading) << ")\n";
  }
  return text.str();
}

} // namespace emcli
