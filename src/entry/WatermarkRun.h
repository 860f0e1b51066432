// One watermarking run on narrow arguments: what the exported function does once it has
// opened the run log and converted its arguments.
#ifndef EMWATERMARK_WATERMARKRUN_H
#define EMWATERMARK_WATERMARKRUN_H

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "embedding/WatermarkSequence.h"
#include "entry/RunSink.h"
#include "fingerprint/FingerprintEmbedding.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <optional>
#include <string>

class vtkPolyData;

namespace emw
{

// An input path as the run's messages show it (the system code page, as the narrowed argument)
// and as its file is opened (UTF-8, which the system tools open by its UTF-16 name on Windows,
// so that a name the code page cannot spell still opens).
struct InputPath
{
  std::string shown;
  std::string file;
};

// The input path of a UTF-16 argument; nothing for a null pointer or a failed conversion.
std::optional<InputPath> InputPathFromUtf16(const EMchar16* path);

// The run after argument conversion, its lines and logs written to sink. A missing argument is
// one that was null or could not be converted. The run log is truncated first and then
// receives the point counts before and after cleaning; a code's message (RunMessages) is
// written as the run ends. Exceptions pass through to the caller's catch-all.
// With a fingerprint request, the copy also gets the recipient's geometric layer (see
// WatermarkAndWrite) and figures, when given, receives what it did.
int WatermarkModelFile(RunSink& sink, const std::optional<InputPath>& inputPath,
                       const std::optional<std::string>& watermark,
                       const std::optional<std::string>& outputPath,
                       const WriteOptions& options = WriteOptions(),
                       const FingerprintRequest* fingerprint = nullptr,
                       FingerprintFigures* figures = nullptr);

// AddWatermarkToModel32 with the write options its C signature has no room for and the
// output's destination (by default the console and the current directory, as the export's):
// the same run log, argument conversion, messages and result codes.
int AddWatermarkWithOptions(const EMchar16* inputPath, const EMchar16* watermark,
                            const EMchar16* outputPath, const WriteOptions& options,
                            const RunOutputOptions& output = RunOutputOptions(),
                            const FingerprintRequest* fingerprint = nullptr,
                            FingerprintFigures* figures = nullptr);

// The part of a run after the size check: watermark the cleaned mesh in place with the
// 32-character watermark, check that it reads back as that watermark the way its written file
// would (-8 and nothing written if not), recompute its point normals for OBJ (the one format
// whose file holds them), drop texture coordinates and point arrays the marks left short, and
// write it. Returns the run's result code, having written its lines, logs and message to sink.
// With a fingerprint request, the points move by the recipient's keyed pattern once the corner
// orders are written and before the read-back check, which the moved copy must pass as well.
// With marks, mesh is a deep copy of their marked mesh, and only its groups and corners are
// made (a copy of a batch): the same lines, logs and file.
int WatermarkAndWrite(RunSink& sink, vtkPolyData* mesh, const std::string& watermark,
                      ModelFormat format, const std::string& outputPath,
                      const WriteOptions& options = WriteOptions(),
                      const FingerprintRequest* fingerprint = nullptr,
                      FingerprintFigures* figures = nullptr, const MarkedTemplate* marks = nullptr);

} // namespace emw

#endif
