#include "entry/RunSink.h"

#include "entry/RunMessages.h"
#include "io/OutputFile.h"
#include "platform/ClassicNumbers.h"
#include "platform/TemporaryFiles.h"

#include <vtksys/SystemTools.hxx>

#include <cstdio>
#include <iostream>

namespace emw
{

const char* RunLogName(RunLog log)
{
  switch (log)
  {
  case RunLog::Run:
    return "EMwatermark.txt";
  case RunLog::Normals:
    return "emNormal.txt";
  case RunLog::Corners:
    break;
  }
  return "empts.txt";
}

RunSink::RunSink(RunOutputOptions options) : options_(std::move(options)) {}

RunSink::~RunSink()
{
  try
  {
    WriteLogs();
  }
  catch (...)
  {
    // Out of memory at the very end: the logs are missing, as after any failed write.
  }
}

RunSink RunSink::InMemory()
{
  RunSink sink;
  sink.inMemory_ = true;
  return sink;
}

void RunSink::Line(ConsoleStream stream, int code, const std::string& text)
{
  Line(stream, code, text, text);
}

void RunSink::Line(ConsoleStream stream, int code, const std::string& text, const std::string& utf8)
{
  if (inMemory_)
  {
    lines_.push_back(Kept{stream, code, text, utf8});
    return;
  }
  if (options_.quiet)
  {
    return;
  }
  if (options_.message)
  {
    // The host's code, in the host's locale: its own text conversions (a managed host's
    // marshalling among them) and numbers as it set them.
    const ScopedHostLocale host;
    options_.message(utf8, stream, code);
    return;
  }
  std::ostream& out = stream == ConsoleStream::Output ? std::cout : std::cerr;
  out << text << std::endl;
}

void RunSink::Log(RunLog log, const std::string& text)
{
  for (KeptLog& kept : logs_)
  {
    if (kept.log == log)
    {
      kept.text = text;
      return;
    }
  }
  logs_.push_back(KeptLog{log, text});
}

namespace
{

// Writes text whole into a temporary beside path and renames it over path.
bool WriteWhole(const std::string& path, const std::string& text)
{
  TemporaryFile temporary(path);
  if (!temporary.Created())
  {
    return false;
  }
  OutputFile file(temporary.Path(), true); // text mode, as the logs were always written
  const bool written = file.Get() != nullptr &&
                       std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size() &&
                       file.Finish();
  return written && temporary.RenameOverTarget();
}

} // namespace

void RunSink::WriteLogs()
{
  if (inMemory_ || logsWritten_ || !options_.logFolder)
  {
    return;
  }
  logsWritten_ = true;
  if (logs_.empty())
  {
    return;
  }
  const std::string& folder = *options_.logFolder;
  if (!folder.empty())
  {
    vtksys::SystemTools::MakeDirectory(folder); // a failure shows as missing logs
  }
  // A run killed while writing its logs left its temporaries here.
  RemoveLeftTemporaries(folder);
  for (const KeptLog& kept : logs_)
  {
    // Without a folder the name alone: the file in the current directory, as it always was.
    const std::string path =
        folder.empty() ? std::string(RunLogName(kept.log)) : folder + "/" + RunLogName(kept.log);
    // Whoever may write to the folder may plant a link there to a file of the user running us.
    if (IsLinkOrNonRegular(path) || (!WriteWhole(path, kept.text) && IsLinkOrNonRegular(path)))
    {
      WriteRunMessage(*this, RunMessage::LogRefused, path);
    }
  }
}

void RunSink::ReplayLines(RunSink& target) const
{
  for (const Kept& line : lines_)
  {
    target.Line(line.stream, line.code, line.text, line.utf8);
  }
}

void RunSink::ReplayLogs(RunSink& target) const
{
  for (const KeptLog& log : logs_)
  {
    target.Log(log.log, log.text);
  }
}

} // namespace emw
