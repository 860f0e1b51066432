// Many watermarked copies of one model, one per recipient ID. The model is read and cleaned
// once, and its marks raised once (the references, their fans, the vertices found again by
// valence: no ID changes them); every copy starts from its own deep copy of that mesh and forms
// its groups and corners, so each output is byte for byte what a single AddWatermarkToModel32
// call with that ID writes.
#ifndef EMWATERMARK_WATERMARKCOPIES_H
#define EMWATERMARK_WATERMARKCOPIES_H

#include "entry/IdList.h"
#include "entry/RunSink.h"
#include "fingerprint/FingerprintEmbedding.h"
#include "io/ModelWriting.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace emw
{

// Where the copy for id goes: outDir/<name>-<id>.<ext>, where ext is the input path's last
// three characters (which chose its format) and name is the input's file name without its
// final ".<ext>" (the whole file name when it has no such ending).
std::string CopyOutputPath(const std::string& inputPath, const std::string& id,
                           const std::string& outDir);

struct CopyProgress
{
  std::size_t index = 0; // 0-based position of the ID
  std::size_t total = 0;
  std::string id;
  std::string outputPath;
  int code = 0;       // the copy's result code (0 when it was written)
  std::string digest; // the copy's SHA-256, or what CopiesOptions::digest made of it, if set
  FingerprintFigures fingerprint; // what the geometric layer did, with a fingerprint request
};

using CopyProgressCallback = std::function<void(const CopyProgress&)>;

struct CopiesResult
{
  int code = 0;            // 0, or the result code that stopped the run
  std::size_t written = 0; // copies in place, the first `written` IDs
  bool stopped = false;    // the stop flag ended the run before every copy was made
};

// One copy to make: the ID it carries and the file it goes to.
struct CopyRequest
{
  std::string id;
  std::string outputPath;
};

struct CopiesOptions
{
  WriteOptions write;
  // Looked at before each copy (a signal handler may set it): once true the run ends there,
  // so a copy is either complete at its path or not begun, and no temporary file stays.
  const std::atomic<bool>* stop = nullptr;
  // Copies made at a time, each from its own deep copy of the marked mesh on a thread of its
  // own; the files, the console lines (in ID order), the progress and the logs are those of
  // one copy after the other. A copy that fails, or the stop flag, ends the handing out of
  // more, but copies already under way are finished and stay.
  int jobs = 1;
  // Called on the written copy's path by the thread that made it (a file hash for a manifest,
  // say), so that it is made side by side too; its result comes with the copy's progress.
  std::function<std::string(const std::string& outputPath)> digest;
  // Instead of digest: the SHA-256 (hex) of each copy, taken as its bytes are written.
  bool sha256 = false;
  // When set, every copy also gets its recipient's geometric layer (WatermarkAndWrite).
  const FingerprintRequest* fingerprint = nullptr;
  // Where the console lines and the logs go (by default the console and the current
  // directory).
  RunOutputOptions output;
};

// Writes one watermarked copy of the model at inputPath (UTF-8) per ID into outDir (created when
// missing), named by CopyOutputPath, reporting each copy to progress (may be empty) after it.
// Codes are those of AddWatermarkToModel32, checked before anything is read or written where
// they can be: -1 an ID that is not 32 characters, -2 the input's ending, -6 an output folder
// that cannot be made or an output that would replace the input; then -3 for the cleaned
// model's size. A copy that fails (-4, -5, -6) stops the run; copies already written stay.
// Running out of memory, or any other exception, stops it as well, with -7. Each code's
// message is written to the console as for a single call.
// The logs land in the log folder (the current directory by default) as after single calls:
// EMwatermark.txt once with the model's counts, emNormal.txt and empts.txt rewritten by every
// copy, so that at the end all three are what a single call with the last ID leaves.
CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<std::string>& ids,
                             const std::string& outDir, const CopyProgressCallback& progress,
                             int jobs = 1);

// The same for copies named by the caller (each outputPath inside outDir), with options.
CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<CopyRequest>& copies,
                             const std::string& outDir, const CopiesOptions& options,
                             const CopyProgressCallback& progress);

} // namespace emw

#endif
