/*
 * Gives fuzz targets silent output, a scratch file and a check that aborts on a difference.
 * WriteScratch and RemoveScratch share one remembered path, so removal affects the latest file
 * only.
 */
#include "FastReadingFuzzer.h"

#include <vtkObject.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <streambuf>
#include <unistd.h>

namespace emwfuzz
{
namespace
{

class NullBuffer : public std::streambuf
{
protected:
  int overflow(int c) override { return c; }
};

std::string lastScratch;

} // namespace

void QuietOutput()
{
  // Static because std::cerr keeps using this buffer after the function returns.
  static NullBuffer discard;
  std::cerr.rdbuf(&discard);
  vtkObject::GlobalWarningDisplayOff();
}

const std::string& WriteScratch(const uint8_t* data, size_t size, const char* extension)
{
  const char* dir = std::getenv("TMPDIR");
  lastScratch = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/emw-fuzz-" +
                std::to_string(getpid()) + "." + extension;
  FILE* file = std::fopen(lastScratch.c_str(), "wb");
  if (file == nullptr)
  {
    std::abort(); // a broken scratch folder would silently fuzz nothing
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written)
  {
    std::abort();
  }
  return lastScratch;
}

void RemoveScratch()
{
  std::remove(lastScratch.c_str());
}

void RequireSame(const std::string& difference, const char* what)
{
  if (!difference.empty())
  {
    // Written with fprintf, since QuietOutput discards std::cerr; the abort makes libFuzzer record
    // the input as a crash.
    std::fprintf(stderr, "%s differs: %s\n", what, difference.c_str());
    std::abort();
  }
}

} // namespace emwfuzz
