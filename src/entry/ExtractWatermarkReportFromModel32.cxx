// The library's third export: the whole reading as a JSON document, for hosts that need more
// than a verdict.
#include "EMwatermark.h"

#include "entry/ReadingReport.h"
#include "extraction/WatermarkExtraction.h"
#include "platform/TextEncoding.h"

#include <climits>
#include <cstring>
#include <exception>

extern "C" EMWATERMARK_API int ExtractWatermarkReportFromModel32(const EMchar16* inputPath,
                                                                 char* buffer, int bufferSize)
{
  const bool haveBuffer = buffer != nullptr && bufferSize > 0;
  if (haveBuffer)
  {
    buffer[0] = '\0';
  }
  try
  {
    // Narrowed as for embedding, so that both read the same file; the document names the
    // path in UTF-8 whatever the system's code page.
    const auto input = emw::NarrowFromUtf16(inputPath, emw::NarrowEncoding::SystemAnsi);
    if (!input)
    {
      return EMWATERMARK_BAD_INPUT_PATH;
    }
    const emw::WatermarkReading reading = emw::ExtractWatermarkFromFile(*input);
    if (reading.status != 0)
    {
      return reading.status;
    }
    const auto model = emw::NarrowFromUtf16(inputPath, emw::NarrowEncoding::Utf8);
    const std::string text = emw::ReportText(emw::ReadingReport(model.value_or(*input), reading));
    if (text.size() >= static_cast<size_t>(INT_MAX))
    {
      return EMWATERMARK_TOO_FEW_POINTS; // cannot be described by the return value
    }
    const int needed = static_cast<int>(text.size()) + 1;
    if (haveBuffer && needed <= bufferSize)
    {
      std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
    }
    return needed;
  }
  catch (const std::exception&)
  {
    // Out of memory while reading or building the document: no exception crosses the C
    // boundary, and the model counts as unreadable.
    return EMWATERMARK_TOO_FEW_POINTS;
  }
}
