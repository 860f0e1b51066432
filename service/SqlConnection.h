// The little the register asks of a database: statements with $1, $2 ... parameters given as
// text (or NULL), rows back as text, write transactions, and which failure was a taken key.
// SQLite and PostgreSQL each implement it; the register's queries are written once above it.
#ifndef EMWATERMARK_SERVICE_SQLCONNECTION_H
#define EMWATERMARK_SERVICE_SQLCONNECTION_H

#include <optional>
#include <string>
#include <vector>

namespace emreg
{

using SqlValue = std::optional<std::string>; // nothing for NULL
using SqlRow = std::vector<SqlValue>;

struct SqlResult
{
  bool ok = false;
  bool uniqueViolation = false; // the statement broke a PRIMARY KEY or UNIQUE constraint
  std::string error;            // the database's own words when not ok
  std::vector<SqlRow> rows;
  long long changed = 0; // rows an INSERT, UPDATE or DELETE changed
};

class SqlConnection
{
public:
  virtual ~SqlConnection() = default;

  virtual SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) = 0;

  // A transaction that writes: SQLite takes the write lock at once (BEGIN IMMEDIATE), so that
  // two writers never both read and then deadlock on the upgrade.
  virtual SqlResult BeginWrite() = 0;
  SqlResult Commit() { return Execute("COMMIT", {}); }
  SqlResult Rollback() { return Execute("ROLLBACK", {}); }

  // Inside a write transaction: holds every other process's schema migration off until this
  // transaction ends (SQLite's write lock already does; PostgreSQL takes an advisory lock).
  virtual SqlResult LockForMigration() = 0;
};

} // namespace emreg

#endif
