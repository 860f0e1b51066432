// `emwatermark embed MODEL --ids FILE --out-dir DIR`: fingerprinting, one copy per ID.
#include "Commands.h"

#include "CommandOptions.h"
#include "ConsoleCapture.h"
#include "CopiesManifest.h"
#include "CopiesRegistration.h"
#include "EmbedGuards.h"
#include "FailureLine.h"
#include "FingerprintOptions.h"
#include "IdListFile.h"
#include "LogFolder.h"
#include "VtkMessages.h"

#include "EMwatermark.h"
#include "entry/WatermarkCopies.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "io/Sha256Digest.h"
#include "platform/ProcessorCount.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextEncoding.h"

#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
// Both forms compare with 0, so the macro gives a bool on either platform. It takes a C stream
// such as stdout, not a C++ one.
#define EMCLI_ISATTY(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define EMCLI_ISATTY(stream) (isatty(fileno(stream)) != 0)
#endif

namespace emcli
{
namespace
{

const char* const kCopiesUsage =
    "usage: emwatermark embed [OPTIONS] MODEL --ids FILE --out-dir DIR [--name TEMPLATE]\n"
    "                         [--shard K/N] [--resume] [--jobs N] [--registry R]\n"
    "       emwatermark embed --help\n";

const std::vector<OptionSpec> kCopiesOptions = {
    {"--ids", true},      {"--out-dir", true}, {"--name", true},    {"--shard", true},
    {"--resume"},         {"--jobs", true},    {"--force"},         {"--stl-binary"},
    {"--quiet"},          {"--verbose"},       {"--log-dir", true}, {"--key", true},
    {"--strength", true}, {"--registry", true}};

// Holds {id}, and ReadIdList refuses a repeated ID, so the default names of one list are distinct.
const char* const kDefaultName = "{name}-{id}.{ext}";

// Gives only the reason; ReadIdList puts the file, the line and the text around it. The return
// after the switch covers a value outside the three cases.
std::string DescribeIdLine(const emw::IdLineError& error)
{
  switch (error.problem)
  {
  case emw::IdLineProblem::WrongLength:
    return "an ID must be 32 characters, this one has " + std::to_string(error.text.size());
  case emw::IdLineProblem::NotBinary:
    return "an ID must hold only 0 and 1";
  case emw::IdLineProblem::Duplicate:
    return "the same ID as line " + std::to_string(error.firstLine);
  }
  return "bad line";
}

// Reads and checks the ID list, reporting every bad line; false when nothing may be written.
bool ReadIdList(const std::string& idsFile, emw::IdList& list)
{
  const std::optional<std::string> text = ReadListFile(idsFile, true, "the ID list cannot be read");
  if (!text)
  {
    return false;
  }
  list = emw::ParseIdList(*text);
  // A list of nothing but bad lines would flood the terminal.
  constexpr size_t kShownErrors = 20;
  for (size_t i = 0; i < list.errors.size() && i < kShownErrors; ++i)
  {
    const emw::IdLineError& error = list.errors[i];
    std::cerr << ShownPath(idsFile) << ":" << error.line << ": " << DescribeIdLine(error) << ": "
              << Shown(error.text) << "\n";
  }
  if (!list.errors.empty())
  {
    std::cerr << "emwatermark: " << ShownPath(idsFile) << ": " << list.errors.size()
              << " bad line(s); nothing was written\n";
    return false;
  }
  if (list.ids.empty())
  {
    std::cerr << "emwatermark: " << ShownPath(idsFile) << " holds no IDs; nothing was written\n";
    return false;
  }
  return true;
}

// Redraws one line in place: \r goes back to its start and the escape \x1b[K wipes what a longer
// path left behind. For index 2 of a total of 8, done is 3 and filled is 3 * 30 / 8 = 11, leaving
// 19 dots. The index must stay below the total, or the unsigned kWidth - filled would wrap.
void DrawBar(std::ostream& console, const emw::CopyProgress& step)
{
  constexpr size_t kWidth = 30;
  const size_t done = step.index + 1;
  const size_t filled = done * kWidth / step.total;
  console << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done
          << "/" << step.total << " " << step.outputPath << "\x1b[K" << std::flush;
}

// K/N with 1 <= K <= N.
// A count of copies at a time, from 1 to 1024.
bool ParseJobs(const std::string& text, int& jobs)
{
  // Four digits at most, and nothing but digits, so std::stoi cannot throw. 0 and 9999 get this
  // far and fail the range test, after jobs has been set.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
  {
    return false;
  }
  jobs = std::stoi(text);
  return jobs >= 1 && jobs <= 1024;
}

// 3/8 gives shard 3 and shards 8, while /8, 3/, 1/2/3 and 9/8 are refused. Success means that
// shards is at least 1, so the callers can use shards 0 for a run without --shard.
bool ParseShard(const std::string& text, int& shard, int& shards)
{
  const size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() ||
      text.find_first_not_of("0123456789/") != std::string::npos ||
      text.find('/', slash + 1) != std::string::npos || text.size() > 19)
  {
    return false;
  }
  shard = std::stoi(text.substr(0, slash));
  shards = std::stoi(text.substr(slash + 1));
  return shard >= 1 && shard <= shards;
}

// The model's file name without its ending, and the ending (the path's last three
// characters, which chose the format), as the default names have them.
std::pair<std::string, std::string> NameAndEnding(const std::string& model)
{
  // For parts/gear.stl the name is gear.stl and the ending stl, which gives gear and stl. Either
  // kind of slash separates folders.
  const size_t slash = model.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? model : model.substr(slash + 1);
  const std::string ending = model.size() >= 3 ? model.substr(model.size() - 3) : "";
  // The ending is cut off only when a dot stands before it and something is left: gearstl and .stl
  // both keep their whole name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "." + ending) == 0)
  {
    return {name.substr(0, name.size() - 4), ending};
  }
  return {name, ending};
}

// The file name --name gives one copy; false with error for an unknown placeholder.
bool ExpandName(const std::string& pattern, const std::map<std::string, std::string>& fields,
                std::string& name, std::string& error)
{
  // Text goes from left to right and a value put in is not scanned again, so a label that itself
  // holds {id} appears as it is. A } without an opening brace is copied like any other character.
  name.clear();
  for (size_t i = 0; i < pattern.size(); ++i)
  {
    if (pattern[i] != '{')
    {
      name += pattern[i];
      continue;
    }
    const size_t close = pattern.find('}', i);
    // A brace that is never closed is treated like an unknown placeholder.
    const auto field = close == std::string::npos
                           ? fields.end()
                           : fields.find(pattern.substr(i + 1, close - i - 1));
    if (field == fields.end())
    {
      error =
          "--name knows {name}, {ext}, {id} and {label}, not " + pattern.substr(i, close - i + 1);
      return false;
    }
    name += field->second;
    // Leaves i on the closing brace; the loop's own step then moves past it.
    i = close;
  }
  return true;
}

// An empty dir gives the bare file name, thus the current folder, and a dir that ends in a slash
// gets no second one.
std::string InFolder(const std::string& dir, const std::string& file)
{
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
  {
    return dir + "/" + file;
  }
  return dir + file;
}

// The file names of all the copies, or an error sentence.
bool NameCopies(const std::string& model, const std::string& pattern, const std::string& idsFile,
                const emw::IdList& list, std::vector<std::string>& names, std::string& error)
{
  if (pattern.find_first_of("/\\") != std::string::npos)
  {
    error = "--name gives file names inside the output folder; it cannot hold / or \\";
    return false;
  }
  const auto [stem, ending] = NameAndEnding(model);
  const bool wantsLabel = pattern.find("{label}") != std::string::npos;
  std::map<std::string, size_t> firstWith;
  for (size_t i = 0; i < list.ids.size(); ++i)
  {
    const std::string where = ShownPath(idsFile) + ":" + std::to_string(list.lines[i]);
    if (wantsLabel && list.labels[i].empty())
    {
      error = where + " has no label, which --name " + pattern + " needs: label every ID";
      return false;
    }
    if (wantsLabel && !emw::IsFileNameLabel(list.labels[i]))
    {
      error = where + ": the label \"" + Shown(list.labels[i]) + "\" names a file under --name " +
              pattern + ", so it cannot hold /, \\ or control characters, nor be . or ..";
      return false;
    }
    std::string name;
    if (!ExpandName(
            pattern,
            {{"name", stem}, {"ext", ending}, {"id", list.ids[i]}, {"label", list.labels[i]}}, name,
            error))
    {
      return false;
    }
    const auto inserted = firstWith.emplace(name, i);
    if (!inserted.second)
    {
      error = "the copies for lines " + std::to_string(list.lines[inserted.first->second]) +
              " and " + std::to_string(list.lines[i]) + " of " + idsFile + " would both be named " +
              name + ": put {id} (or distinct labels) in --name";
      return false;
    }
    names.push_back(name);
  }
  return true;
}

// What the options ask for, once they are checked.
struct CopiesSettings
{
  std::string model;
  std::string idsFile;
  std::string shownOutDir; // as the user gave it; outDir becomes absolute with --log-dir
  std::string outDir;
  std::string pattern;
  bool force = false;
  bool quiet = false;
  int shard = 0, shards = 0; // 0 of 0: the whole list
  emw::CopiesOptions options;
  // With --key: the geometric layer (options.fingerprint points into it) and what the manifest
  // records of it.
  std::optional<FingerprintSetting> fingerprint;
  std::optional<ManifestFingerprint> manifestFingerprint;
  // With --registry: the register that records every copy and says which are in place.
  std::unique_ptr<CopiesRegistration> registration;
};

// The settings from the options, or the exit code for options that are refused (after their
// message).
std::optional<int> ReadCopiesSettings(const ParsedOptions& parsed, CopiesSettings& settings)
{
  settings.model = parsed.positional.front();
  settings.idsFile = parsed.Value("--ids");
  settings.shownOutDir = parsed.Value("--out-dir");
  settings.outDir = settings.shownOutDir;
  settings.force = parsed.Has("--force");
  settings.quiet = parsed.Has("--quiet");
  if (parsed.Has("--shard") &&
      !ParseShard(parsed.Value("--shard"), settings.shard, settings.shards))
  {
    std::cerr << "emwatermark: --shard takes K/N, the K-th of N slices with 1 <= K <= N (e.g. "
                 "3/8), not "
              << parsed.Value("--shard") << "\n";
    return kExitUsage;
  }
  emw::CopiesOptions& options = settings.options;
  options.jobs = static_cast<int>(emw::AvailableProcessors()); // its affinity and CPU quota
  if (parsed.Has("--jobs") && !ParseJobs(parsed.Value("--jobs"), options.jobs))
  {
    std::cerr << "emwatermark: --jobs takes the number of copies to make at a time, from 1 to "
                 "1024, not "
              << parsed.Value("--jobs") << "\n";
    return kExitUsage;
  }
  options.write.stlBinary = parsed.Has("--stl-binary");
  // Each copy's hash is taken from its bytes as the thread that makes it writes them.
  options.sha256 = true;
  if (options.write.stlBinary && emw::FormatFromPath(settings.model) != emw::ModelFormat::Stl)
  {
    std::cerr << "emwatermark: --stl-binary applies to STL models only, and " << settings.model
              << " is not one\n";
    return kExitUsage;
  }
  settings.pattern = parsed.Has("--name") ? parsed.Value("--name") : kDefaultName;
  return std::nullopt;
}

// The guards of a single embed, over the whole list, so that every shard of it refuses alike:
// the exit code when they refuse (after their message), warnings written.
std::optional<int> GuardCopies(const CopiesSettings& settings, const emw::IdList& list,
                               const std::vector<std::string>& names)
{
  for (size_t i = 0; i < list.ids.size(); ++i)
  {
    const std::string where = settings.idsFile + ":" + std::to_string(list.lines[i]);
    if (const auto refusal = RefuseZeroId(list.ids[i], where); refusal && !settings.force)
    {
      std::cerr << "emwatermark: " << *refusal << "\n";
      return kExitUsage;
    }
    else if (refusal)
    {
      // As for a single embed: an unmarked regular mesh reads back as the all-zero codeword.
      std::cerr << "emwatermark: warning: " << settings.idsFile
                << " lists the all-zero watermark, which cannot be read back as found (extract "
                   "reports it as damaged); prefer another ID\n";
    }
  }
  if (!settings.force)
  {
    std::optional<std::string> refusal =
        RefuseOutputName(settings.model, InFolder(settings.shownOutDir, names[0]));
    if (!refusal)
    {
      refusal = RefuseMarkedModel(settings.model);
    }
    if (refusal)
    {
      std::cerr << "emwatermark: " << *refusal << "\n";
      return kExitUsage;
    }
  }
  return std::nullopt;
}

// This run's slice of the list, its copies' manifest entries (those in place filled), and the
// copies still to make.
struct CopiesPlan
{
  size_t begin = 0, end = 0;
  std::vector<std::optional<ManifestEntry>> entries; // per copy of the slice
  std::vector<emw::CopyRequest> requests;
  std::vector<size_t> requestSlot; // per request, its place in entries
  size_t alreadyDone = 0;
  std::optional<int> refused; // the exit code of a copy the register refuses (after its message)
};

// The slice is consecutive, the slices' sizes differing by one at most. With --resume, the
// copies the manifest lists whose files still hash as it says are in place.
CopiesPlan PlanCopies(const CopiesSettings& settings, const emw::IdList& list,
                      const std::vector<std::string>& names, bool resume,
                      const ManifestPaths& manifest)
{
  CopiesPlan plan;
  plan.end = list.ids.size();
  if (settings.shards > 0)
  {
    plan.begin = list.ids.size() * static_cast<size_t>(settings.shard - 1) /
                 static_cast<size_t>(settings.shards);
    plan.end = list.ids.size() * static_cast<size_t>(settings.shard) /
               static_cast<size_t>(settings.shards);
  }
  plan.entries.resize(plan.end - plan.begin);
  std::map<std::string, ManifestEntry> listed;
  // Copies made with another key or strength, or without the layer, are made again.
  const std::optional<ManifestFingerprint> recorded = ReadManifestFingerprint(manifest.json);
  const std::optional<ManifestFingerprint>& wanted = settings.manifestFingerprint;
  const bool sameLayer = recorded.has_value() == wanted.has_value() &&
                         (!recorded || (recorded->keyIdentifier == wanted->keyIdentifier &&
                                        recorded->strength == wanted->strength));
  if (resume && sameLayer)
  {
    for (const ManifestEntry& entry : ReadManifestForResume(manifest))
    {
      listed[entry.file] = entry;
    }
  }
  for (size_t i = plan.begin; i < plan.end; ++i)
  {
    const std::string path = InFolder(settings.outDir, names[i]);
    if (settings.registration)
    {
      // The register, not the manifest, says what is in place and whose the ID is.
      const PlannedCopy planned = settings.registration->Plan(
          list.ids[i], list.labels[i], settings.idsFile + ":" + std::to_string(list.lines[i]), path,
          InFolder(settings.shownOutDir, names[i]), resume);
      if (planned.refusal)
      {
        std::cerr << "emwatermark: " << *planned.refusal << "\n";
        plan.refused = kExitUsage;
        return plan;
      }
      if (planned.keep)
      {
        // The manifest keeps what the register does not: the geometric layer's figures.
        const auto known = listed.find(names[i]);
        plan.entries[i - plan.begin] =
            ManifestEntry{list.labels[i], list.ids[i], names[i], *planned.keep,
                          known != listed.end() && known->second.sha256 == *planned.keep
                              ? known->second.displacement
                              : std::nullopt};
        continue;
      }
      plan.requests.push_back(emw::CopyRequest{list.ids[i], path});
      plan.requestSlot.push_back(i - plan.begin);
      continue;
    }
    const auto found = listed.find(names[i]);
    if (found != listed.end() && found->second.id == list.ids[i] &&
        emw::Sha256OfFile(path) == found->second.sha256)
    {
      plan.entries[i - plan.begin] = ManifestEntry{
          list.labels[i], list.ids[i], names[i], found->second.sha256, found->second.displacement};
      continue;
    }
    plan.requests.push_back(emw::CopyRequest{list.ids[i], path});
    plan.requestSlot.push_back(i - plan.begin);
  }
  plan.alreadyDone = (plan.end - plan.begin) - plan.requests.size();
  return plan;
}

// The manifest's entries of the copies in place.
std::vector<ManifestEntry> ListedCopies(const CopiesPlan& plan)
{
  std::vector<ManifestEntry> inPlace;
  for (const auto& entry : plan.entries)
  {
    if (entry)
    {
      inPlace.push_back(*entry);
    }
  }
  return inPlace;
}

// The manifest of the copies in place.
bool WriteCopiesManifest(const ManifestPaths& manifest, const std::string& shownModel,
                         const CopiesPlan& plan,
                         const std::optional<ManifestFingerprint>& fingerprint)
{
  return WriteManifest(manifest, shownModel, ListedCopies(plan), fingerprint);
}

// How making the copies went, beside the library's result.
struct CopiesOutcome
{
  emw::CopiesResult result;
  std::string captured; // what the library wrote to the console, since the last copy
  std::string failedId, failedOutput;
  bool manifestFailed = false;
  std::vector<std::string> unrecorded; // copies the register refused, removed again
  size_t unlisted = 0;                 // copies the manifest could not list, removed again
};

// Makes the planned copies, listing each in the manifest as it is written and showing the
// progress (a bar on a terminal, a line per copy otherwise, nothing with --quiet); the
// library's own console lines are kept back, and shown only if a copy fails.
CopiesOutcome MakeCopies(CopiesSettings& settings, const std::string& shownModel,
                         const emw::IdList& list, const std::vector<std::string>& names,
                         const ManifestPaths& manifest, CopiesPlan& plan, emw::StopSignals& stop)
{
  CopiesOutcome outcome;
  const bool terminal = EMCLI_ISATTY(stdout);
  const bool quiet = settings.quiet;
  settings.options.stop = &stop.Flag();
  // Each copy is appended to the manifest as it is written; both files are replaced at the end.
  ManifestJournal journal(manifest, shownModel, ListedCopies(plan), settings.manifestFingerprint);
  outcome.manifestFailed = !journal.Ok();
  ConsoleCapture capture;
  outcome.result = emw::WatermarkCopies(
      settings.model, plan.requests, settings.outDir, settings.options,
      [&](const emw::CopyProgress& step)
      {
        if (step.code != EMWATERMARK_OK)
        {
          outcome.failedId = step.id;
          outcome.failedOutput = step.outputPath;
          return;
        }
        capture.Discard();
        const size_t slot = plan.requestSlot[step.index];
        const std::string& name = names[plan.begin + slot];
        const std::optional<std::string> hash =
            step.digest.empty() ? std::nullopt : std::optional<std::string>(step.digest);
        std::string refusal;
        if (settings.registration &&
            (!hash ||
             settings.registration->Record(step.id, list.labels[plan.begin + slot], step.outputPath,
                                           *hash, refusal) != RecordResult::Recorded))
        {
          // Only a recorded copy may stay: another recipient may have the ID now.
          vtksys::SystemTools::RemoveFile(step.outputPath);
          outcome.unrecorded.push_back(refusal.empty()
                                           ? "the copy for " + step.id +
                                                 " could not be hashed, so it was removed"
                                           : refusal);
          return;
        }
        plan.entries[slot] = ManifestEntry{list.labels[plan.begin + slot], step.id, name,
                                           hash.value_or(""), std::nullopt};
        if (settings.fingerprint)
        {
          const emw::FingerprintFigures& f = step.fingerprint;
          plan.entries[slot]->displacement = ManifestEntry::Displacement{
              f.largestDisplacement, f.rmsDisplacement, f.hausdorffOriginalToCopy,
              f.hausdorffCopyToOriginal, f.largestNormalTurnDegrees};
        }
        if (!hash || !journal.Append(*plan.entries[slot]))
        {
          // A copy the manifest cannot list (a full disk) does not stay unlisted.
          outcome.manifestFailed = true;
          vtksys::SystemTools::RemoveFile(step.outputPath);
          plan.entries[slot].reset();
          ++outcome.unlisted;
          return;
        }
        emw::CopyProgress shown = step;
        shown.outputPath = InFolder(settings.shownOutDir, name);
        if (quiet)
        {
          return;
        }
        if (terminal)
        {
          DrawBar(capture.Console(), shown);
        }
        else
        {
          capture.Console() << "[" << step.index + 1 << "/" << step.total << "] "
                            << shown.outputPath << std::endl;
        }
      });
  if (terminal && !quiet && outcome.result.written > 0)
  {
    capture.Console() << "\n";
  }
  outcome.captured = capture.Captured();
  outcome.manifestFailed =
      !journal.Finish(shownModel, ListedCopies(plan)) || outcome.manifestFailed;
  return outcome;
}

// The run's last line and its exit code.
int ReportCopies(const CopiesSettings& settings, const std::string& shownModel,
                 const std::vector<std::string>& names, const ManifestPaths& shownManifest,
                 const CopiesPlan& plan, const CopiesOutcome& outcome, const emw::StopSignals& stop)
{
  const emw::CopiesResult& result = outcome.result;
  for (const std::string& refusal : outcome.unrecorded)
  {
    std::cerr << "emwatermark: " << refusal << "\n";
  }
  const size_t inPlace =
      plan.alreadyDone + result.written - outcome.unrecorded.size() - outcome.unlisted;
  const size_t planned = plan.end - plan.begin;
  if (result.code != EMWATERMARK_OK)
  {
    std::cout << outcome.captured << std::flush;
    std::cerr << "emwatermark: ";
    if (!outcome.failedId.empty())
    {
      std::cerr << "the copy for " << outcome.failedId << ": ";
    }
    // Before any copy, a folder that could not be made is the path concerned.
    std::string concerned = outcome.failedOutput;
    if (concerned.empty())
    {
      concerned = vtksys::SystemTools::FileExists(settings.outDir)
                      ? InFolder(settings.outDir, names[plan.begin])
                      : settings.outDir;
    }
    std::cerr << DescribeEmbedFailure(result.code, settings.model, concerned) << "; " << inPlace
              << " of " << planned << " copies written\n";
    return FailureExit(result.code, kExitFailed);
  }
  if (outcome.manifestFailed)
  {
    std::cerr << "emwatermark: " << shownManifest.csv << ": the manifest could not be written; "
              << inPlace << " of " << planned << " copies written"
              << (outcome.unlisted > 0 ? ", each listed (the copies it could not list removed)"
                                       : "")
              << "\n";
    return kExitFailed;
  }
  if (result.stopped)
  {
    std::cerr << "emwatermark: stopped by " << (stop.Signal() == SIGTERM ? "SIGTERM" : "SIGINT")
              << " after " << inPlace << " of " << planned
              << " copies, each complete and listed in " << shownManifest.csv
              << "; run the same command with --resume to make the rest\n";
    return 128 + stop.Signal();
  }
  if (!outcome.unrecorded.empty())
  {
    std::cerr << "emwatermark: " << outcome.unrecorded.size() << " of " << planned
              << " copies were not recorded; " << inPlace << " copies are in place\n";
    return kExitFailed;
  }
  if (settings.fingerprint && !settings.quiet)
  {
    // The largest of each figure over the copies in place.
    emw::FingerprintFigures most;
    most.applied = false;
    for (const auto& entry : plan.entries)
    {
      if (entry && entry->displacement)
      {
        const ManifestEntry::Displacement& d = *entry->displacement;
        const auto raise = [](double& figure, double value) { figure = std::max(figure, value); };
        most.applied = most.applied || d.largest > 0;
        raise(most.largestDisplacement, d.largest);
        raise(most.rmsDisplacement, d.rms);
        raise(most.hausdorffOriginalToCopy, d.hausdorffOriginalToCopy);
        raise(most.hausdorffCopyToOriginal, d.hausdorffCopyToOriginal);
        raise(most.largestNormalTurnDegrees, d.largestNormalTurnDegrees);
      }
    }
    std::cerr << DescribeFingerprint(*settings.fingerprint, most)
              << " (the largest over the copies; " << shownManifest.csv << " has each copy's)\n";
  }
  std::cout << "wrote " << result.written << " copies of " << shownModel << " into "
            << settings.shownOutDir;
  if (plan.alreadyDone > 0)
  {
    std::cout << " (" << plan.alreadyDone << " more were complete already)";
  }
  std::cout << "\n";
  return kExitOk;
}

} // namespace

int RunEmbedCopies(const std::vector<std::string>& args)
{
  const ParsedOptions parsed = ParseOptions(args, kCopiesOptions);
  if (parsed.help)
  {
    std::cout << kEmbedHelp;
    return kExitOk;
  }
  if (!parsed.error.empty() || parsed.positional.size() != 1 || !parsed.Has("--ids") ||
      !parsed.Has("--out-dir"))
  {
    std::cerr << "emwatermark: "
              << (!parsed.error.empty()       ? parsed.error
                  : !parsed.Has("--out-dir")  ? std::string("copies need --out-dir DIR")
                  : !parsed.Has("--ids")      ? std::string("copies need --ids FILE")
                  : parsed.positional.empty() ? std::string("copies need the MODEL")
                                              : "copies are made of one MODEL, not " +
                                                    std::to_string(parsed.positional.size()))
              << "\n";
    std::cerr << kCopiesUsage;
    return kExitUsage;
  }
  ShowVtkMessages(parsed.Has("--verbose"));
  CopiesSettings settings;
  if (const std::optional<int> refused = ReadCopiesSettings(parsed, settings))
  {
    return *refused;
  }

  if (!ReadFingerprintOptions(parsed, settings.model, settings.fingerprint))
  {
    return kExitUsage;
  }
  if (settings.fingerprint)
  {
    settings.options.fingerprint = &settings.fingerprint->request;
    settings.manifestFingerprint = ManifestFingerprint{settings.fingerprint->keyIdentifier,
                                                       settings.fingerprint->request.strength};
  }

  emw::IdList list;
  if (!ReadIdList(settings.idsFile, list))
  {
    return kExitUsage;
  }
  std::vector<std::string> names;
  std::string nameError;
  if (!NameCopies(settings.model, settings.pattern, settings.idsFile, list, names, nameError))
  {
    std::cerr << "emwatermark: " << nameError << "; nothing was written\n";
    return kExitUsage;
  }
  // The guard's read of the model is the run's: the file is read once.
  std::optional<emw::ModelReadOnce> readOnce;
  if (!settings.force)
  {
    readOnce.emplace(settings.model); // the path the guard reads
  }
  if (const std::optional<int> refused = GuardCopies(settings, list, names))
  {
    return *refused;
  }

  const std::string shownModel = settings.model;
  if (parsed.Has("--registry"))
  {
    std::string error;
    CopyOptions made{settings.options.write.stlBinary, "", std::nullopt};
    if (settings.manifestFingerprint)
    {
      made.keyIdentifier = settings.manifestFingerprint->keyIdentifier;
      made.strength = settings.manifestFingerprint->strength;
    }
    settings.registration =
        CopiesRegistration::Open(parsed.Value("--registry"), settings.model, made, error);
    if (!settings.registration)
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitFailed;
    }
  }
  if (parsed.Has("--log-dir"))
  {
    std::string error;
    settings.options.output.logFolder = parsed.Value("--log-dir");
    if (!PrepareLogFolder(*settings.options.output.logFolder, {&settings.model, &settings.outDir},
                          error))
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitUsage;
    }
  }
  const ManifestPaths manifest = ManifestPathsIn(settings.outDir, settings.shard, settings.shards);
  const ManifestPaths shownManifest =
      ManifestPathsIn(settings.shownOutDir, settings.shard, settings.shards);

  // What a batch killed outright left there (a copy or a manifest half written) goes first,
  // also when a --resume finds nothing left to make.
  emw::RemoveLeftTemporaries(settings.outDir);
  CopiesPlan plan = PlanCopies(settings, list, names, parsed.Has("--resume"), manifest);
  if (plan.refused)
  {
    return *plan.refused;
  }
  std::string registerError;
  if (settings.registration && !plan.requests.empty() &&
      !settings.registration->Begin(registerError))
  {
    std::cerr << "emwatermark: " << registerError << "\n";
    return kExitFailed;
  }
  if (plan.requests.empty())
  {
    if (!WriteCopiesManifest(manifest, shownModel, plan, settings.manifestFingerprint))
    {
      std::cerr << "emwatermark: " << shownManifest.csv << ": the manifest could not be written\n";
      return kExitFailed;
    }
    std::cout << "all " << plan.alreadyDone << " copies of " << shownModel << " in "
              << settings.shownOutDir << " are complete; nothing to do\n";
    return kExitOk;
  }

  emw::StopSignals stop(emw::StopMode::AfterStep);
  const CopiesOutcome outcome = MakeCopies(settings, shownModel, list, names, manifest, plan, stop);
  return ReportCopies(settings, shownModel, names, shownManifest, plan, outcome, stop);
}

} // namespace emcli
