/*
 * Builds the CSV and JSON records of a batch's copies, puts each on disk through a temporary file
 * renamed over the old one, and reads the JSON back as entries. WriteManifest renders both texts
 * in memory before it hands them to ReplaceFile, the CSV first. ReadManifest uses the JSON alone
 * and reports no errors: what it cannot use gives no entries or empty fields.
 */
#include "CopiesManifest.h"

#include "platform/FileReplacement.h"
#include "platform/StopSignals.h"

#include <nlohmann/json.hpp>
#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace emcli
{
namespace
{

// A CSV field, quoted when it holds a comma or a quote.
std::string CsvField(const std::string& text)
{
  // For example, a,b becomes "a,b", and 5"x becomes "5""x", since a quote inside a quoted field is
  // doubled.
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
  // Unique, as batches in other processes may be writing the same manifest.
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // The temporary lies in the target's own folder, so the rename need not cross file systems.
  const std::string temporary =
      path + ".emw" + std::to_string(ticks) + "-" + std::to_string(counter++) + ".part";
  const emw::FileInProgress writing(temporary);
  {
    const emw::FileOpening opening; // a small file: opened, written and closed under it
    vtksys::ofstream out(temporary.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a failed write, such as a full disk, to light in the test below.
    out.flush();
    if (!out)
    {
      out.close();
      vtksys::SystemTools::RemoveFile(temporary);
      return false;
    }
  }
  if (!emw::RenameReplacing(temporary, path))
  {
    vtksys::SystemTools::RemoveFile(temporary);
    return false;
  }
  return true;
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
                   const std::vector<ManifestEntry>& entries)
{
  std::ostringstream csv;
  csv << "label,id,file,sha256\n";
  nlohmann::ordered_json copies = nlohmann::ordered_json::array();
  for (const ManifestEntry& entry : entries)
  {
    csv << CsvField(entry.label) << "," << entry.id << "," << CsvField(entry.file) << ","
        << entry.sha256 << "\n";
    copies.push_back(
        {{"label", entry.label}, {"id", entry.id}, {"file", entry.file}, {"sha256", entry.sha256}});
  }
  const nlohmann::ordered_json document = {{"model", model}, {"copies", copies}};
  // Labels come from a file of the user's; bytes that are not UTF-8 become U+FFFD.
  const std::string json =
      document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  // When the CSV fails, the JSON is left as it was.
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
  // The false makes bad JSON give a discarded value instead of an exception; that value is no
  // object, so the next test catches it.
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
    // A missing field or one that is not a string becomes empty instead of throwing.
    const auto text = [&](const char* key)
    {
      const auto field = copy.find(key);
      return field != copy.end() && field->is_string() ? field->get<std::string>() : std::string();
    };
    ManifestEntry entry{text("label"), text("id"), text("file"), text("sha256")};
    entries.push_back(entry);
  }
  return entries;
}

} // namespace emcli
