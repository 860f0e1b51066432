// What a run tells the console when it ends early: one table of messages, each with the result
// code it goes with and the stream it is written to. Deeper layers return what happened; only
// the entry layer writes these.
#ifndef EMWATERMARK_RUNMESSAGES_H
#define EMWATERMARK_RUNMESSAGES_H

#include "io/ModelReading.h"

#include <string>

namespace emw
{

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
  WriteFailed,   // the output could not be written: followed by the path
  NotReadable,   // the watermarked mesh does not read back as the ID given
  InternalError  // out of memory, or any other exception
};

enum class ConsoleStream
{
  Output,
  Error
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

// Writes the message's text, then detail, and an end-of-line to the message's stream.
void WriteRunMessage(RunMessage message, const std::string& detail = std::string());

// Writes the message of a code that has exactly one (-2, -4, -5, -7); nothing for the others.
void WriteMessageOfCode(int code);

// Writes the message of a refused model file read from path.
void WriteRefusal(const ModelRefusal& refusal, const std::string& path);

// For the catch-all at every edge: writes the internal error's message, never throws, and
// returns its code.
int ReportInternalError() noexcept;

} // namespace emw

#endif
