/*
 * Loads, creates and names the 32-byte key. Reading and writing pass the bytes through a temporary
 * string that is wiped before return, while the identifier is a short hash computed from the key
 * alone, so equal keys get equal names.
 */
#include "fingerprint/FingerprintKey.h"

#include "platform/PrivateFile.h"

#include <sodium.h>

namespace emw
{

std::optional<FingerprintKey> ReadKeyFile(const std::string& path, std::string& error)
{
  std::optional<std::string> bytes = ReadSmallFile(path, kFingerprintKeyBytes, error);
  if (!bytes)
  {
    return std::nullopt;
  }
  if (bytes->size() != kFingerprintKeyBytes)
  {
    // A short file is reported with its exact size, a longer one only as "more than 32 bytes".
    error =
        "not a key file: " + std::string(bytes->size() > kFingerprintKeyBytes ? "more than " : "") +
        std::to_string(bytes->size() > kFingerprintKeyBytes ? kFingerprintKeyBytes
                                                            : bytes->size()) +
        " bytes, not " + std::to_string(kFingerprintKeyBytes);
    // Also valid for an empty file: index 0 is then the string's terminator and the length is 0.
    sodium_memzero(&(*bytes)[0], bytes->size());
    return std::nullopt;
  }
  FingerprintKey key;
  for (size_t i = 0; i < kFingerprintKeyBytes; ++i)
  {
    key.bytes[i] = static_cast<uint8_t>((*bytes)[i]);
  }
  sodium_memzero(&(*bytes)[0], bytes->size());
  return key;
}

bool WriteNewKeyFile(const std::string& path, std::string& error)
{
  // A repeated call returns 1, so only a negative result is failure.
  if (sodium_init() < 0)
  {
    error = "the system's random generator is not available";
    return false;
  }
  std::string bytes(kFingerprintKeyBytes, '\0');
  randombytes_buf(&bytes[0], bytes.size());
  // The result is held so that the wipe runs on failure too.
  const bool written = WriteNewPrivateFile(path, bytes, error);
  sodium_memzero(&bytes[0], bytes.size());
  return written;
}

std::string KeyIdentifier(const FingerprintKey& key)
{
  // Keyed by the key itself over a tag of its own: unrelated to the hashes that make patterns.
  static const char tag[] = "EMwatermark fingerprint key identifier v1";
  unsigned char out[8] = {};
  if (sodium_init() < 0)
  {
    return std::string();
  }
  // The tag is hashed without its terminating zero; changing either would rename every key.
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(tag), sizeof tag - 1,
                     key.bytes.data(), key.bytes.size());
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : out)
  {
    // High half first: 0xa7 becomes "a7".
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

} // namespace emw
