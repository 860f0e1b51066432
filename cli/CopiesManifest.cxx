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
  const std::string temporary =
      path + ".emw" + std::to_string(ticks) + "-" + std::to_string(counter++) + ".part";
  const emw::FileInProgress writing(temporary);
  {
    const emw::FileOpening opening; // a small file: opened, written and closed under it
    vtksys::ofstream out(temporary.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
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

ManifestEntry EntryFrom(const nlohmann::json& copy)
{
  const auto text = [&](const char* key)
  {
    const auto field = copy.find(key);
    return field != copy.end() && field->is_string() ? field->get<std::string>() : std::string();
  };
  return ManifestEntry{text("label"), text("id"), text("file"), text("sha256")};
}

nlohmann::ordered_json EntryJson(const ManifestEntry& entry)
{
  return {{"label", entry.label}, {"id", entry.id}, {"file", entry.file}, {"sha256", entry.sha256}};
}

std::string CsvLine(const ManifestEntry& entry)
{
  return CsvField(entry.label) + "," + entry.id + "," + CsvField(entry.file) + "," + entry.sha256 +
         "\n";
}

const char* const kCsvHeading = "label,id,file,sha256\n";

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
  csv << kCsvHeading;
  nlohmann::ordered_json copies = nlohmann::ordered_json::array();
  for (const ManifestEntry& entry : entries)
  {
    csv << CsvLine(entry);
    copies.push_back(EntryJson(entry));
  }
  const nlohmann::ordered_json document = {{"model", model}, {"copies", copies}};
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
  if (!csv || !std::getline(csv, line) || line + "\n" != kCsvHeading)
  {
    return entries;
  }
  // A line cut short by the end of the process has no full hash, or too few fields.
  while (std::getline(csv, line))
  {
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() == 4 && f[3].size() == 64)
    {
      entries.push_back(ManifestEntry{f[0], f[1], f[2], f[3]});
    }
  }
  return entries;
}

struct ManifestJournal::Stream
{
  vtksys::ofstream out;
};

ManifestJournal::ManifestJournal(const ManifestPaths& paths,
                                 const std::vector<ManifestEntry>& inPlace)
    : paths_(paths), inPlace_(inPlace)
{
}

ManifestJournal::~ManifestJournal() = default;

bool ManifestJournal::Append(const ManifestEntry& entry)
{
  if (!stream_)
  {
    // The folder is there once the first copy is.
    std::string csv = kCsvHeading;
    for (const ManifestEntry& kept : inPlace_)
    {
      csv += CsvLine(kept);
    }
    ok_ = ReplaceFile(paths_.csv, csv);
    const emw::FileOpening opening;
    stream_ = std::make_unique<Stream>();
    stream_->out.open(paths_.csv.c_str(), std::ios::binary | std::ios::app);
  }
  stream_->out << CsvLine(entry);
  stream_->out.flush();
  ok_ = ok_ && static_cast<bool>(stream_->out);
  return ok_;
}

bool ManifestJournal::Finish(const std::string& model, const std::vector<ManifestEntry>& entries)
{
  if (stream_)
  {
    stream_->out.close();
    stream_.reset();
  }
  return WriteManifest(paths_, model, entries);
}

} // namespace emcli
