#include "entry/WatermarkRun.h"

#include "EMwatermark.h"
#include "code/HammingCode.h"
#include "embedding/WatermarkSequence.h"
#include "entry/RunMessages.h"
#include "extraction/WatermarkExtraction.h"
#include "fingerprint/FingerprintPattern.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"
#include "normals/OutputNormals.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextEncoding.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

#include <utility>

namespace emw
{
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

int WatermarkAndWrite(RunSink& sink, vtkPolyData* mesh, const std::string& watermark,
                      ModelFormat format, const std::string& outputPath,
                      const WriteOptions& options, const FingerprintRequest* fingerprint,
                      FingerprintFigures* figures, const MarkedTemplate* marks)
{
  const vtkIdType cleanedPoints =
      marks != nullptr ? marks->cleanedPoints : mesh->GetNumberOfPoints();
  const std::string codeword = EncodeHamming(watermark, kWatermarkLength);
  const WatermarkedMesh marked = marks != nullptr ? WatermarkFromTemplate(mesh, *marks, codeword)
                                                  : WatermarkMesh(mesh, codeword);
  WriteSequenceReport(sink, marked);
  if (marked.code != EMWATERMARK_OK)
  {
    WriteMessageOfCode(sink, marked.code);
    return marked.code; // -4 or -5: nothing is written
  }
  if (fingerprint != nullptr)
  {
    const FingerprintFigures moved = EmbedFingerprint(mesh, fingerprint->key, fingerprint->original,
                                                      watermark, fingerprint->strength);
    if (figures != nullptr)
    {
      *figures = moved;
    }
  }
  // No success without a mark that reads back: a hub used only by lines gets no fan, an ID
  // with other characters than 0 and 1 embeds some other ID, the all-zero ID reads as a mesh's
  // own corner order.
  const WatermarkReading reading = ExtractWatermarkAsWritten(
      mesh, format, cleanedPoints,
      marks != nullptr && !marks->valences.empty() ? &marks->valences : nullptr);
  if (reading.verdict != ExtractionVerdict::Found || reading.watermark != watermark)
  {
    WriteMessageOfCode(sink, EMWATERMARK_NOT_READABLE);
    return EMWATERMARK_NOT_READABLE;
  }
  if (format == ModelFormat::Obj)
  {
    RecomputePointNormals(mesh); // no other format's file holds them
  }
  mesh->GetPointData()->SetTCoords(nullptr);
  DropInconsistentPointArrays(mesh);
  if (!WriteModel(mesh, format, outputPath, options))
  {
    if (IsNonRegularFile(outputPath)) // one made there meanwhile
    {
      WriteRunMessage(sink, RunMessage::OutputNotFile, outputPath);
      return EMWATERMARK_WRITE_FAILED;
    }
    WriteRunMessage(sink, RunMessage::WriteFailed, outputPath);
    return EMWATERMARK_WRITE_FAILED;
  }
  return EMWATERMARK_OK;
}

std::optional<InputPath> InputPathFromUtf16(const EMchar16* path)
{
  std::optional<std::string> shown = NarrowFromUtf16(path, NarrowEncoding::SystemAnsi);
  std::optional<std::string> file = NarrowFromUtf16(path, NarrowEncoding::Utf8);
  if (!shown || !file)
  {
    return std::nullopt;
  }
  return InputPath{std::move(*shown), std::move(*file)};
}

int WatermarkModelFile(RunSink& sink, const std::optional<InputPath>& inputPath,
                       const std::optional<std::string>& watermark,
                       const std::optional<std::string>& outputPath, const WriteOptions& options,
                       const FingerprintRequest* fingerprint, FingerprintFigures* figures)
{
  // Every call leaves a run log, empty until cleaning has counted the points.
  sink.Log(RunLog::Run, std::string());
  if (!watermark || watermark->size() != static_cast<size_t>(kWatermarkLength))
  {
    return EMWATERMARK_BAD_WATERMARK;
  }

  const std::optional<ModelFormat> format =
      inputPath ? FormatFromPath(inputPath->file) : std::optional<ModelFormat>();
  if (!format)
  {
    WriteRunMessage(sink, RunMessage::BadInputType);
    return EMWATERMARK_BAD_INPUT_PATH;
  }
  if (!outputPath || outputPath->empty())
  {
    WriteRunMessage(sink, RunMessage::BadOutputPath);
    return EMWATERMARK_WRITE_FAILED;
  }
  // The output is renamed into place, which would replace the input if both name one file.
  if (vtksys::SystemTools::SameFile(inputPath->file, *outputPath))
  {
    WriteRunMessage(sink, RunMessage::OutputIsInput);
    return EMWATERMARK_WRITE_FAILED;
  }
  if (IsNonRegularFile(*outputPath))
  {
    WriteRunMessage(sink, RunMessage::OutputNotFile, *outputPath);
    return EMWATERMARK_WRITE_FAILED;
  }
  // What a killed run left beside the output goes before this run writes there.
  RemoveLeftTemporaries(vtksys::SystemTools::GetFilenamePath(*outputPath));

  // The original's digest is that of the file the run reads, taken just before reading it.
  std::optional<FingerprintRequest> ofInput;
  if (fingerprint != nullptr && fingerprint->originalOfInput)
  {
    ofInput = *fingerprint;
    ofInput->originalOfInput = false;
    const std::optional<ModelDigest> digest = ModelFileDigest(inputPath->file);
    if (digest)
    {
      ofInput->original = *digest;
    }
    else
    {
      ofInput.reset(); // a file that cannot be opened is not read either: -3 below
    }
  }
  CleanModel model = ReadCleanModel(inputPath->file, *format);
  if (model.refusal)
  {
    WriteRefusal(sink, *model.refusal, inputPath->shown);
  }
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  WriteCleaningCounts(sink, model.pointsRead, points);
  // A keyed copy is never written without its layer, even if the file could be read after all.
  const bool digestMissing = fingerprint != nullptr && fingerprint->originalOfInput && !ofInput;
  if (points < kMinimumPoints || digestMissing)
  {
    return EMWATERMARK_TOO_FEW_POINTS;
  }
  return WatermarkAndWrite(sink, model.mesh, *watermark, *format, *outputPath, options,
                           ofInput ? &*ofInput : fingerprint, figures);
}

} // namespace emw
