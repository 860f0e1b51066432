// The library's exported entry: one call is one complete run.
#include "EMwatermark.h"

#include "entry/RunMessages.h"
#include "entry/VtkMessagesHeld.h"
#include "entry/WatermarkRun.h"
#include "platform/ClassicNumbers.h"
#include "platform/TextEncoding.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace emw
{

int AddWatermarkWithOptions(const EMchar16* inputPath, const EMchar16* watermark,
                            const EMchar16* outputPath, const WriteOptions& options,
                            const RunOutputOptions& output, const FingerprintRequest* fingerprint,
                            FingerprintFigures* figures)
{
  // Nothing may unwind into the host: running out of memory, or any other exception, ends the
  // run with a code of its own. The output is renamed into place only once it is complete, so
  // such a run leaves nothing at the output path.
  std::optional<RunSink> sink;
  try
  {
    // Numbers are read and written as in the "C" locale, whatever the host set.
    const emw::ScopedClassicNumbers classic;
    sink.emplace(output);
    // A host that wants the console kept quiet, or the lines for itself, wants VTK's quiet too.
    std::optional<VtkMessagesHeld> vtkMessages;
    if (output.quiet || output.message)
    {
      vtkMessages.emplace();
    }
    // A lone surrogate would be narrowed to U+FFFD: another file than the one named.
    for (const auto& [path, which] :
         {std::pair{inputPath, "输入文件路径"}, std::pair{outputPath, "输出文件路径"}})
    {
      if (HasLoneSurrogate(path))
      {
        WriteRunMessage(*sink, RunMessage::BadPathText, which);
        return EMWATERMARK_BAD_WATERMARK;
      }
    }
    const auto input = emw::InputPathFromUtf16(inputPath);
    const auto mark = emw::NarrowFromUtf16(watermark, emw::NarrowEncoding::SystemAnsi);
    const auto outputNarrow = emw::NarrowFromUtf16(outputPath, emw::NarrowEncoding::Utf8);
    return emw::WatermarkModelFile(*sink, input, mark, outputNarrow, options, fingerprint, figures);
  }
  catch (...)
  {
    return sink ? emw::ReportInternalError(*sink) : emw::ReportInternalError();
  }
}

namespace
{

// Every field of the first version: a caller's struct is at least this large.
constexpr size_t kFirstOptionsSize = offsetof(EMwatermarkOptions, strength) + sizeof(double);

RunOutputOptions OutputOf(const EMwatermarkOptions& options)
{
  RunOutputOptions output;
  output.quiet = options.quiet != 0;
  // A folder that cannot be converted is one that cannot be made: there are no logs.
  output.logFolder = options.logFolder != nullptr
                         ? NarrowFromUtf16(options.logFolder, NarrowEncoding::Utf8)
                         : std::nullopt;
  if (options.message != nullptr)
  {
    output.message = [message = options.message, context = options.messageContext](
                         const std::string& line, ConsoleStream stream, int code)
    { message(context, line.c_str(), stream == ConsoleStream::Output ? 1 : 2, code); };
  }
  return output;
}

} // namespace

} // namespace emw

extern "C" EMWATERMARK_API int AddWatermarkToModel32(const EMchar16* inputPath,
                                                     const EMchar16* watermark,
                                                     const EMchar16* outputPath)
{
  return emw::AddWatermarkWithOptions(inputPath, watermark, outputPath, emw::WriteOptions());
}

extern "C" EMWATERMARK_API int AddWatermarkToModelWithOptions32(const EMchar16* input,
                                                                const EMchar16* watermark,
                                                                const EMchar16* output,
                                                                const EMwatermarkOptions* options)
{
  if (options == nullptr)
  {
    return AddWatermarkToModel32(input, watermark, output);
  }
  if (options->size < emw::kFirstOptionsSize)
  {
    return EMWATERMARK_BAD_WATERMARK; // quiet cannot be read: nothing is said
  }
  try
  {
    emw::RunOutputOptions runOutput = emw::OutputOf(*options);
    if (emw::HasLoneSurrogate(options->logFolder))
    {
      runOutput.logFolder.reset(); // it would name another folder
      emw::RunSink sink(runOutput);
      emw::WriteRunMessage(sink, emw::RunMessage::BadPathText, "日志文件夹");
      return EMWATERMARK_BAD_WATERMARK;
    }
    if (options->keyPath != nullptr)
    {
      emw::RunSink sink(runOutput);
      emw::WriteRunMessage(sink, emw::RunMessage::KeyNotSupported);
      return EMWATERMARK_BAD_WATERMARK;
    }
    emw::WriteOptions write;
    write.stlBinary = options->stlBinary != 0;
    return emw::AddWatermarkWithOptions(input, watermark, output, write, runOutput);
  }
  catch (...)
  {
    // Only making the options can throw here (out of memory); the run catches its own.
    return options->quiet != 0 ? EMWATERMARK_INTERNAL_ERROR : emw::ReportInternalError();
  }
}
