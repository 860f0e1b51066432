/*
 * Turns what the stages of a run report into console lines and logs. The table ties a message to
 * its result code, stream and text; the writers find a row by message, or by code where a code has
 * a single row, and pass the text to the RunSink, which decides where it goes. Details, paths and
 * a refusal's problem pass through ShownText before they join a row's text. ReportInternalError
 * serves catch-all handlers and so lets no exception out.
 */
#include "entry/RunMessages.h"

#include "EMwatermark.h"
#include "embedding/WatermarkSequence.h"
#include "entry/ShownText.h"
#include "platform/TextEncoding.h"

#include <array>
#include <iterator>
#include <string>

namespace emw
{
namespace
{

// Each RunMessage needs a row, and InternalError must stay last, because RunMessageRowOf falls
// back to the last row. Giving a code its second row makes WriteMessageOfCode silent for it. Texts
// that take a detail end in "：", as the detail follows directly.
const RunMessageRow kRunMessages[] = {
    {RunMessage::BadInputType, EMWATERMARK_BAD_INPUT_PATH, ConsoleStream::Output,
     "输入的文件类型错误！"},
    {RunMessage::BadStlFile, EMWATERMARK_TOO_FEW_POINTS, ConsoleStream::Error, "STL文件格式错误："},
    {RunMessage::BadPlyFile, EMWATERMARK_TOO_FEW_POINTS, ConsoleStream::Error, "PLY文件格式错误："},
    {RunMessage::BadCells, EMWATERMARK_TOO_FEW_POINTS, ConsoleStream::Error, "模型数据错误："},
    {RunMessage::NotAFile, EMWATERMARK_TOO_FEW_POINTS, ConsoleStream::Error,
     "输入不是普通文件，未读取："},
    {RunMessage::NoReference, EMWATERMARK_NO_REFERENCE, ConsoleStream::Error,
     "分组不成功，请调整参数再试！"},
    {RunMessage::NoGroups, EMWATERMARK_NO_GROUPS, ConsoleStream::Output,
     "无法进行分组，请检查输入参数"},
    {RunMessage::BadOutputPath, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error,
     "输出文件路径无效！"},
    {RunMessage::OutputIsInput, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error,
     "输出文件与输入文件相同，输入文件不会被覆盖！"},
    {RunMessage::OutputNotFile, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error,
     "输出路径已有非普通文件（设备、管道或文件夹），不会被替换："},
    {RunMessage::LogRefused, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error,
     "日志文件名是符号链接或非普通文件，未写入该日志："},
    {RunMessage::BadPathText, EMWATERMARK_BAD_WATERMARK, ConsoleStream::Error,
     "路径含有孤立的代理项字符，不是有效的文件名："},
    {RunMessage::WriteFailed, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error, "输出文件写入失败："},
    {RunMessage::NotReadable, EMWATERMARK_NOT_READABLE, ConsoleStream::Error,
     "水印无法读回，未写入输出文件"},
    {RunMessage::KeyUnreadable, EMWATERMARK_BAD_WATERMARK, ConsoleStream::Error,
     "指纹密钥文件无法读取，未写入输出文件："},
    {RunMessage::BadStrength, EMWATERMARK_BAD_WATERMARK, ConsoleStream::Error,
     "指纹强度须大于 0 且不超过 0.01（0 为默认值 0.0003），未写入输出文件："},
    {RunMessage::StrengthNoKey, EMWATERMARK_BAD_WATERMARK, ConsoleStream::Error,
     "指纹强度须与指纹密钥文件（keyPath）同用，未写入输出文件"},
    {RunMessage::InternalError, EMWATERMARK_INTERNAL_ERROR, ConsoleStream::Error,
     "内存不足或内部错误"},
};

const char* BoxProblemText(BoxProblem problem)
{
  return problem == BoxProblem::NoPointSet ? "错误：输入数据无效（空指针或未初始化点集）"
                                           : "错误：无效包围盒（模型可能无点数据）";
}

// The fans' progress: each vertex's valence before and after on one line, and why the fans
// stopped early, if they did.
std::string FanLine(const FanReport& fans)
{
  std::string line;
  for (const FanStep& step : fans.steps)
  {
    // A step at point 12 from valence 5 to 9 adds "顶点 12 （D: 5 --> 9 ) ", and further steps follow
    // on the same line.
    line += "顶点 " + std::to_string(step.pointId) + " （D: " + std::to_string(step.before) +
            " --> " + std::to_string(step.after) + " ) ";
  }
  if (fans.stop == FanStop::Unused)
  {
    // This text and the one below differ only in the case of one letter, which is all that tells
    // the two stops apart in the output.
    line += "NO Triangles!";
  }
  else if (fans.stop == FanStop::NoPolygon)
  {
    line += "No Triangles!";
  }
  return line;
}

// One line per zero normal. Without any the text is empty, and the sink still keeps it as the log.
std::string NormalsLog(const FanReport& fans)
{
  std::string log;
  for (ZeroNormal zero : fans.zeroNormals)
  {
    log += zero == ZeroNormal::Replaced ? "normal error\n" : "newnormal error\n";
  }
  return log;
}

std::string CornersLog(const CornerReport& corners)
{
  std::string log;
  const auto write = [&](const char* label, const std::array<vtkIdType, 3>& c)
  {
    // Corners 4, 7 and 9 come out as "4, 7,9", with a blank after the first comma only.
    log += label + std::to_string(c[0]) + ", " + std::to_string(c[1]) + "," + std::to_string(c[2]) +
           "\n";
  };
  for (const CornerRotation& rotation : corners.rotations)
  {
    write("旋转前: ", rotation.before);
    write("旋转后: ", rotation.after);
  }
  return log;
}

RunMessage MessageOfRefusal(RefusalReason reason)
{
  switch (reason)
  {
  case RefusalReason::BadStlFile:
    return RunMessage::BadStlFile;
  case RefusalReason::BadPlyFile:
    return RunMessage::BadPlyFile;
  case RefusalReason::NotAFile:
    return RunMessage::NotAFile;
  case RefusalReason::BadCells:
    break;
  }
  // BadCells shares this return with any value outside the enumeration, so a message always comes
  // back.
  return RunMessage::BadCells;
}

} // namespace

const RunMessageRow& RunMessageRowOf(RunMessage message)
{
  for (const RunMessageRow& row : kRunMessages)
  {
    if (row.message == message)
    {
      return row;
    }
  }
  return kRunMessages[std::size(kRunMessages) - 1];
}

const char* RunMessageText(RunMessage message)
{
  return RunMessageRowOf(message).text;
}

void WriteRunMessage(RunSink& sink, RunMessage message, const std::string& detail)
{
  const RunMessageRow& row = RunMessageRowOf(message);
  // A path or what a file said reaches the terminal with its controls escaped.
  sink.Line(row.stream, row.code, row.text + ShownText(detail, false, 0));
}

void WriteMessageOfCode(RunSink& sink, int code)
{
  if (code == EMWATERMARK_BAD_WATERMARK)
  {
    return; // a wrong ID has no message; a refused key's is written where it is refused
  }
  const RunMessageRow* only = nullptr;
  for (const RunMessageRow& row : kRunMessages)
  {
    if (row.code == code)
    {
      // A second row with this code means the code alone cannot pick the text. Nothing has been
      // written yet, since writing waits until the whole table is searched.
      if (only != nullptr)
      {
        return; // the message depends on what failed, which the caller knows
      }
      only = &row;
    }
  }
  if (only != nullptr)
  {
    WriteRunMessage(sink, only->message);
  }
}

void WriteRefusal(RunSink& sink, const ModelRefusal& refusal, const std::string& path)
{
  const RunMessageRow& row = RunMessageRowOf(MessageOfRefusal(refusal.reason));
  const std::string tail = "：" + ShownText(refusal.problem, false, 0);
  const std::string shownPath = ShownText(path, false, 0);
  // The same line in two forms: the first for the console, the second in UTF-8 for a host's
  // message callback. If the path does not convert, its bytes go into both unchanged.
  sink.Line(row.stream, row.code, row.text + shownPath + tail,
            row.text + Utf8FromSystemNarrow(shownPath).value_or(shownPath) + tail);
}

// Both counts go out in one text, because a second Log call for the same log would replace the
// first.
void WriteCleaningCounts(RunSink& sink, vtkIdType pointsRead, vtkIdType pointsCleaned)
{
  // Narrowed to 32 bits, as the log has always shown them.
  sink.Log(RunLog::Run, "clean前" + std::to_string(static_cast<int>(pointsRead)) + "\nclean后" +
                            std::to_string(static_cast<int>(pointsCleaned)) + "\n");
}

void WriteSequenceReport(RunSink& sink, const WatermarkedMesh& result)
{
  const RunLayout& layout = result.layout;
  if (layout.box != BoxProblem::None)
  {
    sink.Line(ConsoleStream::Error, 0, BoxProblemText(layout.box));
  }
  if (layout.fanned)
  {
    // Without reference vertices there are no steps to show, so one fixed line is written and the
    // normals log is not touched.
    if (layout.fans.stop == FanStop::NoReferences)
    {
      sink.Line(ConsoleStream::Output, 0, "NO Data!");
    }
    else
    {
      sink.Line(ConsoleStream::Output, 0, FanLine(layout.fans));
      sink.Log(RunLog::Normals, NormalsLog(layout.fans));
    }
  }
  for (const CornerReport& corners : result.corners)
  {
    // Skipped before Log is called: a vertex that was not embedded would otherwise replace the
    // corners kept from an earlier one.
    if (!corners.embedded)
    {
      continue;
    }
    sink.Log(RunLog::Corners, CornersLog(corners));
    sink.Line(ConsoleStream::Output, 0,
              "水印嵌入完成，使用了 " + std::to_string(corners.groupsUsed) +
                  " 个分组，总三角形数: " + std::to_string(corners.polygonCount));
  }
}

int ReportInternalError(RunSink& sink) noexcept
{
  // An exception leaving a noexcept function ends the process, so a failure to write the message
  // must be caught here.
  try
  {
    WriteRunMessage(sink, RunMessage::InternalError);
  }
  catch (...)
  {
    // The code still tells the caller; there is nothing left to report with.
  }
  return EMWATERMARK_INTERNAL_ERROR;
}

int ReportInternalError() noexcept
{
  try
  {
    // Building the sink can throw as well, so it stands inside the try.
    RunSink console;
    return ReportInternalError(console);
  }
  catch (...)
  {
    return EMWATERMARK_INTERNAL_ERROR;
  }
}

} // namespace emw
