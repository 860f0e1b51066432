#include "ObjLineSource.h"

#include <cstring>
#include <new>

namespace emw
{
namespace obj
{
namespace
{

// Drops the CR of every CR LF pair in [data, data + size); returns the new size.
std::size_t DropCrBeforeLf(char* data, std::size_t size)
{
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr)
  {
    return size;
  }
  char* out = cr;
  const char* in = cr;
  const char* const stop = data + size;
  while (in < stop)
  {
    if (in[0] == '\r' && in + 1 < stop && in[1] == '\n')
    {
      ++in;
    }
    const char* next = static_cast<const char*>(std::memchr(in + 1, '\r', stop - in - 1));
    const char* chunkEnd = next != nullptr ? next : stop;
    std::memmove(out, in, chunkEnd - in);
    out += chunkEnd - in;
    in = chunkEnd;
  }
  return out - data;
}

} // namespace

ObjLineSource::ObjLineSource(std::FILE* file, std::size_t blockSize) : file_(file)
{
  // Room for a block after an unfinished piece of up to kMaxLinePiece bytes, plus the NUL.
  capacity_ = (blockSize > 0 ? blockSize : 1) + kMaxLinePiece;
  // Zeroed, so that reads into the slack see defined bytes.
  buffer_.reset(new (std::nothrow) char[capacity_ + 1 + kLineSlack]());
  if (buffer_ == nullptr)
  {
    capacity_ = 0;
    atEnd_ = true;
  }
}

void ObjLineSource::Fill()
{
  char* data = buffer_.get();
  const std::size_t kept = end_ - begin_;
  std::memmove(data, data + begin_, kept);
  begin_ = 0;
  end_ = kept;
  const std::size_t firstNew = end_;
  if (heldCr_)
  {
    data[end_++] = '\r';
    heldCr_ = false;
  }
  const std::size_t wanted = capacity_ - end_;
  const std::size_t got = std::fread(data + end_, 1, wanted, file_);
  end_ += got;
  if (got < wanted)
  {
    atEnd_ = true; // end of file, or a read error: fgets would stop here too
  }
  end_ = firstNew + DropCrBeforeLf(data + firstNew, end_ - firstNew);
  if (!atEnd_ && end_ > firstNew && data[end_ - 1] == '\r')
  {
    // Whether this CR ends a CR LF pair is known only with the next block.
    --end_;
    heldCr_ = true;
  }
  hasNul_ = std::memchr(data, '\0', end_) != nullptr;
}

bool ObjLineSource::Next(char*& line, std::size_t& length)
{
  if (terminated_ != nullptr)
  {
    *terminated_ = saved_;
    terminated_ = nullptr;
  }
  if (buffer_ == nullptr)
  {
    return false;
  }
  std::size_t size = 0;
  for (;;)
  {
    const std::size_t available = end_ - begin_;
    const std::size_t window = available < kMaxLinePiece ? available : kMaxLinePiece;
    const char* start = buffer_.get() + begin_;
    const char* lf = FindInLine(start, window, '\n');
    if (lf != nullptr)
    {
      size = lf - start + 1;
      break;
    }
    if (available >= kMaxLinePiece)
    {
      size = kMaxLinePiece;
      break;
    }
    if (!atEnd_)
    {
      // A full read moves at least a block in, so this ends.
      Fill();
      continue;
    }
    size = available;
    if (size == 0)
    {
      return false;
    }
    break;
  }
  line = buffer_.get() + begin_;
  begin_ += size;
  terminated_ = line + size;
  saved_ = *terminated_;
  *terminated_ = '\0';
  length = hasNul_ ? std::strlen(line) : size;
  return true;
}

} // namespace obj
} // namespace emw
