// The library's exported entry: one call is one complete run.
#include "EMwatermark.h"

#include "entry/RunMessages.h"
#include "entry/VtkMessagesHeld.h"
#include "entry/WatermarkRun.h"
#include "platform/ClassicNumbers.h"
#include "platform/FileSizeSignal.h"
#include "platform/TextEncoding.h"
#include "platform/WorkerThreads.h"

#include "fingerprint/FingerprintKey.h"

#include <cmath>
#include <cstddef>
#include <locale>
#include <optional>
#include <sstream>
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
  // Its logs too, written as the sink goes, fail as writes past a file-size limit instead of
  // ending the host.
  const FileSizeSignalBlock sizeLimit;
  std::optional<RunSink> sink;
  try
  {
    const CallWorkers workers; // every pass of the run shares them; none outlives the call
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

// The key's bytes do not outlive the call.
void ForgetKey(FingerprintKey& key)
{
  volatile uint8_t* bytes = key.bytes.data();
  for (size_t i = 0; i < key.bytes.size(); ++i)
  {
    bytes[i] = 0;
  }
}

// The fingerprint asked for by keyPath and strength: nothing when keyPath is null and strength
// 0. False, after writing the reason to sink, when the strength is out of range, given without
// a key, or the key file cannot be read. The key's bytes never reach a message.
bool FingerprintOf(const EMwatermarkOptions& options, RunSink& sink,
                   std::optional<FingerprintRequest>& request)
{
  request.reset();
  const double strength = options.strength;
  if (options.keyPath == nullptr)
  {
    if (strength != 0.0)
    {
      WriteRunMessage(sink, RunMessage::StrengthNoKey);
      return false;
    }
    return true;
  }
  if (!(strength >= 0.0 && strength <= kLargestFingerprintStrength))
  {
    std::ostringstream value;
    value.imbue(std::locale::classic());
    value << strength;
    WriteRunMessage(sink, RunMessage::BadStrength, value.str());
    return false;
  }
  const std::optional<std::string> file = NarrowFromUtf16(options.keyPath, NarrowEncoding::Utf8);
  std::string error = "the path is not valid UTF-16";
  std::optional<FingerprintKey> key;
  if (file)
  {
    key = ReadKeyFile(*file, error);
  }
  if (!key)
  {
    const RunMessageRow& row = RunMessageRowOf(RunMessage::KeyUnreadable);
    const std::string shown =
        NarrowFromUtf16(options.keyPath, NarrowEncoding::SystemAnsi).value_or(std::string());
    sink.Line(row.stream, row.code, row.text + shown + "：" + error,
              row.text + file.value_or(std::string()) + "：" + error);
    return false;
  }
  request.emplace();
  request->key = *key;
  ForgetKey(*key);
  request->strength = strength == 0.0 ? kDefaultFingerprintStrength : strength;
  request->originalOfInput = true;
  return true;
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
    std::optional<emw::FingerprintRequest> fingerprint;
    {
      emw::RunSink sink(runOutput);
      if (!emw::FingerprintOf(*options, sink, fingerprint))
      {
        return EMWATERMARK_BAD_WATERMARK;
      }
    }
    emw::WriteOptions write;
    write.stlBinary = options->stlBinary != 0;
    const int code = emw::AddWatermarkWithOptions(input, watermark, output, write, runOutput,
                                                  fingerprint ? &*fingerprint : nullptr);
    if (fingerprint)
    {
      emw::ForgetKey(fingerprint->key);
    }
    return code;
  }
  catch (...)
  {
    // Only making the options can throw here (out of memory); the run catches its own.
    return options->quiet != 0 ? EMWATERMARK_INTERNAL_ERROR : emw::ReportInternalError();
  }
}
