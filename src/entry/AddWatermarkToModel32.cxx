// The library's exported entry: one call is one complete run.
#include "EMwatermark.h"

#include "entry/RunMessages.h"
#include "entry/WatermarkRun.h"
#include "platform/FileSizeSignal.h"
#include "platform/TextEncoding.h"

#include <fstream>

namespace emw
{

int AddWatermarkWithOptions(const EMchar16* inputPath, const EMchar16* watermark,
                            const EMchar16* outputPath, const WriteOptions& options)
{
  // Nothing may unwind into the host: running out of memory, or any other exception, ends the
  // run with a code of its own. The output is renamed into place only once it is complete, so
  // such a run leaves nothing at the output path.
  try
  {
    // Its logs too fail as writes past a file-size limit, instead of ending the host.
    const emw::FileSizeSignalBlock sizeLimit;
    // The run log comes first, so that every call leaves one behind, and closes last.
    std::ofstream runLog("EMwatermark.txt", std::ios::out | std::ios::trunc);
    const auto input = emw::NarrowFromUtf16(inputPath, emw::NarrowEncoding::SystemAnsi);
    const auto mark = emw::NarrowFromUtf16(watermark, emw::NarrowEncoding::SystemAnsi);
    const auto output = emw::NarrowFromUtf16(outputPath, emw::NarrowEncoding::Utf8);
    return emw::WatermarkModelFile(runLog, input, mark, output, options);
  }
  catch (...)
  {
    return emw::ReportInternalError();
  }
}

} // namespace emw

extern "C" EMWATERMARK_API int AddWatermarkToModel32(const EMchar16* inputPath,
                                                     const EMchar16* watermark,
                                                     const EMchar16* outputPath)
{
  return emw::AddWatermarkWithOptions(inputPath, watermark, outputPath, emw::WriteOptions());
}
