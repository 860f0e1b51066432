// `emwatermark trace`: naming the recipient whose copy a suspect model is, from the original
// model and the list of issued IDs.
#include "Commands.h"

#include "CopiesManifest.h"
#include "IdListFile.h"
#include "WatermarkLayout.h"
#include "code/HammingCode.h"
#include "entry/IdList.h"
#include "platform/TextEncoding.h"
#include "tracing/LeakedCopyTrace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace emcli
{
namespace
{

const char* const kTraceUsage =
    "usage: emwatermark trace SUSPECT --original MODEL --ids FILE [--json] [--threshold P]\n";

struct TraceArguments
{
  std::string suspect, original, ids;
  bool json = false;
  double threshold = emw::kDefaultAccusationThreshold;
  bool valid = true;
};

TraceArguments ParseTraceArguments(const std::vector<std::string>& args)
{
  TraceArguments parsed;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--json")
    {
      parsed.json = true;
    }
    else if (arg == "--original" && hasValue)
    {
      parsed.original = args[++i];
    }
    else if (arg == "--ids" && hasValue)
    {
      parsed.ids = args[++i];
    }
    else if (arg == "--threshold" && hasValue)
    {
      char* end = nullptr;
      const std::string& text = args[++i];
      parsed.threshold = std::strtod(text.c_str(), &end);
      parsed.valid = parsed.valid && end != text.c_str() && *end == '\0' &&
                     parsed.threshold > 0.0 && parsed.threshold <= 1.0;
    }
    else if (arg.size() > 1 && arg[0] == '-')
    {
      parsed.valid = false;
    }
    else
    {
      positional.push_back(arg);
    }
  }
  parsed.valid =
      parsed.valid && positional.size() == 1 && !parsed.original.empty() && !parsed.ids.empty();
  if (!positional.empty())
  {
    parsed.suspect = positional.front();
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

std::string TraceJson(const TraceArguments& a, const emw::TraceResult& r,
                      const std::vector<emw::IssuedId>& ids)
{
  const emw::CandidateScore& best = r.accusation.best;
  const emw::IssuedId& id = ids[best.index];
  const emw::SimilarityTransform& t = r.alignment.transform;
  std::ostringstream json;
  json << "{\"suspect\":" << JsonText(a.suspect) << ",\"original\":" << JsonText(a.original)
       << ",\"verdict\":" << (r.accusation.identified ? "\"identified\"" : "\"not-identified\"")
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
  json << "]}";
  return json.str();
}

void PrintTrace(const TraceArguments& a, const emw::TraceResult& r,
                const std::vector<emw::IssuedId>& ids)
{
  const emw::CandidateScore& best = r.accusation.best;
  const emw::IssuedId& id = ids[best.index];
  std::cout << "suspect: " << ShownPath(a.suspect) << "\n";
  std::cout << "verdict: " << (r.accusation.identified ? "identified" : "not identified") << "\n";
  std::cout << (r.accusation.identified ? "recipient: " : "best candidate: ") << id.id;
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
  if (r.accusation.naturalOrder)
  {
    std::cout << "note: the all-zero ID is never named: a regular mesh's own corner order reads "
                 "as it\n";
  }
  std::cout << "triangles: " << r.votes.matchedTriangles << " of " << r.layoutTriangles
            << " found in the suspect (" << r.votes.reversedTriangles << " turned over, read as "
            << emw::ReversedCornerMapName(r.votes.reversedMap) << ")\n";
  std::cout << "alignment: scale " << Number(r.alignment.transform.scale, "%.6g")
            << ", RMS residual " << Number(r.alignment.rmsResidual, "%.4g") << ", inliers "
            << Number(r.alignment.inlierShare, "%.4f") << "\n";
}

bool EndsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The issued IDs: an ID list (one per line, each with an optional label), or the JSON
// manifest a batch of copies writes.
bool ReadIds(const std::string& path, std::vector<emw::IssuedId>& ids)
{
  const bool manifest = EndsWith(path, ".json");
  const std::optional<std::string> text = ReadListFile(path, !manifest, "cannot read the ID file");
  if (!text)
  {
    return false;
  }
  // A list of nothing but bad lines would flood the terminal.
  constexpr size_t kShownErrors = 20;
  size_t errors = 0;
  const auto bad = [&](const std::string& where, const std::string& problem, const std::string& id)
  {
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
      const auto inserted = firstEntry.emplace(id, i + 1);
      if (!inserted.second)
      {
        bad(where, "repeats the ID of entry " + std::to_string(inserted.first->second), id);
        continue;
      }
      ids.push_back({id, entries[i].label});
    }
    if (errors == 0 && ids.empty())
    {
      std::cerr << "emwatermark: " << ShownPath(path) << ": no ID read from the manifest\n";
      return false;
    }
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
    return false;
  }
  if (list.ids.empty())
  {
    std::cerr << "emwatermark: " << ShownPath(path) << ": no ID listed\n";
    return false;
  }
  for (size_t i = 0; i < list.ids.size(); ++i)
  {
    ids.push_back({list.ids[i], i < list.labels.size() ? list.labels[i] : std::string()});
  }
  return true;
}

} // namespace

int RunTrace(const std::vector<std::string>& args)
{
  const TraceArguments parsed = ParseTraceArguments(args);
  if (!parsed.valid)
  {
    std::cerr << kTraceUsage;
    return kExitUsage;
  }
  std::vector<emw::IssuedId> ids;
  if (!ReadIds(parsed.ids, ids))
  {
    return kExitUsage;
  }
  const emw::TraceResult result =
      emw::TraceSuspectFile(parsed.suspect, parsed.original, ids, parsed.threshold);
  if (result.status != emw::TraceStatus::Traced)
  {
    if (parsed.json)
    {
      std::cout << "{\"suspect\":" << JsonText(parsed.suspect)
                << ",\"original\":" << JsonText(parsed.original)
                << ",\"verdict\":\"error\",\"error\":" << JsonText(StatusText(result.status))
                << "}\n";
    }
    std::cerr << "emwatermark: " << StatusText(result.status) << "\n";
    return kExitUsage;
  }
  if (parsed.json)
  {
    std::cout << TraceJson(parsed, result, ids) << "\n";
  }
  else
  {
    PrintTrace(parsed, result, ids);
  }
  return result.accusation.identified ? kExitOk : kExitFailed;
}

} // namespace emcli
