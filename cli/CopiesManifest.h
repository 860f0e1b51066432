// The manifest a batch writes beside its copies: for every copy in place its recipient's
// label, its ID, its file name and the SHA-256 of the file, as CSV (for a spreadsheet) and JSON
// (for a program). It is also the record --resume reads to skip copies already made.
#ifndef EMWATERMARK_CLI_COPIESMANIFEST_H
#define EMWATERMARK_CLI_COPIESMANIFEST_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emcli
{

struct ManifestEntry
{
  std::string label; // empty when the ID has none
  std::string id;
  std::string file;   // the copy's file name, inside the manifest's folder
  std::string sha256; // lower-case hex
  // With the geometric layer: what it did to the copy, relative to the bounding box's
  // diagonal.
  struct Displacement
  {
    double largest = 0, rms = 0, hausdorffOriginalToCopy = 0, hausdorffCopyToOriginal = 0,
           largestNormalTurnDegrees = 0;
  };
  std::optional<Displacement> displacement;
};

// What a batch with the geometric layer records once: the key's identifier (never the key)
// and the strength.
struct ManifestFingerprint
{
  std::string keyIdentifier;
  double strength = 0.0;
};

struct ManifestPaths
{
  std::string csv, json;
};

// dir/manifest.{csv,json}, or dir/manifest-K-of-N.{csv,json} for a shard (shards of one list
// may share a folder).
ManifestPaths ManifestPathsIn(const std::string& dir, int shard, int shards);

// Writes both files, each replaced in one step, so that a reader never sees half a manifest.
// False when either cannot be written.
// With a fingerprint, the CSV gains the displacement columns and the JSON a "fingerprint"
// object and each copy's "displacement"; without, both are as they always were.
bool WriteManifest(const ManifestPaths& paths, const std::string& model,
                   const std::vector<ManifestEntry>& entries,
                   const std::optional<ManifestFingerprint>& fingerprint = std::nullopt);

// The entries of the JSON manifest at path; none when it is missing or unreadable.
std::vector<ManifestEntry> ReadManifest(const std::string& jsonPath);

// What --resume may keep: the JSON manifest's entries, then the CSV's (which a batch ended at
// once leaves longer than the JSON).
std::vector<ManifestEntry> ReadManifestForResume(const ManifestPaths& paths);

// A batch's manifest as its copies are made: each copy appended to the CSV (so that a batch
// ended at once still lists every complete copy), both files replaced in one step at the end.
// One line per copy, where rewriting both files after every copy made a batch quadratic.
class ManifestJournal
{
public:
  // The first Append writes the manifest of the copies in place already (the JSON so that the
  // layer's key and strength are on record for a resume) and opens the CSV.
  ManifestJournal(const ManifestPaths& paths, const std::string& model,
                  const std::vector<ManifestEntry>& inPlace,
                  const std::optional<ManifestFingerprint>& fingerprint);
  ~ManifestJournal();
  ManifestJournal(const ManifestJournal&) = delete;
  ManifestJournal& operator=(const ManifestJournal&) = delete;

  bool Ok() const { return ok_; }
  bool Append(const ManifestEntry& entry);
  // Writes both files anew, each replaced in one step; false when they cannot be written.
  bool Finish(const std::string& model, const std::vector<ManifestEntry>& entries);

private:
  struct Stream;
  ManifestPaths paths_;
  std::string model_;
  std::vector<ManifestEntry> inPlace_;
  std::optional<ManifestFingerprint> fingerprint_;
  std::unique_ptr<Stream> stream_;
  bool ok_ = true;
};

// The fingerprint the JSON manifest at path records; none when it records none (or cannot be
// read).
std::optional<ManifestFingerprint> ReadManifestFingerprint(const std::string& jsonPath);

} // namespace emcli

#endif
