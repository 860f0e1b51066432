// The reports of extract and verify; the commands themselves are in ExtractCommand.cxx.
#include "ExtractReport.h"

#include "Commands.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "entry/ReadingReport.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace emcli
{
namespace
{

using emw::ExtractionReason;
using emw::ExtractionVerdict;
using emw::WatermarkReading;

// Gives the reason as a phrase without capital or full stop, because ReadingText and VerifyText
// set it inside parentheses. The switch has no default, so a new ExtractionReason needs its own
// case here or it yields an empty text.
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
    // The marks may be empty, and front() on an empty vector is undefined, so the valence then
    // falls back to 0. The next case guards in the same way.
    text << "no vertex stands out by its valence (four or more share the top valence "
         << (r.marks.empty() ? 0 : r.marks.front().valence) << ")";
    break;
  case ExtractionReason::ValenceTooClose:
    // A lead of at least 2 is needed: a top valence of 12 over a next one of 11 leads by 1 and is
    // described here, while 12 over 10 would be enough.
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
    // Here the syndrome serves as the number of the group that the code wants to change.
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
  return emw::ReportText(emw::ReadingReport(model, r));
}

// Only an internal error keeps the general wording of DescribeResultCode. A bad path has its own
// sentence, and every other code falls through to the last one, so that sentence has to fit them
// all.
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
  return emw::ReportText(emw::ReadingFailureReport(model, code, DescribeReadFailure(code)));
}

// Builds the report from the top down: model, verdict with its reason, then either the watermark
// with its confidence or, for any other verdict, the raw codeword if one was read.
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
    // Four decimals, so a share of 0.98768 shows as 0.9877. snprintf is bounded by the buffer's
    // size and ends the text itself.
    std::snprintf(share, sizeof share, "%.4f", r.confidence);
    // Marks that were seen but not used stay in the total: three marks of which two were used
    // print as "2 of 3 marks read".
    text << "confidence: " << share << " (the share of triangle votes that agree; "
         << std::count_if(r.marks.begin(), r.marks.end(),
                          [](const emw::MarkReading& m) { return m.used; })
         << " of " << r.marks.size() << " marks read, ";
    // Position 0 means that the code corrected nothing, so a group number printed here is never 0.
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
    // Shown as a clue only, under another label than "watermark:", so that nobody takes it for a
    // confirmed result.
    text << "codeword read: " << r.codewordRead << " (not a reliable watermark)\n";
  }
  return text.str();
}

std::string VerifyJson(const std::string& model, const std::string& expected,
                       const WatermarkReading& reading, bool match)
{
  // Starts from the same report that extract prints and adds two keys, so a script can read both
  // commands' output with the same code.
  emw::Report report = emw::ReadingReport(model, reading);
  report["expected"] = expected;
  report["match"] = match;
  return emw::ReportText(report);
}

// Tells four answers apart: match, another watermark, damaged, none. The order matters, since the
// second test relies on match being false: a Found verdict that gets there must have read
// different text.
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
    // Damaged marks neither prove nor rule out the expected watermark, so the sentence says "not
    // confirmed" and gives the reason.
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
