// The register of what a distributor issued: the originals, the keys' identifiers (never a
// key), the batches, every copy and every trace, in SQLite (a file) or PostgreSQL (a
// postgresql:// address), with the same schema. The first use creates the tables.
#ifndef EMWATERMARK_SERVICE_REGISTER_H
#define EMWATERMARK_SERVICE_REGISTER_H

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emreg
{

class SqlConnection;

struct OriginalRecord
{
  std::string sha256; // of the model file
  std::string name;   // its file name
  long long points = 0, triangles = 0;
  std::array<double, 6> bounds{}; // x min, x max, y min, y max, z min, z max
  std::optional<std::string> shapeSignature;
  std::string time;
};

struct BatchRecord
{
  std::string id;
  std::string modelSha256;
  std::string keyIdentifier;      // empty without a key
  std::string options;            // what else shapes the copies' bytes, as canonical JSON
  std::optional<double> strength; // the keyed layer's, when it is used
  std::string time;
};

struct CopyRecord
{
  std::string modelSha256;
  std::string id; // the 32-character watermark
  std::string label;
  std::string keyIdentifier;
  std::string batchId;
  std::string outputSha256;
  std::string file;
  std::string time;
  // Of the copy's batch, when read back.
  std::string batchOptions;
  std::optional<double> batchStrength;
};

struct TraceRecord
{
  std::string id;
  std::string suspectSha256;
  std::string modelSha256; // empty when the original is not known
  std::string verdict;
  std::string watermark, label; // the best candidate
  std::optional<double> falseAccusationProbability;
  std::string figures; // the trace's JSON
  std::string time;
};

enum class CopyOutcome
{
  Recorded, // a new copy of an ID nobody had
  Reissued, // the ID was the same recipient's (the same non-empty label) already: updated
  Taken,    // another recipient has the ID of this model: nothing changed
  Failed
};

class Register
{
public:
  explicit Register(std::unique_ptr<SqlConnection> connection);
  ~Register();
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  // Creates the tables the register lacks, under a lock, so that many processes may start
  // on one new register at once. False with error when the schema cannot be brought up.
  bool Migrate(std::string& error);
  int SchemaVersion(std::string& error);

  // Each is one transaction; false (or nothing) with error when the database refused.
  std::optional<OriginalRecord> FindOriginal(const std::string& sha256, std::string& error);
  bool RecordOriginal(const OriginalRecord& original, std::string& error); // kept if known
  bool RecordKey(const std::string& identifier, std::string& error);       // kept if known
  bool RecordBatch(const BatchRecord& batch, std::string& error);
  // The one guard against an ID reaching two recipients of one model: the copies' primary key.
  // On Taken, holder is the row that has it.
  CopyOutcome RecordCopy(const CopyRecord& copy, CopyRecord& holder, std::string& error);
  bool RecordTrace(const TraceRecord& trace, std::string& error);

  std::optional<CopyRecord> FindCopy(const std::string& modelSha256, const std::string& id,
                                     std::string& error);
  // The copies whose file hashed so, of any model.
  std::vector<CopyRecord> CopiesWithOutput(const std::string& outputSha256, std::string& error);
  std::vector<CopyRecord> CopiesOf(const std::string& modelSha256, std::string& error);
  std::vector<OriginalRecord> Originals(std::string& error);
  std::vector<TraceRecord> Traces(std::string& error);

private:
  std::unique_ptr<SqlConnection> db_;
};

// True for a location PostgreSQL takes (postgresql://... or postgres://...); any other is a
// SQLite file's path.
bool IsPostgresLocation(const std::string& location);

// Opens (and creates, migrates) the register at location; nothing with error when it cannot,
// or when this build lacks the back end.
std::unique_ptr<Register> OpenRegister(const std::string& location, std::string& error);

// The location as messages show it: a postgresql:// address without its password.
std::string ShownLocation(const std::string& location);

// The current time, UTC, as 2027-01-02T10:18:54.123Z.
std::string UtcNow();
// 32 random hex digits.
std::string RandomHexId();

} // namespace emreg

#endif
