#include "Register.h"

#include "RegisterSchema.h"
#include "SqlConnection.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace emreg
{
namespace
{

// Numbers as text without the locale's decimal comma, exactly (shortest round trip).
std::string DoubleText(double value)
{
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::optional<double> TextDouble(const SqlValue& value)
{
  if (!value)
  {
    return std::nullopt;
  }
  double number = 0;
  const auto read = std::from_chars(value->data(), value->data() + value->size(), number);
  if (read.ec != std::errc())
  {
    return std::nullopt;
  }
  return number;
}

long long TextInteger(const SqlValue& value)
{
  long long number = 0;
  if (value)
  {
    std::from_chars(value->data(), value->data() + value->size(), number);
  }
  return number;
}

std::string Text(const SqlValue& value)
{
  return value.value_or("");
}

SqlValue NullIfEmpty(const std::string& text)
{
  return text.empty() ? SqlValue() : SqlValue(text);
}

SqlValue Optional(const std::optional<double>& value)
{
  return value ? SqlValue(DoubleText(*value)) : SqlValue();
}

// Runs body inside one write transaction: committed when it returns true, rolled back when it
// returns false or a statement fails.
template <typename Body> bool InWriteTransaction(SqlConnection& db, std::string& error, Body body)
{
  const SqlResult begun = db.BeginWrite();
  if (!begun.ok)
  {
    error = begun.error;
    return false;
  }
  if (!body())
  {
    db.Rollback();
    return false;
  }
  const SqlResult committed = db.Commit();
  if (!committed.ok)
  {
    error = committed.error;
    db.Rollback();
    return false;
  }
  return true;
}

const char* const kCopyColumns =
    "c.model_sha256, c.watermark, c.label, c.key_identifier, c.batch_id, c.output_sha256, "
    "c.file, c.issued_at, b.options, b.strength";

CopyRecord CopyFromRow(const SqlRow& row)
{
  CopyRecord copy;
  copy.modelSha256 = Text(row[0]);
  copy.id = Text(row[1]);
  copy.label = Text(row[2]);
  copy.keyIdentifier = Text(row[3]);
  copy.batchId = Text(row[4]);
  copy.outputSha256 = Text(row[5]);
  copy.file = Text(row[6]);
  copy.time = Text(row[7]);
  copy.batchOptions = Text(row[8]);
  copy.batchStrength = TextDouble(row[9]);
  return copy;
}

std::vector<CopyRecord> CopiesWhere(SqlConnection& db, const std::string& condition,
                                    const std::vector<SqlValue>& values, std::string& error)
{
  const SqlResult found =
      db.Execute(std::string("SELECT ") + kCopyColumns +
                     " FROM emw_copies c LEFT JOIN emw_batches b ON b.id = c.batch_id WHERE " +
                     condition + " ORDER BY c.issued_at, c.watermark",
                 values);
  std::vector<CopyRecord> copies;
  if (!found.ok)
  {
    error = found.error;
    return copies;
  }
  for (const SqlRow& row : found.rows)
  {
    copies.push_back(CopyFromRow(row));
  }
  return copies;
}

} // namespace

Register::Register(std::unique_ptr<SqlConnection> connection) : db_(std::move(connection)) {}

Register::~Register() = default;

int Register::SchemaVersion(std::string& error)
{
  const SqlResult version = db_->Execute("SELECT MAX(version) FROM emw_migrations", {});
  if (!version.ok)
  {
    error = version.error;
    return -1;
  }
  return version.rows.empty() ? 0 : static_cast<int>(TextInteger(version.rows[0][0]));
}

bool Register::Migrate(std::string& error)
{
  return InWriteTransaction(
      *db_, error,
      [&]()
      {
        SqlResult step = db_->LockForMigration();
        if (step.ok)
        {
          step = db_->Execute(kMigrationTable, {});
        }
        if (!step.ok)
        {
          error = step.error;
          return false;
        }
        const int current = SchemaVersion(error);
        if (current < 0)
        {
          return false;
        }
        if (current > Migrations().back().version)
        {
          // Its tables may mean what this program does not know.
          error = "the register has schema version " + std::to_string(current) +
                  ", made by a newer emwatermark than this one (which knows up to " +
                  std::to_string(Migrations().back().version) + ")";
          return false;
        }
        for (const Migration& migration : Migrations())
        {
          if (migration.version <= current)
          {
            continue;
          }
          for (const std::string& statement : migration.statements)
          {
            step = db_->Execute(statement, {});
            if (!step.ok)
            {
              error = step.error;
              return false;
            }
          }
          step = db_->Execute(
              "INSERT INTO emw_migrations (version, description, applied_at) VALUES ($1, $2, $3)",
              {std::to_string(migration.version), std::string(migration.description), UtcNow()});
          if (!step.ok)
          {
            error = step.error;
            return false;
          }
        }
        return true;
      });
}

std::optional<OriginalRecord> Register::FindOriginal(const std::string& sha256, std::string& error)
{
  const SqlResult found = db_->Execute(
      "SELECT sha256, name, points, triangles, min_x, max_x, min_y, max_y, min_z, max_z, "
      "shape_signature, registered_at FROM emw_originals WHERE sha256 = $1",
      {sha256});
  if (!found.ok)
  {
    error = found.error;
    return std::nullopt;
  }
  if (found.rows.empty())
  {
    return std::nullopt;
  }
  const SqlRow& row = found.rows[0];
  OriginalRecord original;
  original.sha256 = Text(row[0]);
  original.name = Text(row[1]);
  original.points = TextInteger(row[2]);
  original.triangles = TextInteger(row[3]);
  for (int i = 0; i < 6; ++i)
  {
    original.bounds[i] = TextDouble(row[4 + i]).value_or(0.0);
  }
  original.shapeSignature = row[10];
  original.time = Text(row[11]);
  return original;
}

bool Register::RecordOriginal(const OriginalRecord& o, std::string& error)
{
  std::vector<SqlValue> values = {o.sha256, o.name, std::to_string(o.points),
                                  std::to_string(o.triangles)};
  for (double bound : o.bounds)
  {
    values.push_back(DoubleText(bound));
  }
  values.push_back(o.shapeSignature);
  values.push_back(o.time.empty() ? UtcNow() : o.time);
  return InWriteTransaction(*db_, error,
                            [&]()
                            {
                              const SqlResult done = db_->Execute(
                                  "INSERT INTO emw_originals (sha256, name, points, triangles, "
                                  "min_x, max_x, min_y, max_y, min_z, max_z, shape_signature, "
                                  "registered_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                                  "$10, $11, $12) ON CONFLICT (sha256) DO NOTHING",
                                  values);
                              error = done.error;
                              return done.ok;
                            });
}

bool Register::RecordKey(const std::string& identifier, std::string& error)
{
  return InWriteTransaction(*db_, error,
                            [&]()
                            {
                              const SqlResult done = db_->Execute(
                                  "INSERT INTO emw_keys (identifier, registered_at) VALUES ($1, "
                                  "$2) ON CONFLICT (identifier) DO NOTHING",
                                  {identifier, UtcNow()});
                              error = done.error;
                              return done.ok;
                            });
}

bool Register::RecordBatch(const BatchRecord& b, std::string& error)
{
  return InWriteTransaction(
      *db_, error,
      [&]()
      {
        const SqlResult done =
            db_->Execute("INSERT INTO emw_batches (id, model_sha256, key_identifier, options, "
                         "strength, started_at) VALUES ($1, $2, $3, $4, $5, $6)",
                         {b.id, b.modelSha256, NullIfEmpty(b.keyIdentifier), b.options,
                          Optional(b.strength), b.time.empty() ? UtcNow() : b.time});
        error = done.error;
        return done.ok;
      });
}

CopyOutcome Register::RecordCopy(const CopyRecord& c, CopyRecord& holder, std::string& error)
{
  CopyOutcome outcome = CopyOutcome::Failed;
  const std::string time = c.time.empty() ? UtcNow() : c.time;
  const bool done = InWriteTransaction(
      *db_, error,
      [&]()
      {
        // Another transaction may insert the same key meanwhile: the insert that loses does
        // nothing (PostgreSQL waits for the winner to commit), and the row is read after it.
        SqlResult step = db_->Execute(
            "INSERT INTO emw_copies (model_sha256, watermark, label, key_identifier, batch_id, "
            "output_sha256, file, issued_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
            "ON CONFLICT (model_sha256, watermark) DO NOTHING",
            {c.modelSha256, c.id, c.label, NullIfEmpty(c.keyIdentifier), NullIfEmpty(c.batchId),
             c.outputSha256, c.file, time});
        if (!step.ok)
        {
          error = step.error;
          return false;
        }
        if (step.changed == 1)
        {
          outcome = CopyOutcome::Recorded;
          return true;
        }
        const std::vector<CopyRecord> held = CopiesWhere(
            *db_, "c.model_sha256 = $1 AND c.watermark = $2", {c.modelSha256, c.id}, error);
        if (held.empty())
        {
          if (error.empty())
          {
            error = "the copy was neither recorded nor found";
          }
          return false;
        }
        holder = held.front();
        // The same named recipient again (a copy made anew): the newest file is the record.
        if (!c.label.empty() && holder.label == c.label)
        {
          step = db_->Execute("UPDATE emw_copies SET key_identifier = $3, batch_id = $4, "
                              "output_sha256 = $5, file = $6, issued_at = $7 WHERE "
                              "model_sha256 = $1 AND watermark = $2",
                              {c.modelSha256, c.id, NullIfEmpty(c.keyIdentifier),
                               NullIfEmpty(c.batchId), c.outputSha256, c.file, time});
          if (!step.ok)
          {
            error = step.error;
            return false;
          }
          outcome = CopyOutcome::Reissued;
          return true;
        }
        outcome = CopyOutcome::Taken;
        return true;
      });
  return done ? outcome : CopyOutcome::Failed;
}

bool Register::RecordTrace(const TraceRecord& t, std::string& error)
{
  return InWriteTransaction(
      *db_, error,
      [&]()
      {
        const SqlResult done = db_->Execute(
            "INSERT INTO emw_traces (id, suspect_sha256, model_sha256, verdict, watermark, label, "
            "false_accusation_probability, figures, traced_at) VALUES ($1, $2, $3, $4, $5, $6, "
            "$7, $8, $9)",
            {t.id.empty() ? RandomHexId() : t.id, t.suspectSha256, NullIfEmpty(t.modelSha256),
             t.verdict, NullIfEmpty(t.watermark), NullIfEmpty(t.label),
             Optional(t.falseAccusationProbability), t.figures,
             t.time.empty() ? UtcNow() : t.time});
        error = done.error;
        return done.ok;
      });
}

std::optional<CopyRecord> Register::FindCopy(const std::string& modelSha256, const std::string& id,
                                             std::string& error)
{
  const SqlResult found =
      db_->Execute(std::string("SELECT ") + kCopyColumns +
                       " FROM emw_copies c LEFT JOIN emw_batches b ON b.id = c.batch_id WHERE "
                       "c.model_sha256 = $1 AND c.watermark = $2",
                   {modelSha256, id});
  if (!found.ok)
  {
    error = found.error;
    return std::nullopt;
  }
  if (found.rows.empty())
  {
    return std::nullopt;
  }
  return CopyFromRow(found.rows[0]);
}

std::vector<CopyRecord> Register::CopiesWithOutput(const std::string& outputSha256,
                                                   std::string& error)
{
  return CopiesWhere(*db_, "c.output_sha256 = $1", {outputSha256}, error);
}

std::vector<CopyRecord> Register::CopiesOf(const std::string& modelSha256, std::string& error)
{
  return CopiesWhere(*db_, "c.model_sha256 = $1", {modelSha256}, error);
}

std::vector<OriginalRecord> Register::Originals(std::string& error)
{
  std::vector<OriginalRecord> originals;
  const SqlResult found =
      db_->Execute("SELECT sha256 FROM emw_originals ORDER BY registered_at, sha256", {});
  if (!found.ok)
  {
    error = found.error;
    return originals;
  }
  for (const SqlRow& row : found.rows)
  {
    if (auto original = FindOriginal(Text(row[0]), error))
    {
      originals.push_back(*original);
    }
  }
  return originals;
}

std::vector<TraceRecord> Register::Traces(std::string& error)
{
  std::vector<TraceRecord> traces;
  const SqlResult found = db_->Execute(
      "SELECT id, suspect_sha256, model_sha256, verdict, watermark, label, "
      "false_accusation_probability, figures, traced_at FROM emw_traces ORDER BY traced_at, id",
      {});
  if (!found.ok)
  {
    error = found.error;
    return traces;
  }
  for (const SqlRow& row : found.rows)
  {
    TraceRecord t;
    t.id = Text(row[0]);
    t.suspectSha256 = Text(row[1]);
    t.modelSha256 = Text(row[2]);
    t.verdict = Text(row[3]);
    t.watermark = Text(row[4]);
    t.label = Text(row[5]);
    t.falseAccusationProbability = TextDouble(row[6]);
    t.figures = Text(row[7]);
    t.time = Text(row[8]);
    traces.push_back(t);
  }
  return traces;
}

bool IsPostgresLocation(const std::string& location)
{
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string UtcNow()
{
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long long millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string RandomHexId()
{
  static thread_local std::mt19937_64 generator(
      (static_cast<unsigned long long>(std::random_device{}()) << 32) ^ std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                static_cast<unsigned long long>(generator()));
  return text;
}

} // namespace emreg
