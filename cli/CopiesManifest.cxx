#include "CopiesManifest.h"

#include "io/OutputFile.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryFiles.h"

#include <nlohmann/json.hpp>
#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <set>
#include <sstream>

namespace emcli
{
namespace
{

// A CSV field. One that a spreadsheet would run as a formula (starting with =, +, -, @, a tab or
// a CR) gets a leading apostrophe, as OWASP recommends against CSV injection, and so does one
// that starts with an apostrophe already, so that reading takes exactly one away; a field with
// a comma, a quote, a CR or an LF, and every neutralised one, is quoted.
std::string CsvField(const std::string& text)
{
  const bool neutralised =
      !text.empty() && text[0] != '\0' && std::strchr("=+-@\t\r'", text[0]) != nullptr;
  const std::string field = neutralised ? "'" + text : text;
  if (!neutralised && field.find_first_of(",\"\r\n") == std::string::npos)
  {
    return field;
  }
  std::string quoted = "\"";
  for (char c : field)
  {
    quoted += c;
    if (c == '"')
    {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

// A field as it was before CsvField neutralised it.
std::string UnneutralisedField(const std::string& field)
{
  return !field.empty() && field[0] == '\'' ? field.substr(1) : field;
}

bool ReplaceFile(const std::string& path, const std::string& bytes)
{
  // Beside the manifest under a random name of its own (batches in other processes may be
  // writing the same manifest), which the next batch into the folder removes should a hard stop
  // leave it.
  std::optional<emw::TemporaryFile> temporary;
  std::optional<emw::FileInProgress> writing;
  {
    const emw::FileOpening opening; // a small file: made, written and closed under it
    temporary.emplace(path);
    if (!temporary->Created())
    {
      return false;
    }
    writing.emplace(temporary->Path());
    emw::OutputFile out(temporary->Path(), false);
    if (out.Get() == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), out.Get()) != bytes.size() || !out.Finish())
    {
      return false;
    }
  }
  return temporary->RenameOverTarget();
}

ManifestEntry EntryFrom(const nlohmann::json& copy)
{
  const auto text = [&](const char* key)
  {
    const auto field = copy.find(key);
    return field != copy.end() && field->is_string() ? field->get<std::string>() : std::string();
  };
  ManifestEntry entry{text("label"), text("id"), text("file"), text("sha256"), std::nullopt};
  const auto moved = copy.find("displacement");
  if (moved != copy.end() && moved->is_object())
  {
    const auto number = [&](const char* key)
    {
      const auto field = moved->find(key);
      return field != moved->end() && field->is_number() ? field->get<double>() : 0.0;
    };
    entry.displacement = ManifestEntry::Displacement{
        number("largest"), number("rms"), number("hausdorffOriginalToCopy"),
        number("hausdorffCopyToOriginal"), number("largestNormalTurnDegrees")};
  }
  return entry;
}

nlohmann::ordered_json EntryJson(const ManifestEntry& entry, bool withDisplacement)
{
  nlohmann::ordered_json copy = {
      {"label", entry.label}, {"id", entry.id}, {"file", entry.file}, {"sha256", entry.sha256}};
  if (withDisplacement)
  {
    const ManifestEntry::Displacement d =
        entry.displacement.value_or(ManifestEntry::Displacement());
    copy["displacement"] = {{"largest", d.largest},
                            {"rms", d.rms},
                            {"hausdorffOriginalToCopy", d.hausdorffOriginalToCopy},
                            {"hausdorffCopyToOriginal", d.hausdorffCopyToOriginal},
                            {"largestNormalTurnDegrees", d.largestNormalTurnDegrees}};
  }
  return copy;
}

// One copy's CSV line; with the geometric layer, its displacement columns too.
std::string CsvLine(const ManifestEntry& entry, bool withDisplacement)
{
  std::ostringstream line;
  line.imbue(std::locale::classic());
  line.precision(6);
  line << CsvField(entry.label) << "," << entry.id << "," << CsvField(entry.file) << ","
       << entry.sha256;
  if (withDisplacement)
  {
    const ManifestEntry::Displacement d =
        entry.displacement.value_or(ManifestEntry::Displacement());
    line << "," << d.largest << "," << d.rms << "," << d.hausdorffOriginalToCopy << ","
         << d.hausdorffCopyToOriginal << "," << d.largestNormalTurnDegrees;
  }
  line << "\n";
  return line.str();
}

const char* const kCsvHeading = "label,id,file,sha256";
const char* const kDisplacementHeading =
    ",largest_displacement,rms_displacement,hausdorff_original_to_copy,"
    "hausdorff_copy_to_original,largest_normal_turn_degrees";

std::string CsvHeading(bool withDisplacement)
{
  return std::string(kCsvHeading) + (withDisplacement ? kDisplacementHeading : "") + "\n";
}

// The fields of one CSV line, quotes undone.
std::vector<std::string> CsvFields(const std::string& line)
{
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i)
  {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
    {
      fields.back() += '"';
      ++i;
    }
    else if (c == '"')
    {
      quoted = !quoted;
    }
    else if (c == ',' && !quoted)
    {
      fields.emplace_back();
    }
    else
    {
      fields.back() += c;
    }
  }
  return fields;
}

} // namespace

ManifestPaths ManifestPathsIn(const std::string& dir, int shard, int shards)
{
  // Shard 3 of 8 in out gives out/manifest-3-of-8.csv; with shards 0 it is out/manifest.csv. An
  // empty dir gets no slash, which would point at the root.
  std::string base = dir;
  if (!base.empty() && base.back() != '/' && base.back() != '\\')
  {
    base += '/';
  }
  base += "manifest";
  if (shards > 0)
  {
    base += "-" + std::to_string(shard) + "-of-" + std::to_string(shards);
  }
  return ManifestPaths{base + ".csv", base + ".json"};
}

bool WriteManifest(const ManifestPaths& paths, const std::string& model,
                   const std::vector<ManifestEntry>& entries,
                   const std::optional<ManifestFingerprint>& fingerprint)
{
  const bool withDisplacement = fingerprint.has_value();
  std::string csv = CsvHeading(withDisplacement);
  nlohmann::ordered_json copies = nlohmann::ordered_json::array();
  for (const ManifestEntry& entry : entries)
  {
    csv += CsvLine(entry, withDisplacement);
    copies.push_back(EntryJson(entry, withDisplacement));
  }
  nlohmann::ordered_json document = {{"model", model}};
  if (fingerprint)
  {
    // The key's identifier only: a trace with another key can say so. The key stays out.
    document["fingerprint"] = {{"keyIdentifier", fingerprint->keyIdentifier},
                               {"strength", fingerprint->strength},
                               {"relativeTo", "bounding box diagonal"}};
  }
  document["copies"] = copies;
  // Labels come from a file of the user's; bytes that are not UTF-8 become U+FFFD.
  const std::string json =
      document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  return ReplaceFile(paths.csv, csv) && ReplaceFile(paths.json, json);
}

std::vector<ManifestEntry> ReadManifest(const std::string& jsonPath)
{
  std::vector<ManifestEntry> entries;
  vtksys::ifstream in(jsonPath.c_str(), std::ios::binary);
  if (!in)
  {
    return entries;
  }
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (!document.is_object() || !document.contains("copies") || !document["copies"].is_array())
  {
    return entries;
  }
  for (const nlohmann::json& copy : document["copies"])
  {
    if (copy.is_object())
    {
      entries.push_back(EntryFrom(copy));
    }
  }
  return entries;
}

std::vector<ManifestEntry> ReadManifestForResume(const ManifestPaths& paths)
{
  std::vector<ManifestEntry> entries = ReadManifest(paths.json);
  vtksys::ifstream csv(paths.csv.c_str(), std::ios::binary);
  std::string line;
  if (!csv || !std::getline(csv, line))
  {
    return entries;
  }
  const bool withDisplacement = line + "\n" == CsvHeading(true);
  if (!withDisplacement && line + "\n" != CsvHeading(false))
  {
    return entries;
  }
  // A line cut short by the end of the process has too few fields, or a short hash or number.
  while (std::getline(csv, line))
  {
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() != (withDisplacement ? 9u : 4u) || f[3].size() != 64)
    {
      continue;
    }
    ManifestEntry entry{UnneutralisedField(f[0]), f[1], UnneutralisedField(f[2]), f[3],
                        std::nullopt};
    if (withDisplacement)
    {
      std::istringstream numbers(f[4] + " " + f[5] + " " + f[6] + " " + f[7] + " " + f[8]);
      numbers.imbue(std::locale::classic());
      ManifestEntry::Displacement d;
      numbers >> d.largest >> d.rms >> d.hausdorffOriginalToCopy >> d.hausdorffCopyToOriginal >>
          d.largestNormalTurnDegrees;
      if (numbers.fail())
      {
        continue;
      }
      entry.displacement = d;
    }
    entries.push_back(entry);
  }
  return entries;
}

struct ManifestJournal::Stream
{
  vtksys::ofstream out;
};

ManifestJournal::ManifestJournal(const ManifestPaths& paths, const std::string& model,
                                 const std::vector<ManifestEntry>& inPlace,
                                 const std::optional<ManifestFingerprint>& fingerprint)
    : paths_(paths), model_(model), inPlace_(inPlace), fingerprint_(fingerprint)
{
}

ManifestJournal::~ManifestJournal() = default;

bool ManifestJournal::Append(const ManifestEntry& entry)
{
  if (!stream_)
  {
    // The folder is there once the first copy is.
    ok_ = WriteManifest(paths_, model_, inPlace_, fingerprint_);
    const emw::FileOpening opening;
    stream_ = std::make_unique<Stream>();
    stream_->out.open(paths_.csv.c_str(), std::ios::binary | std::ios::app);
  }
  // A line is all there or not at all: one cut short by a full disk is taken back.
  const unsigned long before = vtksys::SystemTools::FileLength(paths_.csv);
  stream_->out << CsvLine(entry, fingerprint_.has_value());
  stream_->out.flush();
  if (!stream_->out)
  {
    stream_->out.close();
    std::error_code error;
    std::filesystem::resize_file(std::filesystem::u8path(paths_.csv), before, error);
    ok_ = false;
  }
  return ok_;
}

bool ManifestJournal::Finish(const std::string& model, const std::vector<ManifestEntry>& entries)
{
  if (stream_)
  {
    stream_->out.close();
    stream_.reset();
  }
  if (WriteManifest(paths_, model, entries, fingerprint_))
  {
    return true;
  }
  // The CSV, appended line by line, lists the copies in place; a JSON written before them (or
  // by an earlier run) that lists others would tell a trace otherwise, so it goes.
  std::set<std::string> listed, inPlace;
  for (const ManifestEntry& entry : ReadManifest(paths_.json))
  {
    listed.insert(entry.file);
  }
  for (const ManifestEntry& entry : entries)
  {
    inPlace.insert(entry.file);
  }
  if (listed != inPlace)
  {
    vtksys::SystemTools::RemoveFile(paths_.json);
  }
  return false;
}

std::optional<ManifestFingerprint> ReadManifestFingerprint(const std::string& jsonPath)
{
  vtksys::ifstream in(jsonPath.c_str(), std::ios::binary);
  if (!in)
  {
    return std::nullopt;
  }
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (!document.is_object() || !document.contains("fingerprint") ||
      !document["fingerprint"].is_object())
  {
    return std::nullopt;
  }
  const nlohmann::json& f = document["fingerprint"];
  ManifestFingerprint fingerprint;
  if (f.contains("keyIdentifier") && f["keyIdentifier"].is_string())
    fingerprint.keyIdentifier = f["keyIdentifier"].get<std::string>();
  if (f.contains("strength") && f["strength"].is_number())
    fingerprint.strength = f["strength"].get<double>();
  return fingerprint;
}

} // namespace emcli
