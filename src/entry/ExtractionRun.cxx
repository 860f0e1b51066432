/*
 * Turns a model path into a watermark reading: the path's ending picks the format, the cleaned
 * mesh must hold a polygon, and failures, exceptions included, come back as a status.
 */
#include "entry/ExtractionRun.h"

#include "EMwatermark.h"
#include "entry/RunMessages.h"
#include "io/ModelReading.h"

#include <vtkPolyData.h>

#include <optional>

namespace emw
{

WatermarkReading ReadWatermarkOfModel(const std::string& path,
                                      const std::optional<std::string>& shownPath)
{
  try
  {
    WatermarkReading reading;
    const std::optional<ModelFormat> format = FormatFromPath(path);
    if (!format)
    {
      reading.status = EMWATERMARK_BAD_INPUT_PATH;
      return reading;
    }
    CleanModel model = ReadModelToExtract(path, *format);
    if (model.refusal)
    {
      // Only the message is written here. The status comes from the polygon test below, so a
      // refusal still needs a mesh object, one without polygons.
      RunSink console;
      WriteRefusal(console, *model.refusal, shownPath.value_or(path));
    }
    if (model.mesh->GetNumberOfPolys() == 0)
    {
      reading.status = EMWATERMARK_TOO_FEW_POINTS;
      return reading;
    }
    return ExtractWatermark(model.mesh);
  }
  catch (...)
  {
    WatermarkReading failed;
    failed.status = ReportInternalError();
    return failed;
  }
}

} // namespace emw
