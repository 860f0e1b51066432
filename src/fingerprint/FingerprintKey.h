// The secret key every recipient's geometric pattern is derived from: 32 random bytes in a file
// of their own. The key never enters a copy, a log or a manifest; its identifier does, so that a
// trace with the wrong key can say so.
#ifndef EMWATERMARK_FINGERPRINTKEY_H
#define EMWATERMARK_FINGERPRINTKEY_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace emw
{

constexpr size_t kFingerprintKeyBytes = 32;

struct FingerprintKey
{
  std::array<uint8_t, kFingerprintKeyBytes> bytes{};
};

// Reads a key file (path in UTF-8): exactly 32 bytes. On failure, nothing, and error says why
// in lower case ("no such file or directory", "not a key file: 31 bytes, not 32").
std::optional<FingerprintKey> ReadKeyFile(const std::string& path, std::string& error);

// Writes 32 bytes from the system's cryptographic generator into a new file at path (UTF-8),
// readable by its owner only (mode 0600 where the system has modes). Refuses to replace a file
// that is there. False with error set when nothing was written (a partly written file is
// removed).
bool WriteNewKeyFile(const std::string& path, std::string& error);

// 16 lower-case hex characters naming the key: a keyed, domain-separated hash of it, which
// tells keys apart and says nothing about the key itself. Safe to print and record.
std::string KeyIdentifier(const FingerprintKey& key);

} // namespace emw

#endif
