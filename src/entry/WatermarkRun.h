// One watermarking run on narrow arguments: what the exported function does once it has
// opened the run log and converted its arguments.
#ifndef EMWATERMARK_RUNFRAME_H
#define EMWATERMARK_RUNFRAME_H

#include "EMwatermark.h"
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

// Messages of the run, as written to the console.
extern const char* const kMessageBadInputType;  // -2, console output
extern const char* const kMessageBadOutputPath; // -6, console error
extern const char* const kMessageOutputIsInput; // -6, console error
extern const char* const kMessageWriteFailed;   // -6, console error, followed by the path

// The run after argument conversion. A missing argument is one that was null or could not
// be converted. The run log receives the point counts before and after cleaning.
int WatermarkModelFile(std::ostream& runLog, const std::optional<std::string>& inputPath,
                       const std::optional<std::string>& watermark,
                       const std::optional<std::string>& outputPath,
                       const WriteOptions& options = WriteOptions());

// AddWatermarkToModel32 with the write options its C signature has no room for: the same run
// log, argument conversion, messages and result codes.
int AddWatermarkWithOptions(const EMchar16* inputPath, const EMchar16* watermark,
                            const EMchar16* outputPath, const WriteOptions& options);

// The part of a run after the size check: watermark the cleaned mesh in place, recompute
// its normals, drop texture coordinates and write it. Returns the run's result code.
int WatermarkAndWrite(vtkPolyData* mesh, const std::string& codeword, ModelFormat format,
                      const std::string& outputPath, const WriteOptions& options = WriteOptions());

} // namespace emw

#endif
