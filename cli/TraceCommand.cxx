// `emwatermark trace`: naming the recipient whose copy a suspect model is, from the original
// model and the list of issued IDs.
#include "Commands.h"

#include "CommandOptions.h"
#include "CopiesManifest.h"
#include "EvidenceReport.h"
#include "IdListFile.h"
#include "ModelSearch.h"
#include "ProgressLine.h"
#include "TraceRegistration.h"
#include "VtkMessages.h"
#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "entry/IdList.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "io/Sha256Digest.h"
#include "platform/FileAccess.h"
#include "platform/TextEncoding.h"
#include "tracing/LeakedCopyTrace.h"
#include "tracing/ShapeSignature.h"

#include <vtkPolyData.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vtksys/FStream.hxx>

namespace emcli
{
namespace
{

// Follows the one-sentence error on standard error; the full help goes to standard output.
const char* const kTraceUsage =
    "usage: emwatermark trace SUSPECT --original MODEL --ids FILE [--key KEYFILE] [--json]\n"
    "                         [--threshold P] [--registry R] [--report FILE.html]\n"
    "                         [--verbose]\n"
    "       emwatermark trace SUSPECT --registry R --models DIR [--key KEYFILE] ...\n";

const char* const kTraceHelp =
    "usage: emwatermark trace SUSPECT --original MODEL --ids FILE [--key KEYFILE] [--json]\n"
    "                         [--threshold P] [--registry R] [--report FILE.html]\n"
    "                         [--verbose]\n"
    "       emwatermark trace SUSPECT --registry R --models DIR [--key KEYFILE] ...\n"
    "\n"
    "Names the issued ID that SUSPECT, a copy of MODEL that leaked (re-saved, converted,\n"
    "smoothed, cropped, moved or scaled), carries: the suspect is aligned to MODEL and every\n"
    "triangle the watermark turned in MODEL's copies votes for the bits it reads. A recipient\n"
    "is named only when the probability that a copy carrying none of the IDs would match as\n"
    "well is at most P.\n"
    "\n"
    "Options:\n"
    "  --original MODEL  the model the copies were made from (.stl, .ply or .obj)\n"
    "  --ids FILE        the issued IDs: one per line, optionally followed by a label, or the\n"
    "                    manifest.json a batch of copies writes\n"
    "  --key KEYFILE     the fingerprint key the copies were made with: the keyed geometric\n"
    "                    layer is read as well, and the verdict combines both layers\n"
    "  --threshold P     the largest false-accusation probability that names a recipient, in\n"
    "                    (0, 1] (default 1e-9)\n"
    "  --json            print the result as one JSON object\n"
    "  --registry R      record the trace (verdict, figures, the suspect's SHA-256) in the\n"
    "                    register R (a SQLite file or a postgresql:// address)\n"
    "  --models DIR      with --registry and without --original and --ids: the folder of the\n"
    "                    registered originals; the suspect's shape signature picks the nearest\n"
    "                    registered models, and each is traced against its issued IDs (the\n"
    "                    threshold shared among them) until one names a recipient\n"
    "  --report FILE     also write the evidence report: one self-contained HTML page with\n"
    "                    the verdict, each layer's figures and what they assume, the files'\n"
    "                    SHA-256, the key's identifier (never the key) and the pictures\n"
    "  --verbose         show VTK's own messages (a reader's errors) on standard error\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "On a terminal, a line counts the seconds of a trace that takes longer than one.\n"
    "Exits 0 when a recipient is named, 1 when none is, 2 when a file cannot be read or on a\n"
    "usage error.\n";

// The options marked true are the ones ParseTraceArguments reads a value from; --json and
// --verbose are only asked for their presence.
const std::vector<OptionSpec> kTraceOptions = {
    {"--original", true},  {"--ids", true},    {"--key", true},
    {"--threshold", true}, {"--json"},         {"--verbose"},
    {"--registry", true},  {"--report", true}, {"--models", true}};

// The parsed command line, where an empty string means an option was not given. RunTrace works on
// a copy, in which a register search replaces original and threshold with those actually used.
struct TraceArguments
{
  std::string suspect, original, ids, key, registry, report, models;
  bool json = false;
  bool verbose = false;
  double threshold = emw::kDefaultAccusationThreshold;
  bool help = false;
  std::string error; // the usage problem, in one sentence
};

bool EndsWith(const std::string& text, const std::string& end)
{
  // The length is compared first, as the subtraction would wrap round for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The threshold as a number in (0, 1], read as in the "C" locale.
bool ParseThreshold(const std::string& text, double& threshold)
{
  // The whole text must be consumed, so "1e-9x" fails, and so does "nan", which passes neither
  // comparison. A number out of range is still stored in threshold before false is returned, so
  // callers must go by the result.
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, threshold);
  return read.ec == std::errc() && read.ptr == end && threshold > 0.0 && threshold <= 1.0;
}

// Reads the options, then looks for the first usage problem and words it in error. The fields are
// filled even when there is an error, and help is kept apart from it, so that RunTrace can answer
// --help before it complains about anything else.
TraceArguments ParseTraceArguments(const std::vector<std::string>& args)
{
  const ParsedOptions options = ParseOptions(args, kTraceOptions);
  TraceArguments parsed;
  parsed.help = options.help;
  parsed.error = options.error;
  parsed.json = options.Has("--json");
  parsed.verbose = options.Has("--verbose");
  parsed.original = options.Value("--original");
  parsed.ids = options.Value("--ids");
  parsed.key = options.Value("--key");
  parsed.registry = options.Value("--registry");
  parsed.report = options.Value("--report");
  parsed.models = options.Value("--models");
  if (!options.positional.empty())
  {
    parsed.suspect = options.positional.front();
  }
  // A problem found by the option parser goes first: the checks below assume well-formed options.
  if (!parsed.error.empty())
  {
    return parsed;
  }
  if (options.Has("--threshold") && !ParseThreshold(options.Value("--threshold"), parsed.threshold))
  {
    parsed.error = "--threshold takes a probability in (0, 1], such as 1e-9, not \"" +
                   options.Value("--threshold") + "\"";
  }
  else if (options.positional.size() != 1)
  {
    parsed.error = options.positional.empty() ? std::string("trace needs the SUSPECT model")
                                              : "trace takes one SUSPECT model, not " +
                                                    std::to_string(options.positional.size());
  }
  else if (parsed.original.empty() && parsed.registry.empty())
  {
    // From here on, a missing original implies that a register was given, which is what the next
    // test builds on.
    parsed.error = "trace needs --original MODEL, the model the copies were made from";
  }
  else if (parsed.original.empty() && (parsed.models.empty() || !parsed.ids.empty()))
  {
    // Without an original the register supplies both model and IDs, so --models is required and
    // --ids refused. With --original, --registry stays allowed: it then only records the trace.
    parsed.error = parsed.models.empty()
                       ? "trace --registry without --original needs --models DIR, the folder of "
                         "the registered originals"
                       : "trace --registry without --original takes the issued IDs from the "
                         "register, not --ids";
  }
  else if (!parsed.original.empty() && !parsed.models.empty())
  {
    parsed.error = "--models is for a trace without --original";
  }
  else if (parsed.ids.empty() && !parsed.original.empty())
  {
    parsed.error = "trace needs --ids FILE, the issued IDs";
  }
  else if (options.Has("--report") && !EndsWith(parsed.report, ".html") &&
           !EndsWith(parsed.report, ".htm"))
  {
    // The ending is compared case-sensitively. Has is asked rather than the value, so an empty
    // file name is refused too instead of counting as no report.
    parsed.error = "--report takes a .html file name, not \"" + parsed.report + "\"";
  }
  return parsed;
}

std::string JsonText(const std::string& text)
{
  const std::string utf8 = emw::Utf8FromUtf16(emw::Utf16FromUtf8(text));
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i)
  {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // C1 controls (U+0080 to U+009F) are terminal controls too, as C0 and DEL are.
    const bool c1 =
        c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += static_cast<char>(c);
    }
    else if (c < 0x20 || c == 0x7f || c1)
    {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    c1 ? static_cast<unsigned char>(utf8[++i]) : c);
      out += escaped;
    }
    else
    {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Number(double value, const char* format = "%.6g")
{
  // JSON has no infinity or NaN, so such a value becomes null. The plain-text output uses this
  // function too and shows the same word.
  if (!std::isfinite(value))
  {
    return "null";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string IntList(const std::vector<int>& values)
{
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i)
  {
    out += (i ? "," : "") + std::to_string(values[i]);
  }
  return out + "]";
}

// The text for a duplicate is unfinished on purpose of its use: ReadIds appends the number of the
// line that had the ID first.
const char* ProblemText(emw::IdLineProblem problem)
{
  switch (problem)
  {
  case emw::IdLineProblem::WrongLength:
    return "not 32 characters";
  case emw::IdLineProblem::NotBinary:
    return "characters other than 0 and 1";
  case emw::IdLineProblem::Duplicate:
    return "repeats the ID of line";
  }
  return "";
}

// The path a failed trace concerns, or empty when it concerns no file.
std::string StatusPath(emw::TraceStatus status, const TraceArguments& a)
{
  // For an ID problem in a register search the result is empty too, since --ids is not given
  // there.
  switch (status)
  {
  case emw::TraceStatus::BadSuspectPath:
  case emw::TraceStatus::SuspectUnread:
    return a.suspect;
  case emw::TraceStatus::BadOriginalPath:
  case emw::TraceStatus::OriginalUnread:
  case emw::TraceStatus::OriginalUnmarked:
    return a.original;
  case emw::TraceStatus::NoIds:
    return a.ids;
  case emw::TraceStatus::Traced:
    break;
  }
  return "";
}

// The sentence for a failed trace, used after the path on standard error and as the error field of
// the JSON. A trace that ran has none.
const char* StatusText(emw::TraceStatus status)
{
  switch (status)
  {
  case emw::TraceStatus::Traced:
    return "";
  case emw::TraceStatus::BadSuspectPath:
    return "the suspect's path does not end in OBJ, obj, STL, stl, PLY or ply";
  case emw::TraceStatus::BadOriginalPath:
    return "the original's path does not end in OBJ, obj, STL, stl, PLY or ply";
  case emw::TraceStatus::SuspectUnread:
    return "the suspect could not be read, or holds no triangle";
  case emw::TraceStatus::OriginalUnread:
    return "the original could not be read, or holds no triangle";
  case emw::TraceStatus::OriginalUnmarked:
    return "the original is a model the library refuses to watermark, so no copy of it "
           "carries an ID";
  case emw::TraceStatus::NoIds:
    return "the ID file lists no ID";
  }
  return "";
}

std::string CandidateJson(const emw::CandidateScore& s, const std::vector<emw::IssuedId>& ids)
{
  // A score names its ID by position, so ids must be the very list the trace was given, in the
  // same order.
  const emw::IssuedId& id = ids[s.index];
  std::ostringstream json;
  json << "{\"watermark\":" << JsonText(id.id) << ",\"label\":" << JsonText(id.label)
       << ",\"falseAccusationProbability\":" << Number(s.falseAccusationProbability, "%.3g")
       << ",\"votes\":" << s.votes << ",\"agreeing\":" << s.agreeing
       << ",\"agreement\":" << Number(s.agreement, "%.4f")
       << ",\"otherCodewordChance\":" << Number(s.otherCodewordChance, "%.3g")
       << ",\"unrelatedOrderChance\":" << Number(s.unrelatedOrderChance, "%.3g")
       << ",\"weakestGroups\":" << IntList(s.weakestGroups)
       << ",\"contradictingGroups\":" << IntList(s.contradictingGroups)
       << ",\"uncertainGroups\":" << IntList(s.uncertainGroups) << "}";
  return json.str();
}

// The ID the verdict is about: the first one named, else the corner orders' best candidate;
// with its corner-order figures.
const emw::CandidateScore& Reported(const emw::TraceResult& r)
{
  if (!r.accused.empty())
  {
    for (const emw::CandidateScore& s : r.accusation.scores)
    {
      // The named ID's corner-order score is looked up by index, not by position in scores. If it
      // has no score there, the best candidate is reported instead.
      if (s.index == r.accused.front().index)
      {
        return s;
      }
    }
  }
  return r.accusation.best;
}

std::string IdJson(const emw::IssuedId& id)
{
  return "{\"watermark\":" + JsonText(id.id) + ",\"label\":" + JsonText(id.label) + "}";
}

// Each layer's figures, with the probability of every ID it names on its own; and every ID
// named, with the combined probability.
std::string LayersJson(const emw::TraceResult& r, const std::vector<emw::IssuedId>& ids,
                       double a_threshold)
{
  std::ostringstream json;
  json << ",\"layers\":{\"cornerOrder\":{\"named\":[";
  bool first = true;
  // The eligible IDs are split in two passes by their coalition: those without one are listed as
  // named by the corner orders, the others as framable along with the IDs that could have
  // combined.
  for (const emw::CandidateScore& s : r.accusation.eligible)
  {
    if (s.coalition.empty())
    {
      json << (first ? "" : ",") << "{\"watermark\":" << JsonText(ids[s.index].id)
           << ",\"label\":" << JsonText(ids[s.index].label)
           << ",\"falseAccusationProbability\":" << Number(s.falseAccusationProbability, "%.3g")
           << "}";
      first = false;
    }
  }
  // IDs the votes alone would name but that other issued IDs could have made together.
  json << "],\"framable\":[";
  // Starts the commas afresh for the second array.
  first = true;
  for (const emw::CandidateScore& s : r.accusation.eligible)
  {
    if (!s.coalition.empty())
    {
      json << (first ? "" : ",") << "{\"watermark\":" << JsonText(ids[s.index].id)
           << ",\"label\":" << JsonText(ids[s.index].label)
           << ",\"falseAccusationProbability\":" << Number(s.falseAccusationProbability, "%.3g")
           << ",\"coalition\":[";
      for (size_t k = 0; k < s.coalition.size(); ++k)
      {
        json << (k ? "," : "") << IdJson(ids[s.coalition[k]]);
      }
      json << "]}";
      first = false;
    }
  }
  json << "]}";
  // No probabilities means that the geometric layer took no part, and then its object is left out
  // of the JSON altogether. When it is present, there is a probability for each ID by position, so
  // best below always has an entry to point at.
  if (!r.geometricProbability.empty())
  {
    const emw::GeometricLayerReading& g = r.geometric;
    json << ",\"geometric\":{\"read\":" << (g.read ? "true" : "false")
         << ",\"coefficients\":" << g.coefficientCount << ",\"sampledPoints\":" << g.sampledPoints
         << ",\"residualSpread\":" << Number(g.residualSpread, "%.4g")
         << ",\"alignmentsRead\":" << r.geometricReads << ",\"named\":[";
    bool any = false;
    size_t best = 0;
    for (size_t i = 0; i < r.geometricProbability.size(); ++i)
    {
      // The strict comparison keeps the earlier ID on a tie: probabilities 0.2, 0.1, 0.1 make
      // index 1 the best.
      if (r.geometricProbability[i] < r.geometricProbability[best])
      {
        best = i;
      }
      if (r.geometricProbability[i] <= a_threshold)
      {
        // The statistics may be fewer than the probabilities; an ID without one shows 0 rather
        // than reading past the end.
        json << (any ? "," : "") << "{\"watermark\":" << JsonText(ids[i].id)
             << ",\"label\":" << JsonText(ids[i].label)
             << ",\"statistic\":" << Number(i < g.ids.size() ? g.ids[i].statistic : 0.0, "%.4g")
             << ",\"falseAccusationProbability\":" << Number(r.geometricProbability[i], "%.3g")
             << "}";
        any = true;
      }
    }
    json << "],\"best\":{\"watermark\":" << JsonText(ids[best].id)
         << ",\"label\":" << JsonText(ids[best].label)
         << ",\"statistic\":" << Number(best < g.ids.size() ? g.ids[best].statistic : 0.0, "%.4g")
         << ",\"falseAccusationProbability\":" << Number(r.geometricProbability[best], "%.3g")
         << "}}";
  }
  json << "},\"accused\":[";
  for (size_t i = 0; i < r.accused.size(); ++i)
  {
    // Here the probability is the combined one of the verdict; the two layers' own figures stand
    // beside it, so a reader can see what each contributed.
    const emw::AccusedId& a = r.accused[i];
    json << (i ? "," : "") << "{\"watermark\":" << JsonText(ids[a.index].id)
         << ",\"label\":" << JsonText(ids[a.index].label)
         << ",\"falseAccusationProbability\":" << Number(a.probability, "%.3g")
         << ",\"layer\":" << (a.byGeometricLayer ? "\"geometric\"" : "\"corner-order\"")
         << ",\"cornerOrderProbability\":" << Number(a.cornerOrderProbability, "%.3g")
         << ",\"geometricProbability\":" << Number(a.geometricProbability, "%.3g") << "}";
  }
  json << "]";
  return json.str();
}

// The whole result as one JSON object on one line. It needs a trace that ran and a non-empty ids,
// because the reported ID is looked up without a check. The text must end in the object's closing
// brace: RunTrace inserts the search's fields just before it.
std::string TraceJson(const TraceArguments& a, const emw::TraceResult& r,
                      const std::vector<emw::IssuedId>& ids)
{
  const emw::CandidateScore& best = Reported(r);
  const emw::IssuedId& id = ids[best.index];
  const emw::SimilarityTransform& t = r.alignment.transform;
  std::ostringstream json;
  // The figures at the top level are the corner orders' for the reported ID, whichever layer named
  // it; the combined probabilities are in the accused array.
  json << "{\"suspect\":" << JsonText(a.suspect) << ",\"original\":" << JsonText(a.original)
       << ",\"verdict\":" << (!r.accused.empty() ? "\"identified\"" : "\"not-identified\"")
       << ",\"watermark\":" << JsonText(id.id) << ",\"label\":" << JsonText(id.label)
       << ",\"falseAccusationProbability\":" << Number(best.falseAccusationProbability, "%.3g")
       << ",\"threshold\":" << Number(a.threshold, "%.3g") << ",\"votes\":" << best.votes
       << ",\"agreeing\":" << best.agreeing << ",\"agreement\":" << Number(best.agreement, "%.4f")
       << ",\"otherCodewordChance\":" << Number(best.otherCodewordChance, "%.3g")
       << ",\"unrelatedOrderChance\":" << Number(best.unrelatedOrderChance, "%.3g")
       << ",\"weakestGroups\":" << IntList(best.weakestGroups)
       << ",\"contradictingGroups\":" << IntList(best.contradictingGroups)
       << ",\"uncertainGroups\":" << IntList(best.uncertainGroups)
       << ",\"naturalOrder\":" << (r.accusation.naturalOrder ? "true" : "false")
       << ",\"codeword\":" << JsonText(emw::EncodeHamming(id.id, emw::kWatermarkLength))
       << ",\"groupVotes\":[";
  // One pair per group, zeros before ones, in group order.
  for (size_t g = 0; g < r.votes.groups.size(); ++g)
  {
    json << (g ? "," : "") << "[" << r.votes.groups[g].zeros << "," << r.votes.groups[g].ones
         << "]";
  }
  json << "],\"issuedIds\":" << ids.size() << ",\"marks\":" << r.markCount
       << ",\"layoutTriangles\":" << r.layoutTriangles
       << ",\"matchedTriangles\":" << r.votes.matchedTriangles
       << ",\"reversedTriangles\":" << r.votes.reversedTriangles
       << ",\"reversedCornerMap\":" << JsonText(emw::ReversedCornerMapName(r.votes.reversedMap))
       << ",\"cornerMapsTried\":" << r.votes.cornerMapsTried
       << ",\"alignmentsTried\":" << r.votes.alignmentsTried
       << ",\"alignment\":{\"scale\":" << Number(t.scale, "%.9g") << ",\"rotation\":[";
  // The rotation is written row by row as three arrays, with nine significant digits, more than
  // the quality figures get, since the transform may be applied again by a reader.
  for (int i = 0; i < 3; ++i)
  {
    json << (i ? "," : "") << "[" << Number(t.rotation[i][0], "%.9g") << ","
         << Number(t.rotation[i][1], "%.9g") << "," << Number(t.rotation[i][2], "%.9g") << "]";
  }
  json << "],\"translation\":[" << Number(t.translation[0], "%.9g") << ","
       << Number(t.translation[1], "%.9g") << "," << Number(t.translation[2], "%.9g")
       << "],\"rmsResidual\":" << Number(r.alignment.rmsResidual, "%.4g")
       << ",\"inlierShare\":" << Number(r.alignment.inlierShare, "%.4f")
       << ",\"inlierDistance\":" << Number(r.alignment.inlierDistance, "%.4g")
       << "},\"runnersUp\":[";
  for (size_t i = 0; i < r.accusation.runnersUp.size(); ++i)
  {
    json << (i ? "," : "") << CandidateJson(r.accusation.runnersUp[i], ids);
  }
  // LayersJson begins with its own comma and closes its own arrays, so only the outer brace is
  // left to add.
  json << "]" << LayersJson(r, ids, a.threshold) << "}";
  return json.str();
}

// The same result for a person to read. As in TraceJson, the main figures are those of the ID
// Reported picks, so a trace that names nobody still shows its best candidate, under that heading
// and not as a recipient.
void PrintTrace(const TraceArguments& a, const emw::TraceResult& r,
                const std::vector<emw::IssuedId>& ids)
{
  const emw::CandidateScore& best = Reported(r);
  const emw::IssuedId& id = ids[best.index];
  const bool identified = !r.accused.empty();
  std::cout << "suspect: " << ShownPath(a.suspect) << "\n";
  std::cout << "verdict: " << (identified ? "identified" : "not identified") << "\n";
  std::cout << (identified ? "recipient: " : "best candidate: ") << id.id;
  if (!id.label.empty())
  {
    std::cout << " (" << Shown(id.label) << ")";
  }
  std::cout << "\n";
  std::cout << "false-accusation probability: " << Number(best.falseAccusationProbability, "%.3g")
            << " (threshold " << Number(a.threshold, "%.3g") << ")\n";
  std::cout << "votes: " << best.agreeing << " of " << best.votes << " agree ("
            << Number(best.agreement, "%.4f") << "), " << best.contradictingGroups.size()
            << " groups clearly against, " << best.uncertainGroups.size() << " uncertain\n";
  // Starts at 1, as the first ID named is already shown as the recipient.
  for (size_t i = 1; i < r.accused.size(); ++i)
  {
    const emw::IssuedId& also = ids[r.accused[i].index];
    std::cout << "also named: " << also.id;
    if (!also.label.empty())
    {
      std::cout << " (" << also.label << ")";
    }
    std::cout << ", false-accusation probability " << Number(r.accused[i].probability, "%.3g")
              << "\n";
  }
  for (const emw::CandidateScore& s : r.accusation.eligible)
  {
    // Explains why an ID with convincing votes is not named on them: it is told only for the
    // reported ID, while the JSON lists each framable one.
    if (!s.coalition.empty() && s.index == best.index)
    {
      std::cout << "note: not named on the corner orders: other issued IDs could have made this "
                   "codeword together:";
      for (size_t m : s.coalition)
      {
        std::cout << " " << ids[m].id;
        if (!ids[m].label.empty())
        {
          std::cout << " (" << ids[m].label << ")";
        }
      }
      std::cout << "\n";
    }
  }
  if (r.accusation.naturalOrder)
  {
    std::cout << "note: the all-zero ID is never named: a regular mesh's own corner order reads "
                 "as it\n";
  }
  if (!r.geometricProbability.empty())
  {
    // The geometric layer's own best: the ID its pattern fits best.
    size_t at = 0;
    for (size_t i = 0; i < r.geometricProbability.size(); ++i)
    {
      // Finds the lowest probability, the earlier ID on a tie, in the same way as LayersJson, so
      // both outputs agree on the layer's best.
      at = r.geometricProbability[i] < r.geometricProbability[at] ? i : at;
    }
    std::cout << "geometric layer: ";
    if (!r.geometric.read)
    {
      std::cout << "not read\n";
    }
    else
    {
      std::cout << "best " << ids[at].id;
      if (!ids[at].label.empty())
      {
        std::cout << " (" << ids[at].label << ")";
      }
      std::cout << ", statistic "
                << Number(at < r.geometric.ids.size() ? r.geometric.ids[at].statistic : 0.0, "%.4g")
                << ", false-accusation probability " << Number(r.geometricProbability[at], "%.3g")
                << "\n";
    }
  }
  std::cout << "triangles: " << r.votes.matchedTriangles << " of " << r.layoutTriangles
            << " found in the suspect (" << r.votes.reversedTriangles << " turned over, read as "
            << emw::ReversedCornerMapName(r.votes.reversedMap) << ")\n";
  std::cout << "alignment: scale " << Number(r.alignment.transform.scale, "%.6g")
            << ", RMS residual " << Number(r.alignment.rmsResidual, "%.4g") << ", inliers "
            << Number(r.alignment.inlierShare, "%.4f") << "\n";
}

// The issued IDs: an ID list (one per line, each with an optional label), or the JSON
// manifest a batch of copies writes.
bool ReadIds(const std::string& path, std::vector<emw::IssuedId>& ids)
{
  // The ending alone decides how the file is read: .json in lower case is a manifest, anything
  // else a text list.
  const bool manifest = EndsWith(path, ".json");
  const std::optional<std::string> text =
      ReadListFile(path, !manifest, "the ID file cannot be read");
  // ReadListFile has already written the reason, so nothing is added here.
  if (!text)
  {
    return false;
  }
  // A list of nothing but bad lines would flood the terminal.
  constexpr size_t kShownErrors = 20;
  size_t errors = 0;
  const auto bad = [&](const std::string& where, const std::string& problem, const std::string& id)
  {
    // Errors past the limit are still counted, though not shown, since the count decides the
    // result for a manifest. With 25 bad entries, 20 lines appear and the file is refused.
    if (errors++ < kShownErrors)
    {
      std::cerr << ShownPath(path) << ":" << where << ": " << problem << ": " << Shown(id) << "\n";
    }
  };
  if (manifest)
  {
    // The entries are checked as the lines of a text list are: an ID given twice (a forged
    // label first, the real one after) would otherwise name whichever comes first.
    std::unordered_map<std::string, size_t> firstEntry;
    // The manifest is read again from its path; the text obtained above served to check that the
    // file is readable and within bounds.
    const std::vector<ManifestEntry> entries = ReadManifest(path);
    for (size_t i = 0; i < entries.size(); ++i)
    {
      const std::string where = "entry " + std::to_string(i + 1);
      const std::string& id = entries[i].id;
      if (id.size() != static_cast<size_t>(emw::kWatermarkLength))
      {
        bad(where, ProblemText(emw::IdLineProblem::WrongLength), id);
        continue;
      }
      if (!IsWatermarkText(id))
      {
        bad(where, ProblemText(emw::IdLineProblem::NotBinary), id);
        continue;
      }
      // emplace leaves an existing entry alone, so repeats are reported against the first one: if
      // entries 1, 4 and 6 hold the same ID, both 4 and 6 are said to repeat entry 1. Numbers are
      // stored from 1, as shown to the user.
      const auto inserted = firstEntry.emplace(id, i + 1);
      if (!inserted.second)
      {
        bad(where, "repeats the ID of entry " + std::to_string(inserted.first->second), id);
        continue;
      }
      ids.push_back({id, entries[i].label});
    }
    // Said only when no entry was bad, as bad entries have had their own lines.
    if (errors == 0 && ids.empty())
    {
      std::cerr << "emwatermark: " << ShownPath(path) << ": no ID read from the manifest\n";
      return false;
    }
    // One bad entry refuses the whole manifest. ids may then hold the good ones already, so a
    // caller must not use it after false.
    return errors == 0;
  }
  const emw::IdList list = emw::ParseIdList(*text);
  for (const emw::IdLineError& e : list.errors)
  {
    std::string problem = ProblemText(e.problem);
    if (e.problem == emw::IdLineProblem::Duplicate)
    {
      problem += " " + std::to_string(e.firstLine);
    }
    bad(std::to_string(e.line), problem, e.text);
  }
  if (!list.errors.empty())
  {
    // As with a manifest, a single bad line refuses the list: tracing against a partial list could
    // miss the real recipient.
    return false;
  }
  if (list.ids.empty())
  {
    std::cerr << "emwatermark: " << ShownPath(path) << ": no ID listed\n";
    return false;
  }
  for (size_t i = 0; i < list.ids.size(); ++i)
  {
    // Labels are matched by position, and an ID past the end of the labels gets an empty one.
    ids.push_back({list.ids[i], i < list.labels.size() ? list.labels[i] : std::string()});
  }
  return true;
}

// The search's figures, appended to the JSON of a trace without --original: the model found
// and every candidate, nearest first.
std::string ModelSearchJson(const std::vector<CandidateModel>& candidates, size_t found)
{
  std::ostringstream json;
  json << ",\"model\":" << JsonText(candidates[found].name)
       << ",\"modelSha256\":" << JsonText(candidates[found].sha256) << ",\"modelCandidates\":[";
  for (size_t i = 0; i < candidates.size(); ++i)
  {
    json << (i ? "," : "") << "{\"model\":" << JsonText(candidates[i].name)
         << ",\"shapeDistance\":" << Number(candidates[i].distance, "%.4g")
         << ",\"issuedIds\":" << candidates[i].issued.size() << "}";
  }
  json << "]";
  return json.str();
}

std::string UtcNow()
{
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  // The Windows function takes the result first and the time second, the reverse of gmtime_r. Both
  // fill a local structure instead of a shared static one.
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The evidence report of a finished trace: both models read again as the trace read them.
bool WriteReport(const TraceArguments& a, const emw::TraceResult& r,
                 const std::vector<emw::IssuedId>& ids, const emw::FingerprintKey* key,
                 const std::vector<CandidateModel>& candidates, size_t found)
{
  EvidenceFacts facts;
  // Only a register search has candidates; with --original the model name and the shape distances
  // stay unset.
  if (!candidates.empty())
  {
    facts.modelName = candidates[found].name;
    for (const CandidateModel& c : candidates)
    {
      facts.shapeCandidates.emplace_back(c.name, c.distance);
    }
  }
  facts.suspectPath = a.suspect;
  facts.originalPath = a.original;
  // An unreadable file does not stop the report; the word takes the digest's place in it.
  facts.suspectSha256 = emw::Sha256OfFile(a.suspect).value_or("unreadable");
  facts.originalSha256 = emw::Sha256OfFile(a.original).value_or("unreadable");
  facts.version = EMWATERMARK_VERSION;
  facts.time = UtcNow();
  facts.threshold = a.threshold;
  // The formats are dereferenced without a test, which relies on RunTrace calling this only after
  // a trace with status Traced, when both paths have been accepted.
  const emw::CleanModel suspect = emw::ReadCleanModel(a.suspect, *emw::FormatFromPath(a.suspect));
  const emw::CleanModel original =
      emw::ReadCleanModel(a.original, *emw::FormatFromPath(a.original));
  // The layout is computed again because the trace result does not hand over the mesh and marks
  // the pictures need.
  const emw::OriginalLayout layout = emw::ComputeOriginalLayout(original.mesh);
  if (key != nullptr)
  {
    facts.keyIdentifier = emw::KeyIdentifier(*key);
    const std::optional<emw::ModelDigest> digest = emw::ModelFileDigest(a.original);
    // The signs are those of the ID the report is about, the same one that TraceJson and
    // PrintTrace show.
    facts.geometricSignsIndex = Reported(r).index;
    // Signs need both the original's digest and a geometric reading with bumps; otherwise they are
    // left empty and the report is still written.
    if (digest && r.geometric.bumpCount > 0)
    {
      facts.geometricSigns = emw::FingerprintSigns(*key, *digest, ids[facts.geometricSignsIndex].id,
                                                   r.geometric.bumpCount);
    }
  }
  const std::string html =
      EvidenceReportHtml(facts, r, ids, suspect.mesh, layout.mesh, layout.marks);
  vtksys::ofstream out(a.report.c_str(), std::ios::binary | std::ios::trunc);
  out << html;
  // Closed before the test, because buffered text may reach the disk only now: a full disk would
  // otherwise go unnoticed.
  out.close();
  if (!out)
  {
    const std::string reason = emw::WhyUnwritable(a.report);
    std::cerr << "emwatermark: " << a.report << (reason.empty() ? "" : " (" + reason + ")")
              << ": the report cannot be written\n";
    return false;
  }
  return true;
}

} // namespace

// Runs the command from arguments to exit code. It settles where original and IDs come from,
// traces once or once per candidate, prints the result, then records it and writes the report if
// asked. run, ids and result belong together: the indices in result are positions in ids, so the
// three must describe the same original by the time anything is printed.
int RunTrace(const std::vector<std::string>& args)
{
  const TraceArguments parsed = ParseTraceArguments(args);
  if (parsed.help)
  {
    std::cout << kTraceHelp;
    return kExitOk;
  }
  if (!parsed.error.empty())
  {
    std::cerr << "emwatermark: " << parsed.error << "\n" << kTraceUsage;
    return kExitUsage;
  }
  ShowVtkMessages(parsed.verbose);
  TraceArguments run = parsed; // its original is the model found, in a search
  std::vector<emw::IssuedId> ids;
  std::vector<CandidateModel> candidates;
  size_t found = 0; // the candidate traced last
  if (parsed.original.empty())
  {
    std::string error;
    // Replaces both --original and --ids: each candidate brings its file and the IDs issued of it.
    std::optional<std::vector<CandidateModel>> nearest = NearestRegisteredModels(
        parsed.registry, parsed.suspect, parsed.models, emw::kShapeCandidates, error);
    if (!nearest)
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitUsage;
    }
    candidates = std::move(*nearest);
  }
  else if (!ReadIds(parsed.ids, ids))
  {
    return kExitUsage;
  }
  std::optional<emw::FingerprintKey> key;
  if (!parsed.key.empty())
  {
    std::string error;
    key = emw::ReadKeyFile(parsed.key, error);
    if (!key)
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitUsage;
    }
  }
  // One trace of the suspect against one original and its issued IDs.
  const auto traceOne = [&](double threshold, emw::TraceResult& out)
  {
    if (!key)
    {
      out = emw::TraceSuspectFile(run.suspect, run.original, ids, threshold);
      return true;
    }
    // The keyed trace needs the digest of the original's file, so it is taken anew for each
    // original.
    const std::optional<emw::ModelDigest> digest = emw::ModelFileDigest(run.original);
    if (!digest)
    {
      std::cerr << "emwatermark: cannot read the original " << run.original << "\n";
      return false;
    }
    out = emw::TraceSuspectFileWithKey(run.suspect, run.original, ids, *key, *digest, threshold);
    return true;
  };
  emw::TraceResult result;
  // Empty only when --original was given, as a search without any qualifying model has already
  // returned with an error.
  if (candidates.empty())
  {
    // Lives for this block only: its destructor wipes the line before the verdict is printed.
    const ProgressLine progress("tracing " + parsed.suspect + " against " + parsed.original);
    if (!traceOne(parsed.threshold, result))
    {
      return kExitUsage;
    }
  }
  else
  {
    // Every candidate that may be tried shares the threshold (a union bound over them), so a
    // search names a wrong recipient no more often than one trace does.
    const double share = parsed.threshold / static_cast<double>(emw::kShapeCandidates);
    const ProgressLine progress("tracing " + parsed.suspect + " against the register's models");
    for (size_t c = 0; c < candidates.size(); ++c)
    {
      emw::TraceResult tried;
      run.original = candidates[c].path;
      ids = candidates[c].issued;
      if (!traceOne(share, tried))
      {
        return kExitUsage;
      }
      // The nearest model's result is kept as the fallback, and a later one replaces it only by
      // naming someone. If none does, the output is about the nearest model.
      if (c == 0 || !tried.accused.empty())
      {
        result = std::move(tried);
        found = c;
      }
      if (!result.accused.empty())
      {
        break;
      }
    }
    // The loop leaves run and ids at the last model tried. With three candidates and nobody named,
    // that is the third, while result is the first's, so both are set back to match it; otherwise
    // its indices would point into another model's IDs.
    run.original = candidates[found].path;
    ids = candidates[found].issued;
    // From here on, the output and the per-layer lists use the threshold that was actually
    // applied, not the one typed.
    run.threshold = share;
  }
  // A trace that could not run ends here, as the code below looks up IDs by the result's indices.
  // With --json, standard output still gets an object, with the verdict "error", besides the line
  // on standard error.
  if (result.status != emw::TraceStatus::Traced)
  {
    if (run.json)
    {
      std::cout << "{\"suspect\":" << JsonText(run.suspect)
                << ",\"original\":" << JsonText(run.original)
                << ",\"verdict\":\"error\",\"error\":" << JsonText(StatusText(result.status))
                << "}\n";
    }
    const std::string path = StatusPath(result.status, run);
    const bool unread = result.status == emw::TraceStatus::SuspectUnread ||
                        result.status == emw::TraceStatus::OriginalUnread;
    // The system is asked for a reason only when a model was not read; for the other failures the
    // status says it all.
    const std::string reason = unread ? emw::WhyUnreadable(path) : std::string();
    std::cerr << "emwatermark: " << path << (reason.empty() ? "" : " (" + reason + ")") << ": "
              << StatusText(result.status) << "\n";
    return kExitUsage;
  }
  // Built even for plain-text output, because the register stores it with the trace.
  std::string json = TraceJson(run, result, ids);
  if (!candidates.empty())
  {
    // Inserted before the final brace: a text {"a":1} has size 7, so the fields go in at 6 and
    // follow the 1 with their own comma.
    json.insert(json.size() - 1, ModelSearchJson(candidates, found));
  }
  if (run.json)
  {
    std::cout << json << "\n";
  }
  else
  {
    if (!candidates.empty())
    {
      std::cout << "model: " << candidates[found].name << " (candidate " << found + 1 << " of "
                << candidates.size() << " by shape)\n";
    }
    PrintTrace(run, result, ids);
  }
  // A search always gets here, since it cannot start without a register.
  if (!run.registry.empty())
  {
    // The first named, or else the best candidate of the corner orders.
    const size_t index =
        result.accused.empty() ? result.accusation.best.index : result.accused.front().index;
    // The combined probability for a named ID, but the corner orders' alone when nobody is named.
    const double probability = result.accused.empty()
                                   ? result.accusation.best.falseAccusationProbability
                                   : result.accused.front().probability;
    const std::optional<std::string> failure =
        RecordTrace(run.registry, {run.suspect, run.original, !result.accused.empty(),
                                   ids[index].id, ids[index].label, probability, json});
    // The verdict is already on standard output by now, yet the exit code reports the failure, so
    // a script does not take an unrecorded trace for a complete one. The report is then not
    // written.
    if (failure)
    {
      std::cerr << "emwatermark: " << *failure << "\n";
      return kExitUsage;
    }
  }
  // The key is passed as a pointer, null when none was given, which makes the report leave out the
  // key's identifier and the signs.
  if (!run.report.empty() &&
      !WriteReport(run, result, ids, key ? &*key : nullptr, candidates, found))
  {
    return kExitUsage;
  }
  // Finding no recipient is a result and not an error, so it has an exit code of its own.
  return result.accused.empty() ? kExitFailed : kExitOk;
}

} // namespace emcli
