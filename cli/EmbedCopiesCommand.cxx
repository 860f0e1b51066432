// `emwatermark embed MODEL --ids FILE --out-dir DIR`: fingerprinting, one copy per ID.
#include "Commands.h"

#include "CommandOptions.h"
#include "ConsoleCapture.h"
#include "CopiesManifest.h"
#include "CopiesRegistration.h"
#include "EmbedGuards.h"
#include "FailureLine.h"
#include "FingerprintOptions.h"
#include "LogFolder.h"
#include "Sha256.h"
#include "VtkMessages.h"

#include "EMwatermark.h"
#include "entry/WatermarkCopies.h"
#include "io/ModelFormat.h"
#include "platform/StopSignals.h"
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

const char* const kDefaultName = "{name}-{id}.{ext}";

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
  vtksys::ifstream file(idsFile.c_str(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file.is_open() || file.bad())
  {
    std::cerr << "emwatermark: cannot read the ID list " << idsFile << "\n";
    return false;
  }
  list = emw::ParseIdList(text.str());
  for (const emw::IdLineError& error : list.errors)
  {
    std::cerr << idsFile << ":" << error.line << ": " << DescribeIdLine(error) << ": " << error.text
              << "\n";
  }
  if (!list.errors.empty())
  {
    std::cerr << "emwatermark: " << idsFile << ": " << list.errors.size()
              << " bad line(s); nothing was written\n";
    return false;
  }
  if (list.ids.empty())
  {
    std::cerr << "emwatermark: " << idsFile << " holds no IDs; nothing was written\n";
    return false;
  }
  return true;
}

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
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
  {
    return false;
  }
  jobs = std::stoi(text);
  return jobs >= 1 && jobs <= 1024;
}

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
  const size_t slash = model.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? model : model.substr(slash + 1);
  const std::string ending = model.size() >= 3 ? model.substr(model.size() - 3) : "";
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
  name.clear();
  for (size_t i = 0; i < pattern.size(); ++i)
  {
    if (pattern[i] != '{')
    {
      name += pattern[i];
      continue;
    }
    const size_t close = pattern.find('}', i);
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
    i = close;
  }
  return true;
}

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
    const std::string where = idsFile + ":" + std::to_string(list.lines[i]);
    if (wantsLabel && list.labels[i].empty())
    {
      error = where + " has no label, which --name " + pattern + " needs: label every ID";
      return false;
    }
    if (wantsLabel && !emw::IsFileNameLabel(list.labels[i]))
    {
      error = where + ": the label \"" + list.labels[i] + "\" names a file under --name " +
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
    if (!parsed.error.empty())
    {
      std::cerr << "emwatermark: " << parsed.error << "\n";
    }
    std::cerr << kCopiesUsage;
    return kExitUsage;
  }
  ShowVtkMessages(parsed.Has("--verbose"));
  std::string model = parsed.positional.front();
  const std::string idsFile = parsed.Value("--ids");
  const std::string shownOutDir = parsed.Value("--out-dir");
  std::string outDir = shownOutDir;
  const bool force = parsed.Has("--force");
  int shard = 0, shards = 0;
  if (parsed.Has("--shard") && !ParseShard(parsed.Value("--shard"), shard, shards))
  {
    std::cerr << "emwatermark: --shard takes K/N, the K-th of N slices with 1 <= K <= N (e.g. "
                 "3/8), not "
              << parsed.Value("--shard") << "\n";
    return kExitUsage;
  }
  emw::CopiesOptions options;
  options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (parsed.Has("--jobs") && !ParseJobs(parsed.Value("--jobs"), options.jobs))
  {
    std::cerr << "emwatermark: --jobs takes the number of copies to make at a time, from 1 to "
                 "1024, not "
              << parsed.Value("--jobs") << "\n";
    return kExitUsage;
  }
  options.write.stlBinary = parsed.Has("--stl-binary");
  // Each copy's hash is taken by the thread that wrote it, beside the other copies.
  options.digest = [](const std::string& path) { return Sha256OfFile(path).value_or(""); };
  if (options.write.stlBinary && emw::FormatFromPath(model) != emw::ModelFormat::Stl)
  {
    std::cerr << "emwatermark: --stl-binary applies to STL models only, and " << model
              << " is not one\n";
    return kExitUsage;
  }

  std::optional<FingerprintSetting> fingerprint;
  if (!ReadFingerprintOptions(parsed, model, fingerprint))
  {
    return kExitUsage;
  }
  std::optional<ManifestFingerprint> manifestFingerprint;
  if (fingerprint)
  {
    options.fingerprint = &fingerprint->request;
    manifestFingerprint =
        ManifestFingerprint{fingerprint->keyIdentifier, fingerprint->request.strength};
  }

  emw::IdList list;
  if (!ReadIdList(idsFile, list))
  {
    return kExitUsage;
  }
  const std::string pattern = parsed.Has("--name") ? parsed.Value("--name") : kDefaultName;
  std::vector<std::string> names;
  std::string nameError;
  if (!NameCopies(model, pattern, idsFile, list, names, nameError))
  {
    std::cerr << "emwatermark: " << nameError << "; nothing was written\n";
    return kExitUsage;
  }

  // The guards look at the whole list, so that every shard of it refuses alike.
  for (size_t i = 0; i < list.ids.size(); ++i)
  {
    const std::string where = idsFile + ":" + std::to_string(list.lines[i]);
    if (const auto refusal = RefuseZeroId(list.ids[i], where); refusal && !force)
    {
      std::cerr << "emwatermark: " << *refusal << "\n";
      return kExitUsage;
    }
    else if (refusal)
    {
      // As for a single embed: an unmarked regular mesh reads back as the all-zero codeword.
      std::cerr << "emwatermark: warning: " << idsFile
                << " lists the all-zero watermark, which cannot be read back as found (extract "
                   "reports it as damaged); prefer another ID\n";
    }
  }
  if (!force)
  {
    std::optional<std::string> refusal = RefuseOutputName(model, InFolder(shownOutDir, names[0]));
    if (!refusal)
    {
      refusal = RefuseMarkedModel(model);
    }
    if (refusal)
    {
      std::cerr << "emwatermark: " << *refusal << "\n";
      return kExitUsage;
    }
  }

  // This run's slice of the list: consecutive, the sizes differing by one at most.
  size_t begin = 0, end = list.ids.size();
  if (shards > 0)
  {
    begin = list.ids.size() * static_cast<size_t>(shard - 1) / static_cast<size_t>(shards);
    end = list.ids.size() * static_cast<size_t>(shard) / static_cast<size_t>(shards);
  }

  const std::string shownModel = model;
  std::unique_ptr<CopiesRegistration> registration;
  if (parsed.Has("--registry"))
  {
    std::string error;
    CopyOptions made{options.write.stlBinary, "", std::nullopt};
    if (manifestFingerprint)
    {
      made.keyIdentifier = manifestFingerprint->keyIdentifier;
      made.strength = manifestFingerprint->strength;
    }
    registration = CopiesRegistration::Open(parsed.Value("--registry"), model, made, error);
    if (!registration)
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitFailed;
    }
  }
  if (parsed.Has("--log-dir"))
  {
    std::string error;
    if (!EnterLogFolder(parsed.Value("--log-dir"), {&model, &outDir}, error))
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitUsage;
    }
  }
  const ManifestPaths manifest = ManifestPathsIn(outDir, shard, shards);
  const ManifestPaths shownManifest = ManifestPathsIn(shownOutDir, shard, shards);

  // What is already in place: with --resume, the copies the manifest lists whose files still
  // hash as it says.
  std::vector<std::optional<ManifestEntry>> entries(end - begin);
  std::vector<emw::CopyRequest> requests;
  std::vector<size_t> requestSlot;
  {
    std::map<std::string, ManifestEntry> listed;
    // Copies made with another key or strength, or without the layer, are made again.
    const std::optional<ManifestFingerprint> recorded = ReadManifestFingerprint(manifest.json);
    const bool sameLayer =
        recorded.has_value() == manifestFingerprint.has_value() &&
        (!recorded || (recorded->keyIdentifier == manifestFingerprint->keyIdentifier &&
                       recorded->strength == manifestFingerprint->strength));
    if (parsed.Has("--resume") && sameLayer)
    {
      for (const ManifestEntry& entry : ReadManifestForResume(manifest))
      {
        listed[entry.file] = entry;
      }
    }
    for (size_t i = begin; i < end; ++i)
    {
      const std::string path = InFolder(outDir, names[i]);
      if (registration)
      {
        // The register, not the manifest, says what is in place and whose the ID is.
        const PlannedCopy plan = registration->Plan(
            list.ids[i], list.labels[i], idsFile + ":" + std::to_string(list.lines[i]), path,
            InFolder(shownOutDir, names[i]), parsed.Has("--resume"));
        if (plan.refusal)
        {
          std::cerr << "emwatermark: " << *plan.refusal << "\n";
          return kExitUsage;
        }
        if (plan.keep)
        {
          // The manifest keeps what the register does not: the geometric layer's figures.
          const auto known = listed.find(names[i]);
          entries[i - begin] =
              ManifestEntry{list.labels[i], list.ids[i], names[i], *plan.keep,
                            known != listed.end() && known->second.sha256 == *plan.keep
                                ? known->second.displacement
                                : std::nullopt};
          continue;
        }
        requests.push_back(emw::CopyRequest{list.ids[i], path});
        requestSlot.push_back(i - begin);
        continue;
      }
      const auto found = listed.find(names[i]);
      if (found != listed.end() && found->second.id == list.ids[i] &&
          Sha256OfFile(path) == found->second.sha256)
      {
        entries[i - begin] = ManifestEntry{list.labels[i], list.ids[i], names[i],
                                           found->second.sha256, found->second.displacement};
        continue;
      }
      requests.push_back(emw::CopyRequest{list.ids[i], path});
      requestSlot.push_back(i - begin);
    }
  }
  std::string registerError;
  if (registration && !requests.empty() && !registration->Begin(registerError))
  {
    std::cerr << "emwatermark: " << registerError << "\n";
    return kExitFailed;
  }
  const size_t alreadyDone = (end - begin) - requests.size();
  const auto listedCopies = [&]()
  {
    std::vector<ManifestEntry> listedNow;
    for (const auto& entry : entries)
    {
      if (entry)
      {
        listedNow.push_back(*entry);
      }
    }
    return listedNow;
  };
  const auto writeManifest = [&]()
  { return WriteManifest(manifest, shownModel, listedCopies(), manifestFingerprint); };
  if (requests.empty())
  {
    if (!writeManifest())
    {
      std::cerr << "emwatermark: " << shownManifest.csv << ": the manifest could not be written\n";
      return kExitFailed;
    }
    std::cout << "all " << alreadyDone << " copies of " << shownModel << " in " << shownOutDir
              << " are complete; nothing to do\n";
    return kExitOk;
  }

  const bool terminal = EMCLI_ISATTY(stdout);
  const bool quiet = parsed.Has("--quiet");
  emw::CopiesResult result;
  std::string captured, failedId, failedOutput;
  bool manifestFailed = false;
  std::vector<std::string> unrecorded; // copies the register refused, removed again
  ManifestJournal journal(manifest, shownModel, listedCopies(), manifestFingerprint);
  manifestFailed = !journal.Ok();
  emw::StopSignals stop(emw::StopMode::AfterStep);
  options.stop = &stop.Flag();
  {
    ConsoleCapture capture;
    // The library takes an input path in the system code page, as its exports narrow it.
    result = emw::WatermarkCopies(
        emw::SystemNarrowFromUtf8(model).value_or(model), requests, outDir, options,
        [&](const emw::CopyProgress& step)
        {
          if (step.code != EMWATERMARK_OK)
          {
            failedId = step.id;
            failedOutput = step.outputPath;
            return;
          }
          capture.Discard();
          const size_t slot = requestSlot[step.index];
          const std::string& name = names[begin + slot];
          const std::optional<std::string> hash =
              step.digest.empty() ? std::nullopt : std::optional<std::string>(step.digest);
          std::string refusal;
          if (registration &&
              (!hash || registration->Record(step.id, list.labels[begin + slot], step.outputPath,
                                             *hash, refusal) != RecordResult::Recorded))
          {
            // Only a recorded copy may stay: another recipient may have the ID now.
            vtksys::SystemTools::RemoveFile(step.outputPath);
            unrecorded.push_back(refusal.empty() ? "the copy for " + step.id +
                                                       " could not be hashed, so it was removed"
                                                 : refusal);
            return;
          }
          entries[slot] = ManifestEntry{list.labels[begin + slot], step.id, name, hash.value_or(""),
                                        std::nullopt};
          if (fingerprint)
          {
            const emw::FingerprintFigures& f = step.fingerprint;
            entries[slot]->displacement = ManifestEntry::Displacement{
                f.largestDisplacement, f.rmsDisplacement, f.hausdorffOriginalToCopy,
                f.hausdorffCopyToOriginal, f.largestNormalTurnDegrees};
          }
          if (!hash || !journal.Append(*entries[slot]))
          {
            manifestFailed = true;
          }
          emw::CopyProgress shown = step;
          shown.outputPath = InFolder(shownOutDir, name);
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
    if (terminal && !quiet && result.written > 0)
    {
      capture.Console() << "\n";
    }
    captured = capture.Captured();
  }
  manifestFailed = !journal.Finish(shownModel, listedCopies()) || manifestFailed;
  for (const std::string& refusal : unrecorded)
  {
    std::cerr << "emwatermark: " << refusal << "\n";
  }

  const size_t inPlace = alreadyDone + result.written - unrecorded.size();
  const size_t planned = end - begin;
  if (result.code != EMWATERMARK_OK)
  {
    std::cout << captured << std::flush;
    std::cerr << "emwatermark: ";
    if (!failedId.empty())
    {
      std::cerr << "the copy for " << failedId << ": ";
    }
    // Before any copy, a folder that could not be made is the path concerned.
    std::string concerned = failedOutput;
    if (concerned.empty())
    {
      concerned = vtksys::SystemTools::FileExists(outDir) ? InFolder(outDir, names[begin]) : outDir;
    }
    std::cerr << DescribeEmbedFailure(result.code, model, concerned) << "; " << inPlace << " of "
              << planned << " copies written\n";
    return FailureExit(result.code, kExitFailed);
  }
  if (manifestFailed)
  {
    std::cerr << "emwatermark: " << shownManifest.csv << ": the manifest could not be written; "
              << inPlace << " of " << planned << " copies written\n";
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
  if (!unrecorded.empty())
  {
    std::cerr << "emwatermark: " << unrecorded.size() << " of " << planned
              << " copies were not recorded; " << inPlace << " copies are in place\n";
    return kExitFailed;
  }
  if (fingerprint && !quiet)
  {
    // The largest of each figure over the copies in place.
    emw::FingerprintFigures most;
    most.applied = false;
    for (const auto& entry : entries)
    {
      if (entry && entry->displacement)
      {
        const ManifestEntry::Displacement& d = *entry->displacement;
        most.applied = most.applied || d.largest > 0;
        most.largestDisplacement = std::max(most.largestDisplacement, d.largest);
        most.rmsDisplacement = std::max(most.rmsDisplacement, d.rms);
        most.hausdorffOriginalToCopy =
            std::max(most.hausdorffOriginalToCopy, d.hausdorffOriginalToCopy);
        most.hausdorffCopyToOriginal =
            std::max(most.hausdorffCopyToOriginal, d.hausdorffCopyToOriginal);
        most.largestNormalTurnDegrees =
            std::max(most.largestNormalTurnDegrees, d.largestNormalTurnDegrees);
      }
    }
    std::cerr << DescribeFingerprint(*fingerprint, most) << " (the largest over the copies; "
              << shownManifest.csv << " has each copy's)\n";
  }
  std::cout << "wrote " << result.written << " copies of " << shownModel << " into " << shownOutDir;
  if (alreadyDone > 0)
  {
    std::cout << " (" << alreadyDone << " more were complete already)";
  }
  std::cout << "\n";
  return kExitOk;
}

} // namespace emcli
