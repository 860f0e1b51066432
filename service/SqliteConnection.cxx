#include "SqliteConnection.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <thread>

namespace emreg
{
namespace
{

// How long a writer waits for another's transaction before it gives up.
constexpr int kBusyMilliseconds = 120000;

class SqliteConnection final : public SqlConnection
{
public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  SqlResult Execute(const std::string& sql, const std::vector<SqlValue>& parameters) override
  {
    SqlResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
    {
      result.error = sqlite3_errmsg(db_);
      return result;
    }
    // The shared text names its parameters $1, $2 ...: bound by those names.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index == 0)
      {
        continue;
      }
      const int bound = parameters[i] ? sqlite3_bind_text(statement, index, parameters[i]->c_str(),
                                                          static_cast<int>(parameters[i]->size()),
                                                          SQLITE_TRANSIENT)
                                      : sqlite3_bind_null(statement, index);
      if (bound != SQLITE_OK)
      {
        result.error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return result;
      }
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
    {
      SqlRow row;
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c)
      {
        if (sqlite3_column_type(statement, c) == SQLITE_FLOAT)
        {
          // As text SQLite would give 15 digits only: the shortest exact form instead.
          char number[32];
          const auto written =
              std::to_chars(number, number + sizeof number, sqlite3_column_double(statement, c));
          row.emplace_back(std::string(number, written.ptr));
          continue;
        }
        const unsigned char* text = sqlite3_column_text(statement, c);
        if (text == nullptr)
        {
          row.emplace_back();
        }
        else
        {
          row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
      result.rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
    {
      result.error = sqlite3_errmsg(db_);
      const int extended = sqlite3_extended_errcode(db_);
      result.uniqueViolation =
          extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE;
      sqlite3_finalize(statement);
      return result;
    }
    result.changed = sqlite3_changes(db_);
    sqlite3_finalize(statement);
    result.ok = true;
    return result;
  }

  SqlResult BeginWrite() override { return Execute("BEGIN IMMEDIATE", {}); }

  SqlResult LockForMigration() override
  {
    SqlResult held;
    held.ok = true; // BEGIN IMMEDIATE holds the one write lock already
    return held;
  }

private:
  sqlite3* db_;
};

} // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error)
{
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (opened != SQLITE_OK)
  {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  auto connection = std::make_unique<SqliteConnection>(db);
  // Turning WAL on needs the file to itself, and SQLite does not wait for that: many
  // processes opening a new register at once take turns here.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  for (;;)
  {
    const SqlResult mode = connection->Execute("PRAGMA journal_mode=WAL", {});
    if (mode.ok && !mode.rows.empty() && mode.rows[0][0] == std::string("wal"))
    {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline)
    {
      error = mode.ok ? "the register cannot be put in WAL mode" : mode.error;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Each copy's transaction is made durable (synchronous=FULL) before the next begins.
  for (const char* setting : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
  {
    const SqlResult done = connection->Execute(setting, {});
    if (!done.ok)
    {
      error = done.error;
      return nullptr;
    }
  }
  return connection;
}

} // namespace emreg
