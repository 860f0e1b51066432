#include "output/RunOutput.h"

#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <streambuf>

namespace emw
{

// One thread's capture: the console chunks in order, and the logs by name.
class RunCapture::Buffers
{
public:
  // A console stream's buffer: appends to the last chunk while it is of the same stream.
  class ConsoleBuffer : public std::streambuf
  {
  public:
    ConsoleBuffer(Buffers& owner, bool error) : owner_(owner), error_(error) {}

  protected:
    // The buffer has no put area, so single characters arrive here and strings in xsputn; both
    // append at once and nothing waits for a flush.
    int overflow(int c) override
    {
      if (c != traits_type::eof())
      {
        const char ch = static_cast<char>(c);
        Append(&ch, 1);
      }
      return c == traits_type::eof() ? 0 : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
      Append(s, static_cast<size_t>(n));
      return n;
    }

  private:
    void Append(const char* s, size_t n)
    {
      std::vector<Chunk>& written = owner_.chunks;
      // A new chunk starts only when the stream changes, which preserves the interleaving: out,
      // out, error, out gives three chunks.
      if (written.empty() || written.back().error != error_)
      {
        written.push_back(Chunk{error_, std::string()});
      }
      written.back().text.append(s, n);
    }
    Buffers& owner_;
    bool error_;
  };

  // A log's stand-in: its text replaces the log's when it is closed.
  class LogStream : public std::ostringstream
  {
  public:
    LogStream(Buffers& owner, std::string name) : owner_(owner), name_(std::move(name))
    {
      imbue(std::locale::classic()); // as the log file itself is written
      owner_.Truncate(name_);
    }
    ~LogStream() override { owner_.Store(name_, str()); }

  private:
    Buffers& owner_;
    std::string name_;
  };

  Buffers()
      : outBuffer(*this, false), errorBuffer(*this, true), out(&outBuffer), error(&errorBuffer)
  {
    out.imbue(std::cout.getloc());
    error.imbue(std::cerr.getloc());
  }

  void Truncate(const std::string& name) { Store(name, std::string()); }
  void Store(const std::string& name, std::string text)
  {
    // A log opened again keeps its first position and takes the newest text.
    for (Log& log : logs)
    {
      if (log.name == name)
      {
        log.text = std::move(text);
        return;
      }
    }
    logs.push_back(Log{name, std::move(text)});
  }

  std::vector<Chunk> chunks;
  std::vector<Log> logs; // in the order they were first opened
  // Declared before the streams, which are constructed with pointers to these buffers.
  ConsoleBuffer outBuffer, errorBuffer;
  std::ostream out, error;
};

namespace
{

thread_local RunCapture::Buffers* current = nullptr;

} // namespace

std::ostream& ConsoleOut()
{
  return current != nullptr ? current->out : std::cout;
}

std::ostream& ConsoleError()
{
  return current != nullptr ? current->error : std::cerr;
}

std::unique_ptr<std::ostream> OpenRunLog(const std::string& name)
{
  if (current != nullptr)
  {
    return std::make_unique<RunCapture::Buffers::LogStream>(*current, name);
  }
  // The logs' numbers are written as in the "C" locale, whatever the host's global one.
  auto log = std::make_unique<std::ofstream>("./" + name, std::ios::out | std::ios::trunc);
  log->imbue(std::locale::classic());
  return log;
}

RunCapture::RunCapture() : buffers_(std::make_unique<Buffers>())
{
  current = buffers_.get();
}

RunCapture::~RunCapture()
{
  Release();
}

void RunCapture::Release()
{
  // The pointer is cleared only if it is still this capture's, so releasing an older capture does
  // not cut off a newer one on the same thread.
  if (active_ && current == buffers_.get())
  {
    current = nullptr;
  }
  active_ = false;
}

void RunCapture::ReplayConsole() const
{
  for (const Chunk& chunk : buffers_->chunks)
  {
    std::ostream& stream = chunk.error ? std::cerr : std::cout;
    stream << chunk.text;
    // Flushing after each chunk keeps output and error text in order when both reach the same
    // terminal.
    stream.flush();
  }
}

void RunCapture::WriteLogs() const
{
  for (const Log& log : buffers_->logs)
  {
    std::ofstream file("./" + log.name, std::ios::out | std::ios::trunc);
    file << log.text;
  }
}

} // namespace emw
