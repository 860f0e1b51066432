#include "io/Sha256Digest.h"

#include <sodium.h>
#include <vtksys/FStream.hxx>

#include <new>
#include <vector>

namespace emw
{

struct Sha256Digest::State
{
  crypto_hash_sha256_state hash;
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>())
{
  // Picks the fastest implementation for this processor; safe to call again, from any thread.
  if (sodium_init() < 0)
  {
    throw std::bad_alloc();
  }
  crypto_hash_sha256_init(&state_->hash);
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::Add(const void* bytes, std::size_t count)
{
  crypto_hash_sha256_update(&state_->hash, static_cast<const unsigned char*>(bytes), count);
}

std::string Sha256Digest::Hex()
{
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_->hash, digest);
  crypto_hash_sha256_init(&state_->hash);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string Sha256Hex(const std::string& bytes)
{
  Sha256Digest digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

std::optional<std::string> Sha256OfFile(const std::string& path)
{
  vtksys::ifstream file(path.c_str(), std::ios::binary);
  if (!file)
  {
    return std::nullopt;
  }
  Sha256Digest digest;
  std::vector<char> buffer(1 << 20);
  while (file)
  {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.Add(buffer.data(), static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad())
  {
    return std::nullopt;
  }
  return digest.Hex();
}

} // namespace emw
