// Files only their owner may read: the fingerprint key's.
#ifndef EMWATERMARK_PRIVATEFILE_H
#define EMWATERMARK_PRIVATEFILE_H

#include <optional>
#include <string>

namespace emw
{

// Creates the file at path (UTF-8), which must not exist yet, with mode 0600 where the system
// has modes, and writes bytes into it. False with error (the system's reason, lower case) when
// the file was there or could not be written; a partly written file is removed.
bool WriteNewPrivateFile(const std::string& path, const std::string& bytes, std::string& error);

// The whole file at path (UTF-8), or nothing with error set; at most maxBytes + 1 are read,
// so that a caller can tell a longer file.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes,
                                         std::string& error);

} // namespace emw

#endif
