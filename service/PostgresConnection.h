// The register on a PostgreSQL server, for copies issued from many machines: a libpq
// connection to a postgresql:// address.
#ifndef EMWATERMARK_SERVICE_POSTGRESCONNECTION_H
#define EMWATERMARK_SERVICE_POSTGRESCONNECTION_H

#include "SqlConnection.h"

#include <memory>
#include <string>

namespace emreg
{

// Nothing with error (the server's or libpq's words) when the server cannot be reached.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& address, std::string& error);

} // namespace emreg

#endif
