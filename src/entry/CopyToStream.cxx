#include "entry/CopyToStream.h"

#include "EMwatermark.h"
#include "entry/RunMessages.h"
#include "entry/VtkMessagesHeld.h"
#include "entry/WatermarkRun.h"
#include "platform/ClassicNumbers.h"
#include "platform/DescriptorWriting.h"
#include "platform/StopSignals.h"
#include "platform/TextEncoding.h"
#include "platform/WorkerThreads.h"

#include <vtksys/SystemTools.hxx>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

namespace emw
{
namespace
{

// Where the copy is written before it is handed over; the ending keeps the input's, which
// the writers and their checks go by.
std::string TemporaryCopyPath(const std::string& folder, const std::string& inputPath)
{
  std::string path = folder;
  if (path.empty())
  {
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    path = error ? std::string() : system.u8string();
  }
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
  {
    path += '/';
  }
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string extension =
      inputPath.size() >= 3 ? inputPath.substr(inputPath.size() - 3) : std::string();
  return path + "emw-copy-" + std::to_string(ticks) + "-" + std::to_string(counter++) + "." +
         extension;
}

// Hands the file's bytes to put, a block at a time; false when the file cannot be read or put
// refuses a block.
bool HandOver(const std::string& path, const std::function<bool(const char*, size_t)>& put)
{
  std::FILE* file = vtksys::SystemTools::Fopen(path, "rb");
  if (file == nullptr)
  {
    return false;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
  std::vector<char> block(1 << 20);
  for (;;)
  {
    const size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got > 0 && !put(block.data(), got))
    {
      return false;
    }
    if (got < block.size())
    {
      return std::ferror(file) == 0;
    }
  }
}

int WatermarkToDestination(const std::string& inputPath, const std::string& id,
                           const StreamCopyOptions& options,
                           const std::function<bool(const char*, size_t)>& put)
{
  std::optional<RunSink> sink;
  try
  {
    const CallWorkers workers;          // every pass of the run shares them; none outlives the call
    const ScopedClassicNumbers classic; // numbers as in the "C" locale, whatever the host set
    sink.emplace(options.output);
    // A host that wants the console kept quiet, or the lines for itself, wants VTK's quiet too.
    std::optional<VtkMessagesHeld> vtkMessages;
    if (options.output.quiet || options.output.message)
    {
      vtkMessages.emplace();
    }
    const InputPath input{SystemNarrowFromUtf8(inputPath).value_or(inputPath), inputPath};
    const std::string temporary = TemporaryCopyPath(options.temporaryFolder, inputPath);
    const FileInProgress removal(temporary); // a stop at once takes it too
    std::string sha256;
    WriteOptions write = options.write;
    if (options.write.sha256 != nullptr)
    {
      write.sha256 = &sha256; // the caller's only once the bytes are handed over
    }
    int code = EMWATERMARK_OK;
    try
    {
      code = WatermarkModelFile(*sink, input, id, temporary, write, options.fingerprint,
                                options.figures);
      if (code == EMWATERMARK_OK && !HandOver(temporary, put))
      {
        WriteRunMessage(*sink, RunMessage::WriteFailed, "(stream)");
        code = EMWATERMARK_WRITE_FAILED;
      }
    }
    catch (...)
    {
      vtksys::SystemTools::RemoveFile(temporary);
      throw;
    }
    vtksys::SystemTools::RemoveFile(temporary);
    if (code == EMWATERMARK_OK && options.write.sha256 != nullptr)
    {
      *options.write.sha256 = sha256;
    }
    return code;
  }
  catch (...)
  {
    return sink ? ReportInternalError(*sink) : ReportInternalError();
  }
}

} // namespace

int WatermarkToStream(const std::string& inputPath, const std::string& id, std::ostream& out,
                      const StreamCopyOptions& options)
{
  // Flushed block by block, so that a refusal shows at the block it meets.
  return WatermarkToDestination(inputPath, id, options,
                                [&out](const char* data, size_t size)
                                {
                                  out.write(data, static_cast<std::streamsize>(size));
                                  return static_cast<bool>(out.flush());
                                });
}

int WatermarkToDescriptor(const std::string& inputPath, const std::string& id, int fd,
                          const StreamCopyOptions& options)
{
  return WatermarkToDestination(inputPath, id, options,
                                [fd](const char* data, size_t size)
                                { return WriteAllToDescriptor(fd, data, size); });
}

} // namespace emw
