// A watermarked copy handed to a caller's stream or file descriptor (a response body, a pipe)
// rather than left at a path: the bytes a single call writes at a path, and, as there, nothing
// of a copy that fails.
//
// The copy is written whole into a temporary file first, by the same writer and checks as at a
// path, and only then are its bytes handed over. A temporary file rather than memory: a copy can
// be several times the model's size (ASCII STL), VTK's writers (binary STL, the fallback) write
// only to files, and the read-back check and the digest stay those of a written file.
#ifndef EMWATERMARK_COPYTOSTREAM_H
#define EMWATERMARK_COPYTOSTREAM_H

#include "entry/RunSink.h"
#include "fingerprint/FingerprintEmbedding.h"
#include "io/ModelWriting.h"

#include <iosfwd>
#include <string>

namespace emw
{

struct StreamCopyOptions
{
  WriteOptions write; // as at a path; sha256, when set, is the digest of the bytes handed over
  // When set, the copy also gets its recipient's geometric layer, and figures (when given)
  // what it did.
  const FingerprintRequest* fingerprint = nullptr;
  FingerprintFigures* figures = nullptr;
  RunOutputOptions output; // the run's console lines and logs
  // Folder (UTF-8) of the temporary copy, removed before the call returns; empty: the
  // system's temporary folder.
  std::string temporaryFolder;
};

// Writes the copy of the model at inputPath (UTF-8; its ending chooses the format) carrying id
// to out, and returns the code a single call with an output path returns, with its lines and
// logs. Nothing reaches out unless the copy was complete and read back as id; -6 when the
// temporary cannot be written or out refuses the bytes (out then holds a part of the copy,
// which the caller must drop, as it would a partial file). out is flushed, not closed.
int WatermarkToStream(const std::string& inputPath, const std::string& id, std::ostream& out,
                      const StreamCopyOptions& options = StreamCopyOptions());

// The same to an open file descriptor, which stays open (in binary mode on Windows, or its
// line ends change the bytes).
int WatermarkToDescriptor(const std::string& inputPath, const std::string& id, int fd,
                          const StreamCopyOptions& options = StreamCopyOptions());

} // namespace emw

#endif
