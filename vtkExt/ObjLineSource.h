// Physical lines of an OBJ file, exactly as fgets with a count of 99999 on a text-mode stream
// returns them, but read in large blocks.
#ifndef EMWATERMARK_OBJLINESOURCE_H
#define EMWATERMARK_OBJLINESOURCE_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define EMW_OBJ_SSE2 1
#endif

namespace emw
{
namespace obj
{

// The most characters one fgets call with a count of 99999 stores.
constexpr std::size_t kMaxLinePiece = 99998;

constexpr std::size_t kDefaultBlockSize = std::size_t(1) << 18;

// Bytes after every line's NUL that may be read (never written) by FindInLine.
constexpr std::size_t kLineSlack = 32;

// The first c in [p, p + n), or null. Reads up to kLineSlack - 1 bytes past p + n, so p must
// lie in a line from ObjLineSource. Most lines are short; a call of memchr costs more there.
inline const char* FindInLine(const char* p, std::size_t n, char c)
{
#if defined(EMW_OBJ_SSE2)
  const __m128i wanted = _mm_set1_epi8(c);
  for (std::size_t i = 0; i < n && i < 64; i += 32)
  {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16);
    if (mask != 0)
    {
#if defined(__GNUC__) || defined(__clang__)
      const unsigned offset = static_cast<unsigned>(__builtin_ctz(mask));
#else
      unsigned offset = 0;
      while (((mask >> offset) & 1u) == 0)
      {
        ++offset;
      }
#endif
      return i + offset < n ? p + i + offset : nullptr;
    }
  }
  if (n <= 64)
  {
    return nullptr;
  }
  return static_cast<const char*>(std::memchr(p + 64, c, n - 64));
#else
  return static_cast<const char*>(std::memchr(p, c, n));
#endif
}

class ObjLineSource
{
public:
  // Reads file (opened in binary mode) from its current position, blockSize bytes at a time;
  // does not close it.
  explicit ObjLineSource(std::FILE* file, std::size_t blockSize = kDefaultBlockSize);
  ObjLineSource(const ObjLineSource&) = delete;
  ObjLineSource& operator=(const ObjLineSource&) = delete;

  // The next line: at most kMaxLinePiece characters, up to and including its line feed, with
  // CR LF read as LF the way a translating text-mode stream reads it. It is NUL-terminated in
  // place, writable up to that NUL and followed by kLineSlack readable bytes; length is what strlen
  // reports (an embedded NUL ends it early, as it does for a line read with fgets). The line stays
  // valid until the next call. Returns false at end of file or on a read error.
  bool Next(char*& line, std::size_t& length);

  // False when the block buffer could not be allocated; Next then reports no line.
  bool Usable() const { return this->Buffer != nullptr; }

private:
  void Fill();

  std::FILE* File;
  std::unique_ptr<char[]> Buffer;
  std::size_t Capacity = 0;   // bytes of data the buffer holds at most (one more for a NUL)
  std::size_t Begin = 0;      // the next unread byte
  std::size_t End = 0;        // one past the last byte read
  bool AtEnd = false;         // the file has no more bytes
  bool HeldCr = false;        // a CR that ended a block, waiting to see whether LF follows
  bool HasNul = false;        // some byte in [Begin, End) is NUL
  char* Terminated = nullptr; // where the previous line's NUL went
  char Saved = 0;             // the byte it replaced
};

} // namespace obj
} // namespace emw

#endif
