// The library's second export: reading a watermark back.
#include "EMwatermark.h"

#include "entry/ExtractionRun.h"
#include "entry/RunMessages.h"
#include "entry/WatermarkRun.h"
#include "platform/ClassicNumbers.h"
#include "platform/WorkerThreads.h"

#include <cstring>

extern "C" EMWATERMARK_API int ExtractWatermarkFromModel32(const EMchar16* inputPath,
                                                           char* watermarkOut)
{
  if (watermarkOut == nullptr)
  {
    return EMWATERMARK_BAD_WATERMARK;
  }
  // Cleared first, so that no failure, not even an exception, hands out a guessed watermark.
  std::memset(watermarkOut, 0, 33);
  try
  {
    const emw::CallWorkers workers; // every pass of the call shares them; none outlives it
    const emw::ScopedClassicNumbers classic; // the file's numbers as in the "C" locale
    // The input path as for embedding, so that both read the same file and show it alike.
    const auto input = emw::InputPathFromUtf16(inputPath);
    if (!input)
    {
      return EMWATERMARK_BAD_INPUT_PATH;
    }
    const emw::WatermarkReading reading = emw::ReadWatermarkOfModel(input->file, input->shown);
    if (reading.status != 0)
    {
      return reading.status;
    }
    switch (reading.verdict)
    {
    case emw::ExtractionVerdict::Found:
      std::memcpy(watermarkOut, reading.watermark.data(), 32);
      return EMWATERMARK_FOUND;
    case emw::ExtractionVerdict::Damaged:
      return EMWATERMARK_DAMAGED;
    case emw::ExtractionVerdict::NotFound:
      break;
    }
    return EMWATERMARK_NOT_FOUND;
  }
  catch (...)
  {
    return emw::ReportInternalError();
  }
}
