#include "io/stl/StlTriangleCount.h"

#include <vtksys/SystemTools.hxx>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

namespace emw
{
namespace
{

constexpr uint64_t kHeaderSize = 80 + 4; // the header text and the triangle count
constexpr uint64_t kTriangleSize = 50;   // twelve floats and the attribute byte count

struct FileCloser
{
  void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

std::optional<std::string> CheckStlTriangleCount(const std::string& path)
{
  // The reader's own choice between ASCII and binary.
  if (vtksys::SystemTools::DetectFileType(path.c_str()) == vtksys::SystemTools::FileTypeText)
  {
    return std::nullopt;
  }
  std::unique_ptr<FILE, FileCloser> file(vtksys::SystemTools::Fopen(path, "rb"));
  unsigned char header[kHeaderSize];
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
  {
    return std::nullopt; // the reader reports a missing file or a short header itself
  }
  const uint64_t declared = uint64_t{header[80]} | uint64_t{header[81]} << 8 |
                            uint64_t{header[82]} << 16 | uint64_t{header[83]} << 24;
  return CheckStlTriangleCount(declared, vtksys::SystemTools::FileLength(path));
}

std::optional<std::string> CheckStlTriangleCount(uint64_t declared, uint64_t fileLength)
{
  // The length as the reader takes it; one shorter than the header (or unknown) holds none.
  const uint64_t held = fileLength > kHeaderSize ? (fileLength - kHeaderSize) / kTriangleSize : 0;
  if (declared > held)
  {
    return "文件头声明了" + std::to_string(declared) + "个三角形，但文件只能容纳" +
           std::to_string(held) + "个";
  }
  // The reader allocates three points per triangle in an int.
  if (held > static_cast<uint64_t>(std::numeric_limits<int>::max() / 3))
  {
    return "文件中有" + std::to_string(held) + "个三角形，超过读取器的上限";
  }
  return std::nullopt;
}

} // namespace emw
