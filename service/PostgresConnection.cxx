/*
 * Runs the register's SQL on a PostgreSQL server through libpq. OpenPostgres connects, quiets the
 * server's notices and hands back a connection object that owns the PGconn; statements then go
 * through Execute, which turns the answer into rows of text, a count of changed rows or an error.
 * BeginWrite has to precede LockForMigration, because the lock lasts only until the transaction
 * ends.
 */
#include "PostgresConnection.h"

#include <libpq-fe.h>

namespace emreg
{
namespace
{

// Any number, the same in every process: the advisory lock that migrations take.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4577283915)";

// libpq's messages end with a line break.
std::string Trimmed(const char* message)
{
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
  {
    text.pop_back();
  }
  return text;
}

class PostgresConnection final : public SqlConnection
{
public:
  explicit PostgresConnection(PGconn* connection) : connection_(connection) {}
  ~PostgresConnection() override { PQfinish(connection_); }

  SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) override
  {
    std::vector<const char*> values;
    for (const SqlValue& parameter : parameters)
    {
      // Borrows the caller's strings, which must outlive the call; an empty optional is sent as
      // SQL NULL.
      values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    // Text parameters of no stated type: the server takes each column's type.
    PGresult* answer = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, values.data(), nullptr, nullptr, 0);
    SqlResult result;
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    {
      // Without an answer, the reason is found on the connection instead.
      result.error = Trimmed(answer ? PQresultErrorMessage(answer) : PQerrorMessage(connection_));
      const char* state = answer ? PQresultErrorField(answer, PG_DIAG_SQLSTATE) : nullptr;
      // 23505 is PostgreSQL's code for a duplicate key, so callers can tell a taken value from
      // other failures.
      result.uniqueViolation = state && std::string(state) == "23505";
      PQclear(answer);
      return result;
    }
    const int rows = PQntuples(answer), columns = PQnfields(answer);
    for (int r = 0; r < rows; ++r)
    {
      SqlRow row;
      for (int c = 0; c < columns; ++c)
      {
        // PQgetvalue gives an empty string for NULL, so only this test keeps the two apart.
        if (PQgetisnull(answer, r, c))
        {
          row.emplace_back();
        }
        else
        {
          row.emplace_back(std::string(PQgetvalue(answer, r, c),
                                       static_cast<size_t>(PQgetlength(answer, r, c))));
        }
      }
      result.rows.push_back(std::move(row));
    }
    const char* changed = PQcmdTuples(answer);
    // The count is empty text for statements such as BEGIN, on which stoll would throw.
    result.changed = changed && *changed ? std::stoll(changed) : 0;
    PQclear(answer);
    result.ok = true;
    return result;
  }

  SqlResult BeginWrite() override { return Execute("BEGIN", {}); }

  SqlResult LockForMigration() override { return Execute(kMigrationLock, {}); }

private:
  PGconn* connection_;
};

} // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& address, std::string& error)
{
  PGconn* connection = PQconnectdb(address.c_str());
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK)
  {
    // Copied before PQfinish, which frees the message with the connection.
    error = connection ? Trimmed(PQerrorMessage(connection)) : "out of memory";
    PQfinish(connection);
    return nullptr;
  }
  // Owns the connection from here on, so the early return below closes it.
  auto opened = std::make_unique<PostgresConnection>(connection);
  // The server's notices (a table that exists already) would go to standard error.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  const SqlResult quiet = opened->Execute("SET client_min_messages = warning", {});
  if (!quiet.ok)
  {
    error = quiet.error;
    return nullptr;
  }
  return opened;
}

} // namespace emreg
