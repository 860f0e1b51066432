// Reading and writing through stdio with a buffer of a mebibyte, as a careful writer of any
// model format would.
#include "IoFloor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace emwbench
{

// Measures what the disk work of a run costs by itself. RunIoFloor reads the whole input into
// memory, writes as many bytes as asked for from that memory and reports the time of both
// together. FileBytes, separate from it, finds a size by seeking to the end, and returns 0 for a
// file that is empty or cannot be opened.
std::uint64_t FileBytes(const std::string& path)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
  {
    return 0;
  }
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

void RunIoFloor(const std::string& inputPath, std::uint64_t outputBytes,
                const std::string& outputPath, Report& report)
{
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(inputPath.c_str(), "rb");
  if (in == nullptr)
  {
    report.Fail("cannot open " + inputPath);
    return;
  }
  std::vector<char> content;
  std::vector<char> buffer(size_t(1) << 20);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
  {
    content.insert(content.end(), buffer.data(), buffer.data() + n);
  }
  std::fclose(in);
  // Needed before the write loop: with no content each chunk would be 0 bytes, the write would
  // count as complete and left would never shrink.
  if (content.empty())
  {
    report.Fail("empty input " + inputPath);
    return;
  }

  std::FILE* out = std::fopen(outputPath.c_str(), "wb");
  if (out == nullptr)
  {
    report.Fail("cannot create " + outputPath);
    return;
  }
  // The buffer has to be set before the first write to the stream.
  std::setvbuf(out, nullptr, _IOFBF, size_t(1) << 20);
  std::uint64_t left = outputBytes;
  bool ok = true;
  while (left > 0 && ok)
  {
    // The input is repeated until the size is reached: 25 bytes from an input of 10 are written as
    // 10, 10 and 5.
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(left, content.size()));
    ok = std::fwrite(content.data(), 1, chunk, out) == chunk;
    left -= chunk;
  }
  // Closing flushes the last buffer, so an error may show up only here. fclose stands first in the
  // expression so that it runs even after a failed write.
  ok = std::fclose(out) == 0 && ok;
  report.Add("floor",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (!ok)
  {
    report.Fail("writing " + outputPath + " failed");
  }
}

} // namespace emwbench
