#include "entry/WatermarkCopies.h"

#include "EMwatermark.h"
#include "code/HammingCode.h"
#include "entry/RunMessages.h"
#include "entry/WatermarkRun.h"
#include "io/ModelReading.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtksys/SystemTools.hxx>

#include <fstream>
#include <optional>

namespace emw
{

std::string CopyOutputPath(const std::string& inputPath, const std::string& id,
                           const std::string& outDir)
{
  const size_t slash = inputPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  const std::string extension = inputPath.size() >= 3 ? inputPath.substr(inputPath.size() - 3) : "";
  std::string stem = name;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "." + extension) == 0)
  {
    stem = name.substr(0, name.size() - 4);
  }
  std::string path = outDir;
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
  {
    path += '/';
  }
  return path + stem + "-" + id + "." + extension;
}

namespace
{

// Fills result as it goes, so that a failure part of the way keeps the count of copies written.
void WriteCopies(const std::string& inputPath, const std::vector<std::string>& ids,
                 const std::string& outDir, const CopyProgressCallback& progress,
                 CopiesResult& result)
{
  // As in a single call, the run log comes first and holds the model's counts.
  std::ofstream runLog("EMwatermark.txt", std::ios::out | std::ios::trunc);
  for (const std::string& id : ids)
  {
    if (id.size() != static_cast<size_t>(kWatermarkLength))
    {
      result.code = EMWATERMARK_BAD_WATERMARK;
      return;
    }
  }
  if (ids.empty())
  {
    return;
  }
  const std::optional<ModelFormat> format = FormatFromPath(inputPath);
  if (!format)
  {
    WriteRunMessage(RunMessage::BadInputType);
    result.code = EMWATERMARK_BAD_INPUT_PATH;
    return;
  }
  if (outDir.empty() || !vtksys::SystemTools::MakeDirectory(outDir) ||
      !vtksys::SystemTools::FileIsDirectory(outDir))
  {
    WriteRunMessage(RunMessage::BadOutputPath);
    result.code = EMWATERMARK_WRITE_FAILED;
    return;
  }
  std::vector<std::string> outputPaths;
  outputPaths.reserve(ids.size());
  for (const std::string& id : ids)
  {
    outputPaths.push_back(CopyOutputPath(inputPath, id, outDir));
    if (vtksys::SystemTools::SameFile(inputPath, outputPaths.back()))
    {
      WriteRunMessage(RunMessage::OutputIsInput);
      result.code = EMWATERMARK_WRITE_FAILED;
      return;
    }
  }

  const CleanModel model = ReadCleanModel(inputPath, *format);
  if (model.refusal)
  {
    WriteRefusal(*model.refusal, inputPath);
  }
  runLog << "clean前" << static_cast<int>(model.pointsRead) << std::endl;
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  runLog << "clean后" << static_cast<int>(points) << std::endl;
  if (points < kMinimumPoints)
  {
    result.code = EMWATERMARK_TOO_FEW_POINTS;
    return;
  }

  for (size_t i = 0; i < ids.size(); ++i)
  {
    int code = EMWATERMARK_OK;
    {
      // Each copy is watermarked from the cleaned mesh as cleaning left it.
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      copy->DeepCopy(model.mesh);
      code =
          WatermarkAndWrite(copy, EncodeHamming(ids[i], kWatermarkLength), *format, outputPaths[i]);
    }
    if (progress)
    {
      progress(CopyProgress{i, ids.size(), ids[i], outputPaths[i], code});
    }
    if (code != EMWATERMARK_OK)
    {
      result.code = code;
      return;
    }
    ++result.written;
  }
}

} // namespace

CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<std::string>& ids,
                             const std::string& outDir, const CopyProgressCallback& progress)
{
  // Copies written before an exception stay and are counted, as before any failing copy.
  CopiesResult result;
  try
  {
    WriteCopies(inputPath, ids, outDir, progress, result);
  }
  catch (...)
  {
    result.code = ReportInternalError();
  }
  return result;
}

} // namespace emw
