// SHA-256 of a file's bytes, as a distributor's manifest records it (the hex digest `sha256sum`
// prints), from libsodium: taken as our writers write a file, or of a file afterwards.
#ifndef EMWATERMARK_SHA256DIGEST_H
#define EMWATERMARK_SHA256DIGEST_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace emw
{

// A digest under way: the bytes added in order, then the 64 lower-case hex digits.
class Sha256Digest
{
public:
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  void Add(const void* bytes, std::size_t count);
  // Ends the digest: later Adds start a new one.
  std::string Hex();

private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Hex(const std::string& bytes);

// Of the file at path (UTF-8); nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

} // namespace emw

#endif
