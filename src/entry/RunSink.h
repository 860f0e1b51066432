// Where a run's console lines and logs go: the one place that writes them. The entry layer
// makes a sink for each run and hands it what the stages found; no stage writes anything.
#ifndef EMWATERMARK_RUNSINK_H
#define EMWATERMARK_RUNSINK_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace emw
{

enum class ConsoleStream
{
  Output,
  Error
};

// The three logs a run leaves: the point counts around cleaning, the degenerate normals met
// while making the fans, and the triangles whose corners the embedding rotated.
enum class RunLog
{
  Run,     // EMwatermark.txt
  Normals, // emNormal.txt
  Corners  // empts.txt
};

// The log's file name.
const char* RunLogName(RunLog log);

// Called with one console line (UTF-8, without its end-of-line), the stream it is meant for
// and the result code it goes with (0 for a progress line).
using RunMessageCallback =
    std::function<void(const std::string& line, ConsoleStream stream, int code)>;

// How a run's output leaves the library. The defaults are what the plain export does: the
// process's standard streams, and the logs in the current directory.
struct RunOutputOptions
{
  // Folder of the three logs (UTF-8; made with the first log when missing); empty: the current
  // directory; nothing: no logs at all.
  std::optional<std::string> logFolder = std::string();
  bool quiet = false;         // no console line at all (the callback is not called either)
  RunMessageCallback message; // when set, receives the console lines instead of the streams
};

// Logs are kept in memory and written once, whole, when the run ends (WriteLogs, or the
// sink's end): each into a temporary beside it, renamed over the log, so that runs side by side
// in one folder never mix one log, and a log's name that is a symlink (or not a regular file)
// is refused with a line instead of written through.
class RunSink
{
public:
  explicit RunSink(RunOutputOptions options = RunOutputOptions());
  ~RunSink();
  RunSink(RunSink&&) = default;
  RunSink& operator=(RunSink&&) = default;

  // A sink that keeps everything in memory, for a copy made beside others: its lines and logs
  // are handed on, in their order, once it is the copy's turn.
  static RunSink InMemory();

  // Writes one line and its end-of-line to the stream, flushed.
  void Line(ConsoleStream stream, int code, const std::string& text);
  // The same line, with the text a callback receives when it differs (a path narrowed to the
  // system code page, given to the callback in UTF-8).
  void Line(ConsoleStream stream, int code, const std::string& text, const std::string& utf8);
  // Replaces the log's contents with text (truncating it when text is empty), once the run
  // ends.
  void Log(RunLog log, const std::string& text);
  // Writes the logs the run made, each whole; once. Called by the end of the sink otherwise.
  void WriteLogs();

  // For an in-memory sink: hands its lines, then its logs, to target.
  void ReplayLines(RunSink& target) const;
  void ReplayLogs(RunSink& target) const;

private:
  struct Kept
  {
    ConsoleStream stream;
    int code;
    std::string text, utf8;
  };
  struct KeptLog
  {
    RunLog log;
    std::string text;
  };

  RunOutputOptions options_;
  bool inMemory_ = false;
  bool logsWritten_ = false;
  std::vector<Kept> lines_;
  std::vector<KeptLog> logs_; // in the order first written, each with its latest text
};

} // namespace emw

#endif
