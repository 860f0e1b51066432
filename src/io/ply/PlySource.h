// A PLY file read as VTK's PLY reader reads it: lines of at most its buffer's length, split into
// words as it splits them, and bytes, counted so that a problem can say where it lies.
#ifndef EMWATERMARK_PLYSOURCE_H
#define EMWATERMARK_PLYSOURCE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace emw
{

// VTK's reader reads a line into 4096 bytes: a longer line ends its reading, and a line of
// 4095 bytes loses its last one.
constexpr size_t kMaxPlyLineLength = 4094;

// Buffered reading that counts bytes and lines, of a file it closes. Defined here, whole, so
// that the per-record calls of the body check stay inline.
class PlySource
{
public:
  // kept, when given, receives every byte read from the file, in order: what a reader handed
  // those bytes afterwards reads is what was checked, whatever the file holds by then.
  explicit PlySource(FILE* file, std::string* kept = nullptr)
      : file_(file), buffer_(1 << 20), kept_(kept)
  {
  }

  enum class Line
  {
    Read,
    End,
    TooLong
  };

  // One line as the reader's getline takes it: the bytes before '\n', which is consumed. A
  // last line without '\n' is no line to the reader. The view lasts until the next call.
  Line ReadLine(std::string_view& line)
  {
    ++lineNumber_;
    if (pos_ == end_ && !Fill())
    {
      return Line::End;
    }
    spill_.clear();
    for (;;)
    {
      const char* start = reinterpret_cast<const char*>(buffer_.data()) + pos_;
      const size_t available = end_ - pos_;
      const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
      const size_t take = newline != nullptr ? static_cast<size_t>(newline - start) : available;
      if (spill_.size() + take > kMaxPlyLineLength)
      {
        return Line::TooLong;
      }
      if (newline != nullptr && spill_.empty())
      {
        line = std::string_view(start, take); // the whole line is in the buffer
        pos_ += take + 1;
        return Line::Read;
      }
      spill_.append(start, take);
      pos_ += take;
      if (newline != nullptr)
      {
        ++pos_;
        line = spill_;
        return Line::Read;
      }
      if (!Fill())
      {
        return Line::End;
      }
    }
  }

  // n contiguous bytes at the current offset, or null when fewer remain. They last until the
  // next call; n must not exceed the buffer.
  const unsigned char* Peek(size_t n)
  {
    if (end_ - pos_ < n)
    {
      const size_t tail = end_ - pos_;
      std::memmove(buffer_.data(), buffer_.data() + pos_, tail);
      base_ += pos_;
      pos_ = 0;
      end_ = tail;
      while (end_ < n)
      {
        const size_t got = Read(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0)
        {
          return nullptr;
        }
        end_ += got;
      }
    }
    return buffer_.data() + pos_;
  }

  void Advance(size_t n) { pos_ += n; }

  // Passes over n bytes; false when fewer remain.
  bool Skip(uint64_t n)
  {
    while (n > 0)
    {
      if (pos_ == end_ && !Fill())
      {
        return false;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }

  bool AtEnd() { return pos_ == end_ && !Fill(); }
  uint64_t Offset() const { return base_ + pos_; }
  int LineNumber() const { return lineNumber_; }
  bool Failed() const { return std::ferror(file_.get()) != 0; }

private:
  bool Fill()
  {
    base_ += end_;
    pos_ = 0;
    end_ = Read(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  size_t Read(unsigned char* to, size_t n)
  {
    const size_t got = std::fread(to, 1, n, file_.get());
    if (kept_ != nullptr)
    {
      kept_->append(reinterpret_cast<const char*>(to), got);
    }
    return got;
  }

  struct Closer
  {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<FILE, Closer> file_;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0, end_ = 0;
  uint64_t base_ = 0; // file offset of buffer_[0]
  int lineNumber_ = 0;
  std::string spill_; // a line that crosses the end of the buffer
  std::string* kept_;
};

// The words of a line as the reader splits it: up to the first NUL, with "vertex_index"
// completed to "vertex_indices" (the reader's rename, which drops the rest of the line), split
// at spaces, tabs and carriage returns. False when the rename makes the line longer than the
// reader's buffer. The words point into line or, when it had to be changed, into scratch.
bool SplitPlyWords(std::string_view line, std::vector<std::string_view>& words,
                   std::string& scratch);

} // namespace emw

#endif
