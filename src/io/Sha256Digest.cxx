#include "io/Sha256Digest.h"

#include <sodium.h>
#include <vtksys/FStream.hxx>

#include <algorithm>
#include <cstring>
#include <new>

namespace emw
{
namespace
{

constexpr std::size_t kStep = std::size_t(1) << 16; // bytes between saved states

} // namespace

struct SharedDigestStart::Recorded
{
  std::vector<unsigned char> bytes;
  std::vector<crypto_hash_sha256_state> states; // states[k]: after bytes [0, k * kStep)
};

SharedDigestStart::SharedDigestStart(std::size_t limit) : limit_(limit) {}

SharedDigestStart::~SharedDigestStart() = default;

struct Sha256Digest::State
{
  crypto_hash_sha256_state hash;
  std::uint64_t offset = 0; // bytes added so far
  // Recording: the start of the bytes, and the states every step.
  SharedDigestStart* recording = nullptr;
  std::unique_ptr<SharedDigestStart::Recorded> record;
  // Following: what an earlier digest recorded, while these bytes are the same as its.
  const SharedDigestStart::Recorded* following = nullptr;

  void Hash(const unsigned char* bytes, std::size_t count)
  {
    crypto_hash_sha256_update(&hash, bytes, count);
  }

  // Where the bytes part from the recorded ones (at offset): the state the recording had
  // there, from its last saved state and the recorded bytes since.
  void Part()
  {
    const std::size_t step =
        std::min(static_cast<std::size_t>(offset / kStep), following->states.size() - 1);
    hash = following->states[step];
    Hash(following->bytes.data() + step * kStep, static_cast<std::size_t>(offset) - step * kStep);
    following = nullptr;
  }

  void Record(const unsigned char* bytes, std::size_t count)
  {
    const std::size_t room = recording->limit_ - record->bytes.size();
    const std::size_t kept = std::min(count, room);
    for (std::size_t done = 0; done < kept;)
    {
      if (record->bytes.size() % kStep == 0)
      {
        record->states.push_back(hash);
      }
      const std::size_t part = std::min(kept - done, kStep - record->bytes.size() % kStep);
      Hash(bytes + done, part);
      record->bytes.insert(record->bytes.end(), bytes + done, bytes + done + part);
      done += part;
    }
    Hash(bytes + kept, count - kept);
  }

  void Add(const unsigned char* bytes, std::size_t count)
  {
    if (following != nullptr)
    {
      const std::vector<unsigned char>& known = following->bytes;
      const std::size_t at = static_cast<std::size_t>(offset);
      const std::size_t comparable = std::min(count, known.size() - std::min(known.size(), at));
      const auto parted =
          std::mismatch(bytes, bytes + comparable, known.begin() + static_cast<long>(at)).first;
      const std::size_t same = static_cast<std::size_t>(parted - bytes);
      offset += same;
      if (same == count)
      {
        return; // still the recorded bytes
      }
      Part();
      bytes += same;
      count -= same;
    }
    if (record != nullptr)
    {
      Record(bytes, count);
    }
    else
    {
      Hash(bytes, count);
    }
    offset += count;
  }
};

Sha256Digest::Sha256Digest(SharedDigestStart* shared) : state_(std::make_unique<State>())
{
  // Picks the fastest implementation for this processor; safe to call again, from any thread.
  if (sodium_init() < 0)
  {
    throw std::bad_alloc();
  }
  crypto_hash_sha256_init(&state_->hash);
  if (shared == nullptr)
  {
    return;
  }
  if (shared->ready_.load(std::memory_order_acquire))
  {
    if (!shared->recorded_->states.empty())
    {
      state_->following = shared->recorded_.get();
    }
  }
  else if (!shared->claimed_.exchange(true))
  {
    state_->recording = shared;
    state_->record = std::make_unique<SharedDigestStart::Recorded>();
  }
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::Add(const void* bytes, std::size_t count)
{
  state_->Add(static_cast<const unsigned char*>(bytes), count);
}

std::string Sha256Digest::Hex()
{
  State& s = *state_;
  if (s.following != nullptr)
  {
    s.Part(); // a file that is the start of the recorded bytes
  }
  if (s.record != nullptr)
  {
    // Only a digest that ends is recorded: a file that failed half-way is not its file.
    s.recording->recorded_ = std::move(s.record);
    s.recording->ready_.store(true, std::memory_order_release);
    s.recording = nullptr;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&s.hash, digest);
  crypto_hash_sha256_init(&s.hash);
  s.offset = 0;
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

std::optional<std::string> Sha256OfFile(const std::string& path, SharedDigestStart* shared)
{
  vtksys::ifstream file(path.c_str(), std::ios::binary);
  if (!file)
  {
    return std::nullopt;
  }
  Sha256Digest digest(shared);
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
