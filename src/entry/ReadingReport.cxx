// The JSON document of a reading.
#include "entry/ReadingReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace emw
{
namespace
{

// The larger side's share: 7 zeros and 3 ones give 0.7, a tie 0.5. Without votes it is 0.0, which
// avoids dividing by zero and lies below the share of any group that has votes.
double MajorityShare(const GroupVotes& votes)
{
  const int total = votes.zeros + votes.ones;
  return total > 0 ? static_cast<double>(std::max(votes.zeros, votes.ones)) / total : 0.0;
}

// How the floating-point values a member holds (itself or its elements) are written: to_chars
// gives printf's "%.4f", "%.3f" and "%.9g" as in the "C" locale, whatever the host's.
struct FloatFormat
{
  std::chars_format form;
  int precision;
};

FloatFormat FloatFormatOf(const std::string& member)
{
  // The member's name alone decides, so a new fractional member gets 9 significant digits unless
  // it is named here.
  if (member == "confidence")
  {
    return {std::chars_format::fixed, 4};
  }
  if (member == "groupAgreement")
  {
    return {std::chars_format::fixed, 3};
  }
  return {std::chars_format::general, 9}; // mark positions
}

void AppendText(const Report& value, const FloatFormat& floatFormat, std::string& out)
{
  switch (value.type())
  {
  case Report::value_t::object:
  {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items())
    {
      out += first ? "" : ",";
      first = false;
      // The library quotes and escapes the key. Its default error handler would throw on invalid
      // UTF-8, hence replace.
      out += Report(key).dump(-1, ' ', false, Report::error_handler_t::replace);
      out += ':';
      // The key's format passes down through arrays, so 0.7 in groupAgreement prints as 0.700. An
      // object inside an array picks again by its own keys.
      AppendText(member, FloatFormatOf(key), out);
    }
    out += '}';
    break;
  }
  case Report::value_t::array:
  {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i)
    {
      out += i ? "," : "";
      AppendText(value[i], floatFormat, out);
    }
    out += ']';
    break;
  }
  case Report::value_t::number_float:
  {
    const double number = value.get<double>();
    // JSON has no NaN or infinity, while to_chars would write them as words and break the
    // document.
    if (!std::isfinite(number))
    {
      out += "null";
      break;
    }
    char text[64];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, number, floatFormat.form, floatFormat.precision);
    if (written.ec != std::errc())
    {
      out += "null"; // cannot happen for the shares and coordinates written here
      break;
    }
    // to_chars adds no terminating zero, so the end of the text comes from ptr.
    out.append(text, written.ptr);
    break;
  }
  default:
    out += value.dump(-1, ' ', false, Report::error_handler_t::replace);
    break;
  }
}

} // namespace

Report ReadingReport(const std::string& model, const WatermarkReading& r)
{
  const bool found = r.verdict == ExtractionVerdict::Found;
  Report report;
  report["model"] = model;
  report["verdict"] = VerdictName(r.verdict);
  report["reason"] = ReasonKey(r.reason);
  // Null unless the verdict is Found, so that the bits of a damaged reading cannot pass for an ID;
  // codewordRead below does not depend on the verdict.
  report["watermark"] = found ? Report(r.watermark) : Report(nullptr);
  report["confidence"] = r.confidence;
  report["codeword"] = found ? Report(r.codeword) : Report(nullptr);
  report["codewordRead"] = r.codewordRead.empty() ? Report(nullptr) : Report(r.codewordRead);
  report["correctedGroup"] =
      found && r.correctedPosition != 0 ? Report(r.correctedPosition) : Report(nullptr);
  // Set to an empty array first: with no groups the loop adds nothing, and the member would be
  // missing.
  report["uncertainGroups"] = Report::array();
  for (int group : r.uncertainGroups)
  {
    report["uncertainGroups"].push_back(group);
  }
  report["groupAgreement"] = Report::array();
  for (const GroupVotes& votes : r.pooled)
  {
    report["groupAgreement"].push_back(MajorityShare(votes));
  }
  report["marks"] = Report::array();
  for (const MarkReading& mark : r.marks)
  {
    Report entry;
    entry["point"] = static_cast<long long>(mark.pointId);
    entry["valence"] = mark.valence;
    entry["position"] = {mark.position[0], mark.position[1], mark.position[2]};
    entry["fanPoints"] = mark.fanPoints;
    entry["used"] = mark.used;
    report["marks"].push_back(std::move(entry));
  }
  report["topVertexCount"] = r.topVertexCount;
  report["runnerUpValence"] = r.runnerUpValence;
  return report;
}

Report ReadingFailureReport(const std::string& model, int code, const std::string& error)
{
  // A failure has just these four members, so a consumer must look at the verdict before asking
  // for the others.
  Report report;
  report["model"] = model;
  report["verdict"] = "error";
  report["error"] = error;
  report["code"] = code;
  return report;
}

std::string ReportText(const Report& report)
{
  std::string out;
  // This format matters only to a root that is itself a number or an array; the members of an
  // object choose their own.
  AppendText(report, FloatFormat{std::chars_format::general, 9}, out);
  return out;
}

} // namespace emw
