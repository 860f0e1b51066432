// One watermarking run on narrow arguments: what the exported function does once it has
// opened the run log and converted its arguments.
#ifndef EMWATERMARK_WATERMARKRUN_H
#define EMWATERMARK_WATERMARKRUN_H

#include "EMwatermark.h"
#include "fingerprint/FingerprintEmbedding.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <iosfwd>
#include <optional>
#include <string>

class vtkPolyData;

namespace emw
{

// A cleaned mesh with fewer points is refused (-3).
constexpr vtkIdType kMinimumPoints = 5000;

// The run after argument conversion. A missing argument is one that was null or could not
// be converted. The run log receives the point counts before and after cleaning; a code's
// message (RunMessages) is written to the console as the run ends. Exceptions pass through
// to the caller's catch-all.
// With a fingerprint request, the copy also gets the recipient's geometric layer (see
// WatermarkAndWrite) and figures, when given, receives what it did.
int WatermarkModelFile(std::ostream& runLog, const std::optional<std::string>& inputPath,
                       const std::optional<std::string>& watermark,
                       const std::optional<std::string>& outputPath,
                       const WriteOptions& options = WriteOptions(),
                       const FingerprintRequest* fingerprint = nullptr,
                       FingerprintFigures* figures = nullptr);

// AddWatermarkToModel32 with the write options its C signature has no room for: the same run
// log, argument conversion, messages and result codes.
int AddWatermarkWithOptions(const EMchar16* inputPath, const EMchar16* watermark,
                            const EMchar16* outputPath, const WriteOptions& options,
                            const FingerprintRequest* fingerprint = nullptr,
                            FingerprintFigures* figures = nullptr);

// The part of a run after the size check: watermark the cleaned mesh in place with the
// 32-character watermark, check that it reads back as that watermark the way its written file
// would (-8 and nothing written if not), recompute its normals, drop texture coordinates and
// point arrays the marks left short, and write it. Returns the run's result code, having
// written its message. With a fingerprint request, the points move by the recipient's keyed
// pattern once the corner orders are written and before the read-back check, which the moved
// copy must pass as well.
int WatermarkAndWrite(vtkPolyData* mesh, const std::string& watermark, ModelFormat format,
                      const std::string& outputPath, const WriteOptions& options = WriteOptions(),
                      const FingerprintRequest* fingerprint = nullptr,
                      FingerprintFigures* figures = nullptr);

} // namespace emw

#endif
