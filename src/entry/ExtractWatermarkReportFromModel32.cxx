// The library's third export: the whole reading as a JSON document, for hosts that need more
// than a verdict.
#include "EMwatermark.h"

#include "entry/ExtractionRun.h"
#include "entry/ReadingReport.h"
#include "entry/RunMessages.h"
#include "entry/WatermarkRun.h"
#include "platform/ClassicNumbers.h"
#include "platform/WorkerThreads.h"

#include <climits>
#include <cstring>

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
    const emw::CallWorkers workers; // every pass of the call shares them; none outlives it
    // The file's numbers, and the document's, as in the "C" locale whatever the host set.
    const emw::ScopedClassicNumbers classic;
    // The input path as for embedding, so that both read the same file; the document names
    // the path in UTF-8 whatever the system's code page.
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
    const std::string text = emw::ReportText(emw::ReadingReport(input->file, reading));
    if (text.size() >= static_cast<size_t>(INT_MAX))
    {
      return emw::ReportInternalError(); // a size the return value cannot carry
    }
    const int needed = static_cast<int>(text.size()) + 1;
    if (haveBuffer && needed <= bufferSize)
    {
      std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
    }
    return needed;
  }
  catch (...)
  {
    return emw::ReportInternalError();
  }
}
