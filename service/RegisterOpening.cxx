// Which back end a register's location names, and opening it.
#include "Register.h"

#include "SqlConnection.h"

#if defined(EMWATERMARK_HAVE_REGISTER)
#include "PostgresConnection.h"
#include "SqliteConnection.h"
#endif

namespace emreg
{

std::unique_ptr<Register> OpenRegister(const std::string& location, std::string& error)
{
#if defined(EMWATERMARK_HAVE_REGISTER)
  if (location.empty())
  {
    error = "no register named";
    return nullptr;
  }
  std::unique_ptr<SqlConnection> connection =
      IsPostgresLocation(location) ? OpenPostgres(location, error) : OpenSqlite(location, error);
  if (!connection)
  {
    return nullptr;
  }
  auto opened = std::make_unique<Register>(std::move(connection));
  if (!opened->Migrate(error))
  {
    return nullptr;
  }
  return opened;
#else
  (void)location;
  error = "this emwatermark was built without the register (SQLite and PostgreSQL)";
  return nullptr;
#endif
}

std::string ShownLocation(const std::string& location)
{
  if (!IsPostgresLocation(location))
  {
    return location;
  }
  // postgresql://user:secret@host/db or ...?password=secret: the password stays out of every
  // message.
  std::string shown = location;
  const size_t scheme = shown.find("://") + 3;
  const size_t at = shown.find('@', scheme);
  const size_t colon = shown.find(':', scheme);
  if (at != std::string::npos && colon != std::string::npos && colon < at)
  {
    shown = shown.substr(0, colon + 1) + "***" + shown.substr(at);
  }
  const size_t password = shown.find("password=");
  if (password != std::string::npos)
  {
    const size_t end = shown.find('&', password);
    shown =
        shown.substr(0, password + 9) + "***" + (end == std::string::npos ? "" : shown.substr(end));
  }
  return shown;
}

} // namespace emreg
