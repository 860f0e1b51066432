#include "RegisterSchema.h"

namespace emreg
{

// Only types both databases know: TEXT, BIGINT, DOUBLE PRECISION (SQLite reads the last two
// as its INTEGER and REAL). Times are ISO 8601 text in UTC, made by the writer.
const char* const kMigrationTable = "CREATE TABLE IF NOT EXISTS emw_migrations ("
                                    " version BIGINT PRIMARY KEY,"
                                    " description TEXT NOT NULL,"
                                    " applied_at TEXT NOT NULL)";

const std::vector<Migration>& Migrations()
{
  static const std::vector<Migration> migrations = {
      {1,
       "originals, keys, batches, copies and traces",
       {"CREATE TABLE emw_originals ("
        " sha256 TEXT PRIMARY KEY,"
        " name TEXT NOT NULL,"
        " points BIGINT NOT NULL,"
        " triangles BIGINT NOT NULL,"
        " min_x DOUBLE PRECISION NOT NULL, max_x DOUBLE PRECISION NOT NULL,"
        " min_y DOUBLE PRECISION NOT NULL, max_y DOUBLE PRECISION NOT NULL,"
        " min_z DOUBLE PRECISION NOT NULL, max_z DOUBLE PRECISION NOT NULL,"
        " shape_signature TEXT,"
        " registered_at TEXT NOT NULL)",
        // A key's identifier only: the key itself never leaves the key file.
        "CREATE TABLE emw_keys ("
        " identifier TEXT PRIMARY KEY,"
        " registered_at TEXT NOT NULL)",
        "CREATE TABLE emw_batches ("
        " id TEXT PRIMARY KEY,"
        " model_sha256 TEXT NOT NULL REFERENCES emw_originals (sha256),"
        " key_identifier TEXT REFERENCES emw_keys (identifier),"
        " options TEXT NOT NULL,"
        " strength DOUBLE PRECISION,"
        " started_at TEXT NOT NULL)",
        // The primary key is what keeps an ID from two recipients of one model, whichever
        // machine asks.
        "CREATE TABLE emw_copies ("
        " model_sha256 TEXT NOT NULL REFERENCES emw_originals (sha256),"
        " watermark TEXT NOT NULL CHECK (length(watermark) = 32),"
        " label TEXT NOT NULL,"
        " key_identifier TEXT REFERENCES emw_keys (identifier),"
        " batch_id TEXT REFERENCES emw_batches (id),"
        " output_sha256 TEXT NOT NULL,"
        " file TEXT NOT NULL,"
        " issued_at TEXT NOT NULL,"
        " PRIMARY KEY (model_sha256, watermark))",
        "CREATE INDEX emw_copies_by_output ON emw_copies (output_sha256)",
        // A suspect may be traced against a model the register never saw: no reference.
        "CREATE TABLE emw_traces ("
        " id TEXT PRIMARY KEY,"
        " suspect_sha256 TEXT NOT NULL,"
        " model_sha256 TEXT,"
        " verdict TEXT NOT NULL,"
        " watermark TEXT,"
        " label TEXT,"
        " false_accusation_probability DOUBLE PRECISION,"
        " figures TEXT NOT NULL,"
        " traced_at TEXT NOT NULL)"}},
  };
  return migrations;
}

} // namespace emreg
