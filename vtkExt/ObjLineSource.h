// Physical lines of an OBJ file, exactly as fgets with a count of 99999 on a text-mode stream
// returns them, but read in large blocks.
#ifndef EMWATERMARK_OBJLINESOURCE_H
#define EMWATERMARK_OBJLINESOURCE_H

#include <cstddef>
#include <cstdio>
#include <memory>

namespace emw
{
namespace obj
{

// The most characters one fgets call with a count of 99999 stores.
constexpr std::size_t kMaxLinePiece = 99998;

constexpr std::size_t kDefaultBlockSize = std::size_t(1) << 22;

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
  // place and writable up to that NUL; length is what strlen reports (an embedded NUL ends
  // it early, as it does for a line read with fgets). The line stays valid until the next
  // call. Returns false at end of file or on a read error.
  bool Next(char*& line, std::size_t& length);

  // False when the block buffer could not be allocated; Next then reports no line.
  bool Usable() const { return buffer_ != nullptr; }

private:
  void Fill();

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;   // bytes of data the buffer holds at most (one more for a NUL)
  std::size_t begin_ = 0;      // the next unread byte
  std::size_t end_ = 0;        // one past the last byte read
  bool atEnd_ = false;         // the file has no more bytes
  bool heldCr_ = false;        // a CR that ended a block, waiting to see whether LF follows
  bool hasNul_ = false;        // some byte in [begin_, end_) is NUL
  char* terminated_ = nullptr; // where the previous line's NUL went
  char saved_ = 0;             // the byte it replaced
};

} // namespace obj
} // namespace emw

#endif
