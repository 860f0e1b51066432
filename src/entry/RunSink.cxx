#include "entry/RunSink.h"

#include "platform/ClassicNumbers.h"

#include <vtksys/FStream.hxx>
#include <vtksys/SystemTools.hxx>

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
  if (inMemory_)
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
    return;
  }
  if (!options_.logFolder)
  {
    return;
  }
  const std::string& folder = *options_.logFolder;
  if (!folder.empty() && !folderMade_)
  {
    vtksys::SystemTools::MakeDirectory(folder); // a failure shows as missing logs
    folderMade_ = true;
  }
  // Without a folder the name alone: the file in the current directory, as it always was.
  const std::string path =
      folder.empty() ? std::string(RunLogName(log)) : folder + "/" + RunLogName(log);
  vtksys::ofstream file(path.c_str(), std::ios::out | std::ios::trunc);
  file << text;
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
