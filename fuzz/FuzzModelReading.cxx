// libFuzzer target: one model file of the format EMW_FUZZ_FORMAT (Stl, Ply or Obj) read and
// cleaned as a run reads it. Whatever the bytes, the call must return, within bounded time
// and memory, without any sanitizer report.
#include "io/ModelReading.h"

#include <vtkObject.h>
#include <vtkPolyData.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace
{

constexpr emw::ModelFormat kFormat = emw::ModelFormat::EMW_FUZZ_FORMAT;

// Discards what it is given: the messages of refused files would flood the fuzzer's output.
class NullBuffer : public std::streambuf
{
protected:
  int overflow(int c) override { return c; }
};

const std::string& ScratchPath()
{
  static const std::string path = []
  {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/emw-fuzz-" +
           std::to_string(getpid()) + ".model";
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  static NullBuffer discard;
  std::cerr.rdbuf(&discard);
  vtkObject::GlobalWarningDisplayOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr)
  {
    std::abort(); // a broken scratch folder would silently fuzz nothing
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written)
  {
    std::abort();
  }
  const emw::CleanModel model = emw::ReadCleanModel(ScratchPath(), kFormat);
  // libFuzzer ends without running atexit handlers: nothing is left behind after each input.
  std::remove(ScratchPath().c_str());
  // Every cell of the result must name a point of it.
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  vtkIdType npts = 0;
  const vtkIdType* ids = nullptr;
  vtkCellArray* polys = model.mesh->GetPolys();
  for (polys->InitTraversal(); polys->GetNextCell(npts, ids);)
  {
    for (vtkIdType i = 0; i < npts; ++i)
    {
      if (ids[i] < 0 || ids[i] >= points)
      {
        std::abort();
      }
    }
  }
  return 0;
}
