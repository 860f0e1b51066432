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

ObjLineSource::ObjLineSource(std::FILE* file, std::size_t blockSize) : File(file)
{
  // Room for a block after an unfinished piece of up to kMaxLinePiece bytes, plus the NUL.
  this->Capacity = (blockSize > 0 ? blockSize : 1) + kMaxLinePiece;
  // Zeroed, so that reads into the slack see defined bytes.
  this->Buffer.reset(new (std::nothrow) char[this->Capacity + 1 + kLineSlack]());
  if (this->Buffer == nullptr)
  {
    this->Capacity = 0;
    this->AtEnd = true;
  }
}

void ObjLineSource::Fill()
{
  char* data = this->Buffer.get();
  const std::size_t kept = this->End - this->Begin;
  std::memmove(data, data + this->Begin, kept);
  this->Begin = 0;
  this->End = kept;
  const std::size_t firstNew = this->End;
  if (this->HeldCr)
  {
    data[this->End++] = '\r';
    this->HeldCr = false;
  }
  const std::size_t wanted = this->Capacity - this->End;
  const std::size_t got = std::fread(data + this->End, 1, wanted, this->File);
  this->End += got;
  if (got < wanted)
  {
    this->AtEnd = true; // end of file, or a read error: fgets would stop here too
  }
  this->End = firstNew + DropCrBeforeLf(data + firstNew, this->End - firstNew);
  if (!this->AtEnd && this->End > firstNew && data[this->End - 1] == '\r')
  {
    // Whether this CR ends a CR LF pair is known only with the next block.
    --this->End;
    this->HeldCr = true;
  }
  this->HasNul = std::memchr(data, '\0', this->End) != nullptr;
}

bool ObjLineSource::Next(char*& line, std::size_t& length)
{
  if (this->Terminated != nullptr)
  {
    *this->Terminated = this->Saved;
    this->Terminated = nullptr;
  }
  if (this->Buffer == nullptr)
  {
    return false;
  }
  std::size_t size = 0;
  for (;;)
  {
    const std::size_t available = this->End - this->Begin;
    const std::size_t window = available < kMaxLinePiece ? available : kMaxLinePiece;
    const char* start = this->Buffer.get() + this->Begin;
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
    if (!this->AtEnd)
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
  line = this->Buffer.get() + this->Begin;
  this->Begin += size;
  this->Terminated = line + size;
  this->Saved = *this->Terminated;
  *this->Terminated = '\0';
  length = this->HasNul ? std::strlen(line) : size;
  return true;
}

} // namespace obj
} // namespace emw
