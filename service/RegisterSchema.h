// The register's tables, one SQL text that SQLite and PostgreSQL both take, as numbered
// migrations: a register at version N gets the statements of N+1 onwards.
#ifndef EMWATERMARK_SERVICE_REGISTERSCHEMA_H
#define EMWATERMARK_SERVICE_REGISTERSCHEMA_H

#include <string>
#include <vector>

namespace emreg
{

struct Migration
{
  int version;
  const char* description;
  std::vector<std::string> statements;
};

// The table that lists the migrations applied.
extern const char* const kMigrationTable;

const std::vector<Migration>& Migrations();

} // namespace emreg

#endif
