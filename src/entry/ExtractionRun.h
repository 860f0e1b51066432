// One extraction run on a narrow path: what ExtractWatermarkFromModel32 and the command's
// extract and verify do with a model file.
#ifndef EMWATERMARK_EXTRACTIONRUN_H
#define EMWATERMARK_EXTRACTIONRUN_H

#include "extraction/WatermarkExtraction.h"

#include <optional>
#include <string>

namespace emw
{

// Reads and cleans the model at path exactly as embedding does, then reads the watermark.
// status is EMWATERMARK_BAD_INPUT_PATH for a path without a model extension,
// EMWATERMARK_TOO_FEW_POINTS for a file that cannot be read, is refused or holds no triangle,
// and EMWATERMARK_INTERNAL_ERROR when memory runs out or anything else throws. A refused file
// and the internal error get their console messages (RunMessages); the others get none, and
// no file or log is written.
// path is UTF-8, as the file is opened; a refusal's message shows shownPath (the path in the
// system code page, as the exports narrow it), or path when none is given.
WatermarkReading ReadWatermarkOfModel(const std::string& path,
                                      const std::optional<std::string>& shownPath = std::nullopt);

} // namespace emw

#endif
