#include "CopiesManifest.h"

#include "io/OutputFile.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryFiles.h"

#include <nlohmann/json.hpp>
#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace emcli
{
namespace
{

// A CSV field, quoted when it holds a comma or a quote.
std::string CsvField(const std::string& text)
{
  if (text.find_first_of(",\"") == std::string::npos)
  {
    return text;
  }
  std::string quoted = "\"";
  for (char c : text)
  {
    quoted += c;
    if (c == '"')
    {
      quoted += '"';
    }
  }
  return quoted + "\"";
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

} // namespace

ManifestPaths ManifestPathsIn(const std::string& dir, int shard, int shards)
{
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
  std::ostringstream csv;
  csv.precision(6);
  csv << "label,id,file,sha256";
  if (fingerprint)
  {
    csv << ",largest_displacement,rms_displacement,hausdorff_original_to_copy,"
           "hausdorff_copy_to_original,largest_normal_turn_degrees";
  }
  csv << "\n";
  nlohmann::ordered_json copies = nlohmann::ordered_json::array();
  for (const ManifestEntry& entry : entries)
  {
    csv << CsvField(entry.label) << "," << entry.id << "," << CsvField(entry.file) << ","
        << entry.sha256;
    nlohmann::ordered_json copy = {
        {"label", entry.label}, {"id", entry.id}, {"file", entry.file}, {"sha256", entry.sha256}};
    if (fingerprint)
    {
      const ManifestEntry::Displacement d =
          entry.displacement.value_or(ManifestEntry::Displacement());
      csv << "," << d.largest << "," << d.rms << "," << d.hausdorffOriginalToCopy << ","
          << d.hausdorffCopyToOriginal << "," << d.largestNormalTurnDegrees;
      copy["displacement"] = {{"largest", d.largest},
                              {"rms", d.rms},
                              {"hausdorffOriginalToCopy", d.hausdorffOriginalToCopy},
                              {"hausdorffCopyToOriginal", d.hausdorffCopyToOriginal},
                              {"largestNormalTurnDegrees", d.largestNormalTurnDegrees}};
    }
    csv << "\n";
    copies.push_back(copy);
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
  return ReplaceFile(paths.csv, csv.str()) && ReplaceFile(paths.json, json);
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
    if (!copy.is_object())
    {
      continue;
    }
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
    entries.push_back(entry);
  }
  return entries;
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
