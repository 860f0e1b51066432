#include "entry/RunMessages.h"

#include "EMwatermark.h"
#include "output/RunOutput.h"

#include <iterator>
#include <ostream>

namespace emw
{
namespace
{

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
    {RunMessage::WriteFailed, EMWATERMARK_WRITE_FAILED, ConsoleStream::Error, "输出文件写入失败："},
    {RunMessage::NotReadable, EMWATERMARK_NOT_READABLE, ConsoleStream::Error,
     "水印无法读回，未写入输出文件"},
    {RunMessage::InternalError, EMWATERMARK_INTERNAL_ERROR, ConsoleStream::Error,
     "内存不足或内部错误"},
};

std::ostream& StreamOf(const RunMessageRow& row)
{
  return row.stream == ConsoleStream::Output ? ConsoleOut() : ConsoleError();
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

void WriteRunMessage(RunMessage message, const std::string& detail)
{
  const RunMessageRow& row = RunMessageRowOf(message);
  StreamOf(row) << row.text << detail << std::endl;
}

void WriteMessageOfCode(int code)
{
  const RunMessageRow* only = nullptr;
  for (const RunMessageRow& row : kRunMessages)
  {
    if (row.code == code)
    {
      if (only != nullptr)
      {
        return; // the message depends on what failed, which the caller knows
      }
      only = &row;
    }
  }
  if (only != nullptr)
  {
    WriteRunMessage(only->message);
  }
}

void WriteRefusal(const ModelRefusal& refusal, const std::string& path)
{
  const RunMessageRow& row = RunMessageRowOf(MessageOfRefusal(refusal.reason));
  StreamOf(row) << row.text << path << "：" << refusal.problem << std::endl;
}

int ReportInternalError() noexcept
{
  try
  {
    WriteRunMessage(RunMessage::InternalError);
  }
  catch (...)
  {
    // The code still tells the caller; there is nothing left to report with.
  }
  return EMWATERMARK_INTERNAL_ERROR;
}

} // namespace emw
