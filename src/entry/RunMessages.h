// Every text a run writes: one table of the messages a run ends with, each with the result code
// it goes with and the stream it is written to, and the lines and logs made of what the stages
// report. Deeper layers return what happened; only the entry layer writes these, to its sink.
#ifndef EMWATERMARK_RUNMESSAGES_H
#define EMWATERMARK_RUNMESSAGES_H

#include "entry/RunSink.h"
#include "io/ModelReading.h"

#include <vtkType.h>

#include <string>

namespace emw
{

struct WatermarkedMesh;

enum class RunMessage
{
  BadInputType,  // the input path's ending names no format
  BadStlFile,    // a refused STL file: followed by the path, "：" and the problem
  BadPlyFile,    // a refused PLY file: the same
  BadCells,      // a reader's cell naming a point the mesh lacks: the same
  NotAFile,      // an input that is not a regular file: followed by the path, "：" and its kind
  NoReference,   // no reference vertex could be selected
  NoGroups,      // no triangle groups around a marked vertex
  BadOutputPath, // a null or empty output path
  OutputIsInput, // the output would replace the input
  OutputNotFile, // a device, FIFO or folder stands at the output path: followed by the path
  LogRefused,    // a log's name is a symlink or not a regular file: followed by the path (the
                 // run goes on; the line carries -6)
  BadPathText,   // a path holds a lone UTF-16 surrogate, which names no file: then which path
  WriteFailed,   // the output could not be written: followed by the path
  NotReadable,   // the watermarked mesh does not read back as the ID given
  KeyUnreadable, // the fingerprint key file cannot be read: followed by the path and why
  BadStrength,   // the fingerprint's strength is out of range: followed by the value
  StrengthNoKey, // a strength without a key file
  InternalError  // out of memory, or any other exception
};

struct RunMessageRow
{
  RunMessage message;
  int code; // the result code the run returns with this message
  ConsoleStream stream;
  const char* text;
};

const RunMessageRow& RunMessageRowOf(RunMessage message);
const char* RunMessageText(RunMessage message);

// Writes the message's text, then detail, as one line to the message's stream.
void WriteRunMessage(RunSink& sink, RunMessage message, const std::string& detail = std::string());

// Writes the message of a code that has exactly one (-2, -4, -5, -7); nothing for the others.
void WriteMessageOfCode(RunSink& sink, int code);

// Writes the message of a refused model file read from path (in the system code page).
void WriteRefusal(RunSink& sink, const ModelRefusal& refusal, const std::string& path);

// The run log: the point counts before and after cleaning.
void WriteCleaningCounts(RunSink& sink, vtkIdType pointsRead, vtkIdType pointsCleaned);

// What the watermark sequence reported, in the order a run meets it: the bounding box's
// problem, the fans' line and the normals log, then for each marked vertex embedded the
// corners log (each one replacing the one before) and its summary line.
void WriteSequenceReport(RunSink& sink, const WatermarkedMesh& result);

// For the catch-all at every edge: writes the internal error's message, never throws, and
// returns its code. Without a sink, to the process's standard error stream.
int ReportInternalError(RunSink& sink) noexcept;
int ReportInternalError() noexcept;

} // namespace emw

#endif
