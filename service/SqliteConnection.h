// The register in a SQLite file: WAL, so that readers never wait for a writer, and a long
// wait for the write lock, so that many processes on one file take turns instead of failing.
#ifndef EMWATERMARK_SERVICE_SQLITECONNECTION_H
#define EMWATERMARK_SERVICE_SQLITECONNECTION_H

#include "SqlConnection.h"

#include <memory>
#include <string>

namespace emreg
{

// The database file at path, created when missing; nothing with error when it cannot be
// opened.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error);

} // namespace emreg

#endif
