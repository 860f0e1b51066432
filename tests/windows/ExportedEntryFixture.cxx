// Defines the entries the way the library does (C++, EMWATERMARK_BUILDING), so that the export
// table of a DLL built from it shows the name and linkage the interface header gives it.
#define EMWATERMARK_BUILDING
#include "EMwatermark.h"

// An ordinary function with external linkage, like the library's own: without a dllexport the
// linker would export it too.
bool EmwAllPresent(const EMchar16* a, const EMchar16* b, const EMchar16* c)
{
  return a && b && c;
}

int AddWatermarkToModel32(const EMchar16* inputPath, const EMchar16* watermark,
                          const EMchar16* outputPath)
{
  return EmwAllPresent(inputPath, watermark, outputPath) ? EMWATERMARK_OK
                                                         : EMWATERMARK_BAD_WATERMARK;
}

int ExtractWatermarkFromModel32(const EMchar16* inputPath, char* watermarkOut)
{
  return inputPath && watermarkOut ? EMWATERMARK_NOT_FOUND : EMWATERMARK_BAD_WATERMARK;
}

int ExtractWatermarkReportFromModel32(const EMchar16* inputPath, char* buffer, int bufferSize)
{
  return inputPath && buffer && bufferSize > 0 ? 1 : EMWATERMARK_BAD_INPUT_PATH;
}
