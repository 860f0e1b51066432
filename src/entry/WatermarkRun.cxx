#include "entry/WatermarkRun.h"

#include "EMwatermark.h"
#include "code/HammingCode.h"
#include "embedding/WatermarkSequence.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"
#include "normals/OutputNormals.h"
#include "platform/TextEncoding.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <iostream>

namespace emw
{

const char* const kMessageBadInputType = "输入的文件类型错误！";
const char* const kMessageBadOutputPath = "输出文件路径无效！";
const char* const kMessageOutputIsInput = "输出文件与输入文件相同，输入文件不会被覆盖！";
const char* const kMessageWriteFailed = "输出文件写入失败：";

namespace
{

// Arrays that do not hold one tuple per point would be read past their end by the writers.
void DropInconsistentPointArrays(vtkPolyData* mesh)
{
  vtkPointData* pointData = mesh->GetPointData();
  const vtkIdType points = mesh->GetNumberOfPoints();
  for (int i = pointData->GetNumberOfArrays() - 1; i >= 0; --i)
  {
    vtkAbstractArray* array = pointData->GetAbstractArray(i);
    if (array != nullptr && array->GetNumberOfTuples() != points)
    {
      pointData->RemoveArray(i);
    }
  }
}

} // namespace

int WatermarkAndWrite(vtkPolyData* mesh, const std::string& codeword, ModelFormat format,
                      const std::string& outputPath)
{
  const int sequence = WatermarkMesh(mesh, codeword);
  if (sequence != EMWATERMARK_OK)
  {
    return sequence; // -4 or -5: nothing is written
  }
  RecomputePointNormals(mesh);
  mesh->GetPointData()->SetTCoords(nullptr);
  DropInconsistentPointArrays(mesh);
  if (!WriteModel(mesh, format, outputPath))
  {
    std::cerr << kMessageWriteFailed << outputPath << std::endl;
    return EMWATERMARK_WRITE_FAILED;
  }
  return EMWATERMARK_OK;
}

int WatermarkModelFile(std::ostream& runLog, const std::optional<std::string>& inputPath,
                       const std::optional<std::string>& watermark,
                       const std::optional<std::string>& outputPath)
{
  if (!watermark || watermark->size() != static_cast<size_t>(kWatermarkLength))
  {
    return EMWATERMARK_BAD_WATERMARK;
  }
  const std::string codeword = EncodeHamming(*watermark, kWatermarkLength);

  const std::optional<ModelFormat> format =
      inputPath ? FormatFromPath(*inputPath) : std::optional<ModelFormat>();
  if (!format)
  {
    std::cout << kMessageBadInputType << std::endl;
    return EMWATERMARK_BAD_INPUT_PATH;
  }
  if (!outputPath || outputPath->empty())
  {
    std::cerr << kMessageBadOutputPath << std::endl;
    return EMWATERMARK_WRITE_FAILED;
  }
  // The output is renamed into place, which would replace the input if both name one file.
  // The system tools take UTF-8 names; the input path is in the system code page.
  if (vtksys::SystemTools::SameFile(Utf8FromSystemNarrow(*inputPath).value_or(*inputPath),
                                    *outputPath))
  {
    std::cerr << kMessageOutputIsInput << std::endl;
    return EMWATERMARK_WRITE_FAILED;
  }

  CleanModel model = ReadCleanModel(*inputPath, *format);
  runLog << "clean前" << static_cast<int>(model.pointsRead) << std::endl;
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  runLog << "clean后" << static_cast<int>(points) << std::endl;
  if (points < kMinimumPoints)
  {
    return EMWATERMARK_TOO_FEW_POINTS;
  }
  return WatermarkAndWrite(model.mesh, codeword, *format, *outputPath);
}

} // namespace emw
