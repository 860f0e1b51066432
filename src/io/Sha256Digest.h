// SHA-256 of a file's bytes, as a distributor's manifest records it (the hex digest `sha256sum`
// prints), from libsodium: taken as our writers write a file, or of a file afterwards. The
// copies of a batch share their first bytes (a PLY copy's header and vertices): the digest of
// one copy resumes from the state the first copy's digest had where their bytes part.
#ifndef EMWATERMARK_SHA256DIGEST_H
#define EMWATERMARK_SHA256DIGEST_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emw
{

class Sha256Digest;

// The first bytes of the first file digested with it (up to a limit) and the digest's state
// every step of them, for the files digested after it. Safe to share between threads: the
// first digest records, the others read what it recorded once that file's digest has ended.
class SharedDigestStart
{
public:
  explicit SharedDigestStart(std::size_t limit = std::size_t(64) << 20);
  ~SharedDigestStart();
  SharedDigestStart(const SharedDigestStart&) = delete;
  SharedDigestStart& operator=(const SharedDigestStart&) = delete;

  struct Recorded;

private:
  friend class Sha256Digest;
  std::size_t limit_;
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::unique_ptr<Recorded> recorded_;
};

// A digest under way: the bytes added in order, then the 64 lower-case hex digits.
class Sha256Digest
{
public:
  // With shared, the digest records the start of its bytes for later digests, or resumes from
  // what an earlier one recorded; the digest is the same.
  explicit Sha256Digest(SharedDigestStart* shared = nullptr);
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  void Add(const void* bytes, std::size_t count);
  // Ends the digest: later Adds start a new one, without the shared start.
  std::string Hex();

private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Hex(const std::string& bytes);

// Of the file at path (UTF-8); nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path,
                                        SharedDigestStart* shared = nullptr);

} // namespace emw

#endif
