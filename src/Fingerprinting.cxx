/*
 * Makes one watermarked copy of a model for each ID in a list. ParseIdList turns the list's text
 * into distinct 32-character IDs and an error for each bad line, and CopyOutputPath names the file
 * for a model and an ID. WatermarkCopies checks the ID lengths and output paths before it reads
 * the model, so an argument refused there costs no reading and writes no copy. It then cleans the
 * model once and marks a deep copy for each ID, stopping at the first that fails.
 */
#include "Fingerprinting.h"

#include "EMwatermark.h"
#include "HammingCode.h"
#include "ModelIO.h"
#include "RunFrame.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtksys/SystemTools.hxx>

#include <fstream>
#include <iostream>
#include <optional>
#include <unordered_map>

namespace emw
{
namespace
{

std::string TrimBlanks(const std::string& text)
{
  // Carriage return counts as a blank, so lines ending in CR LF give the same entries as lines
  // ending in LF.
  const char* const blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// An empty string passes, so ParseIdList tests the length first.
bool IsBinary(const std::string& text)
{
  return text.find_first_not_of("01") == std::string::npos;
}

} // namespace

IdList ParseIdList(const std::string& text)
{
  IdList list;
  std::unordered_map<std::string, int> firstLineOf;
  // A list saved by a Windows editor may start with a UTF-8 byte order mark.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    // Counted before blank and comment lines are skipped, so reported numbers match the lines of
    // the text, starting at 1.
    ++line;
    const std::string entry = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty() || entry[0] == '#')
    {
      continue;
    }
    IdLineError error;
    error.line = line;
    error.text = entry;
    if (entry.size() != static_cast<size_t>(kWatermarkLength))
    {
      error.problem = IdLineProblem::WrongLength;
      list.errors.push_back(error);
      continue;
    }
    if (!IsBinary(entry))
    {
      error.problem = IdLineProblem::NotBinary;
      list.errors.push_back(error);
      continue;
    }
    const auto inserted = firstLineOf.emplace(entry, line);
    if (!inserted.second)
    {
      error.problem = IdLineProblem::Duplicate;
      error.firstLine = inserted.first->second;
      list.errors.push_back(error);
      continue;
    }
    list.ids.push_back(entry);
  }
  return list;
}

std::string CopyOutputPath(const std::string& inputPath, const std::string& id,
                           const std::string& outDir)
{
  const size_t slash = inputPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  // The last three characters, without the dot and in their own case: "a/cube.STL" with outDir
  // "out" gives "out/cube-", the ID, then ".STL".
  const std::string extension = inputPath.size() >= 3 ? inputPath.substr(inputPath.size() - 3) : "";
  std::string stem = name;
  // The suffix is cut only if something remains before it, so a file named just ".stl" keeps its
  // whole name as the stem.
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

CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<std::string>& ids,
                             const std::string& outDir, const CopyProgressCallback& progress)
{
  // As in a single call, the run log comes first and holds the model's counts.
  std::ofstream runLog("EMwatermark.txt", std::ios::out | std::ios::trunc);
  CopiesResult result;
  for (const std::string& id : ids)
  {
    if (id.size() != static_cast<size_t>(kWatermarkLength))
    {
      result.code = EMWATERMARK_BAD_WATERMARK;
      return result;
    }
  }
  if (ids.empty())
  {
    return result;
  }
  const std::optional<ModelFormat> format = FormatFromPath(inputPath);
  if (!format)
  {
    std::cout << kMessageBadInputType << std::endl;
    result.code = EMWATERMARK_BAD_INPUT_PATH;
    return result;
  }
  if (outDir.empty() || !vtksys::SystemTools::MakeDirectory(outDir) ||
      !vtksys::SystemTools::FileIsDirectory(outDir))
  {
    std::cerr << kMessageBadOutputPath << std::endl;
    result.code = EMWATERMARK_WRITE_FAILED;
    return result;
  }
  std::vector<std::string> outputPaths;
  outputPaths.reserve(ids.size());
  for (const std::string& id : ids)
  {
    outputPaths.push_back(CopyOutputPath(inputPath, id, outDir));
    // Writing onto the input would destroy the model, so one clash refuses the whole batch before
    // any copy is made.
    if (vtksys::SystemTools::SameFile(inputPath, outputPaths.back()))
    {
      std::cerr << kMessageOutputIsInput << std::endl;
      result.code = EMWATERMARK_WRITE_FAILED;
      return result;
    }
  }

  const CleanModel model = ReadCleanModel(inputPath, *format);
  runLog << "clean前" << static_cast<int>(model.pointsRead) << std::endl;
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  runLog << "clean后" << static_cast<int>(points) << std::endl;
  if (points < kMinimumPoints)
  {
    result.code = EMWATERMARK_TOO_FEW_POINTS;
    return result;
  }

  for (size_t i = 0; i < ids.size(); ++i)
  {
    // Declared outside the block so that it outlives the copy, whose reference is dropped before
    // progress runs and before the next copy is made.
    int code = EMWATERMARK_OK;
    {
      // Each copy is watermarked from the cleaned mesh as cleaning left it.
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      copy->DeepCopy(model.mesh);
      code =
          WatermarkAndWrite(copy, EncodeHamming(ids[i], kWatermarkLength), *format, outputPaths[i]);
    }
    // A failed copy is reported too, with its code, before the batch stops; written counts only
    // the successes.
    if (progress)
    {
      progress(CopyProgress{i, ids.size(), ids[i], outputPaths[i], code});
    }
    if (code != EMWATERMARK_OK)
    {
      result.code = code;
      return result;
    }
    ++result.written;
  }
  return result;
}

} // namespace emw
