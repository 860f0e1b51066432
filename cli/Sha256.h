// SHA-256 of a file, as a distributor's manifest records it (the hex digest `sha256sum` prints).
#ifndef EMWATERMARK_CLI_SHA256_H
#define EMWATERMARK_CLI_SHA256_H

#include <optional>
#include <string>

namespace emcli
{

// The 64 lower-case hex digits of the SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);

// The same for the file at path; nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

} // namespace emcli

#endif
