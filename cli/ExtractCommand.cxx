// `emwatermark extract` and `emwatermark verify`: reading a watermark back from one file.
#include "CommandOptions.h"
#include "Commands.h"
#include "ExtractReport.h"
#include "MarkPictures.h"
#include "VtkMessages.h"

#include "EMwatermark.h"
#include "entry/ExtractionRun.h"
#include "extraction/WatermarkExtraction.h"
#include "platform/FileAccess.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <iostream>

namespace emcli
{
namespace
{

using emw::ExtractionVerdict;
using emw::WatermarkReading;

// The exit codes promised here are the ones RunExtract returns, so the two change together. The
// platform test only picks one of two endings for the --png entry; the neighbouring literals join
// into one string either way.
const char* const kExtractHelp =
    "usage: emwatermark extract [--json] [--verbose] MODEL...\n"
    "       emwatermark extract [--json] [--png FILE] [--marks-ply FILE] MODEL\n"
    "\n"
    "Reads the watermark back from each MODEL (.stl, .ply or .obj) and prints it with the\n"
    "verdict (found; damaged: the marks are there but the watermark cannot be read reliably;\n"
    "or not found) and the share of the triangle votes that agree. Writes no file and no log.\n"
    "\n"
    "Options:\n"
    "  --json            print one JSON object per model, one per line\n"
    "  --png FILE        render the marks, their fans and groups and the groups' vote\n"
#if defined(_WIN32) || defined(__APPLE__)
    "                    agreement into FILE (one MODEL only)\n"
#else
    "                    agreement into FILE (one MODEL only; under xvfb-run when no DISPLAY\n"
    "                    is set)\n"
#endif
    "  --marks-ply FILE  write the same colours as a PLY, one colour per face (one MODEL only)\n"
    "  --verbose         show VTK's own messages (a reader's errors) on standard error\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "Exits 0 when a watermark was found in every model, otherwise the worst of: 1 when one is\n"
    "damaged or not found, 2 when a model cannot be read or on a usage error.\n";

// RunVerify returns these codes: a damaged reading and an absent one both exit 1, just like a
// different watermark, and only the printed report tells them apart.
const char* const kVerifyHelp =
    "usage: emwatermark verify [--json] [--verbose] MODEL WATERMARK\n"
    "\n"
    "Tells whether MODEL carries WATERMARK (32 characters, each 0 or 1).\n"
    "\n"
    "Options:\n"
    "  --json      print the reading and the answer as one JSON object\n"
    "  --verbose   show VTK's own messages (a reader's errors) on standard error\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exits 0 when MODEL carries WATERMARK, 1 when it carries another one, a damaged one or\n"
    "none, 2 when the model cannot be read or on a usage error.\n";

// verify's options, both plain switches. The true in the list below marks the options that are
// followed by a value, which RunExtract fetches with Value().
const std::vector<OptionSpec> kReadOptions = {{"--json"}, {"--verbose"}};
const std::vector<OptionSpec> kExtractOptions = {
    {"--json"}, {"--verbose"}, {"--png", true}, {"--marks-ply", true}};

// Reads MODEL; on a reading failure reports it and returns false.
bool ReadModelWatermark(const std::string& model, bool json, WatermarkReading& reading)
{
  // Opened by its UTF-8 name; a refusal shows it in the system code page, as the exports do.
  reading = emw::ReadWatermarkOfModel(model, emw::SystemNarrowFromUtf8(model).value_or(model));
  // Status 0 says only that the model was read. The verdict may still be damaged or not found, so
  // callers look at it themselves after a true.
  if (reading.status == 0)
  {
    return true;
  }
  // With --json a failed model still puts an object on standard output, so a script gets an answer
  // for each model; the English line goes to standard error in both modes.
  if (json)
  {
    std::cout << ErrorJson(model, reading.status) << "\n";
  }
  // The system's reason is asked for only with this status, which a file that could not be opened
  // can share with one that holds too little. An empty reason drops the parentheses from the line.
  const std::string reason =
      reading.status == EMWATERMARK_TOO_FEW_POINTS ? emw::WhyUnreadable(model) : std::string();
  std::cerr << "emwatermark: " << model << (reason.empty() ? "" : " (" + reason + ")") << ": "
            << DescribeReadFailure(reading.status) << " (code " << reading.status << ")\n";
  return false;
}

} // namespace

// Checks the whole command line before any model is read, then handles the models one by one:
// read, report, picture if asked, and fold the outcome into the exit code. A model that fails does
// not stop those after it, but a picture that fails ends the run.
int RunExtract(const std::vector<std::string>& args)
{
  const ParsedOptions parsed = ParseOptions(args, kExtractOptions);
  if (parsed.help)
  {
    std::cout << kExtractHelp;
    return kExitOk;
  }
  // Either picture option limits the run to one MODEL, because each names a single output file
  // that a second model would have to share.
  const bool pictures = parsed.Has("--png") || parsed.Has("--marks-ply");
  if (parsed.positional.empty() || !parsed.error.empty() ||
      (pictures && parsed.positional.size() != 1))
  {
    // A parse error is reported ahead of the other two causes. The last branch is reached only
    // when no MODEL was given, with or without a picture option.
    if (!parsed.error.empty())
    {
      std::cerr << "emwatermark: " << parsed.error << "\n";
    }
    else if (pictures && !parsed.positional.empty())
    {
      std::cerr << "emwatermark: --png and --marks-ply picture one MODEL\n";
    }
    else
    {
      std::cerr << "emwatermark: extract needs a MODEL\n";
    }
    std::cerr << "usage: emwatermark extract [--json] [--verbose] MODEL...\n"
                 "       emwatermark extract [--json] [--png FILE] [--marks-ply FILE] MODEL\n";
    return kExitUsage;
  }
  if (parsed.Has("--png"))
  {
    // Before the model is read: a picture that cannot be written is a usage error.
    const std::string why = WhyNoPicture(parsed.Value("--png"));
    if (!why.empty())
    {
      std::cerr << "emwatermark: " << why << "\n";
      return kExitUsage;
    }
  }
  // Set before the first read, so that the choice already holds for a reader's errors on the first
  // model.
  ShowVtkMessages(parsed.Has("--verbose"));
  const bool json = parsed.Has("--json");
  // Exit codes grow with severity, so the maximum keeps the worst. A found model, then a damaged
  // one, then a found one give 0, then max(0, 1) = 1, then max(1, 0) = 1.
  int worst = kExitOk;
  for (size_t i = 0; i < parsed.positional.size(); ++i)
  {
    const std::string& model = parsed.positional[i];
    if (!json && i > 0)
    {
      std::cout << "\n"; // the text reports of several models, apart
    }
    WatermarkReading reading;
    if (!ReadModelWatermark(model, json, reading))
    {
      // The failure is already reported by ReadModelWatermark; it only has to be remembered here
      // before the next model gets its turn.
      worst = std::max(worst, FailureExit(reading.status, kExitUsage));
      continue;
    }
    if (json)
    {
      std::cout << ReadingJson(model, reading) << "\n";
    }
    else
    {
      std::cout << ReadingText(model, reading);
    }
    // Flushed for each model, so a finished report is out before the pictures are drawn or the
    // next, perhaps slow, model is read.
    std::cout << std::flush;
    // Pictures are attempted whatever the verdict, so the marks of a damaged model can be looked
    // at too. Returning at once skips no model, since pictures imply exactly one; the usage code
    // then replaces the verdict's.
    if (pictures && !WriteMarkPictures(model, parsed.Value("--png"), parsed.Value("--marks-ply"),
                                       parsed.Has("--verbose")))
    {
      return kExitUsage;
    }
    // Damaged and not found count alike: anything but Found raises the result to at least
    // kExitFailed.
    worst = std::max(worst, reading.verdict == ExtractionVerdict::Found ? kExitOk : kExitFailed);
  }
  return worst;
}

// Settles everything that can be judged from the arguments alone before reading the model, then
// compares the reading with the expected text and turns the answer into a report and an exit code.
int RunVerify(const std::vector<std::string>& args)
{
  const ParsedOptions parsed = ParseOptions(args, kReadOptions);
  if (parsed.help)
  {
    std::cout << kVerifyHelp;
    return kExitOk;
  }
  if (parsed.positional.size() != 2 || !parsed.error.empty())
  {
    std::cerr << "emwatermark: "
              << (!parsed.error.empty()
                      ? parsed.error
                      : "verify takes a MODEL and a WATERMARK, not " +
                            std::to_string(parsed.positional.size()) +
                            (parsed.positional.size() == 1 ? " argument" : " arguments"))
              << "\n";
    std::cerr << "usage: emwatermark verify [--json] [--verbose] MODEL WATERMARK\n";
    return kExitUsage;
  }
  ShowVtkMessages(parsed.Has("--verbose"));
  const bool json = parsed.Has("--json");
  const std::string& model = parsed.positional[0];
  const std::string& expected = parsed.positional[1];
  // Tested before the model is read, so a mistyped watermark is a usage error and not a mismatch.
  // The message gives the length because one missing digit among 32 is hard to see.
  if (!IsWatermarkText(expected))
  {
    std::cerr << "emwatermark: the watermark must be 32 characters, each 0 or 1 (got \"" << expected
              << "\", " << expected.size() << " characters)\n";
    return kExitUsage;
  }
  WatermarkReading reading;
  if (!ReadModelWatermark(model, json, reading))
  {
    return FailureExit(reading.status, kExitUsage);
  }
  // Equal text is not enough: the verdict must be Found as well, so a damaged reading never
  // confirms a watermark. The reports and the exit code all use this one value.
  const bool match = reading.verdict == ExtractionVerdict::Found && reading.watermark == expected;
  if (json)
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
