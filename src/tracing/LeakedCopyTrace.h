// Tracing a suspect copy to the recipient it was issued to, with the original model and the
// list of issued IDs at hand.
#ifndef EMWATERMARK_LEAKEDCOPYTRACE_H
#define EMWATERMARK_LEAKEDCOPYTRACE_H

#include "fingerprint/FingerprintReading.h"
#include "tracing/Accusation.h"
#include "tracing/Alignment.h"
#include "tracing/OriginalLayout.h"
#include "tracing/TraceVotes.h"

#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

enum class TraceStatus
{
  Traced,
  BadSuspectPath,   // not an STL, PLY or OBJ path
  BadOriginalPath,  // likewise
  SuspectUnread,    // cannot be read, or holds no triangle
  OriginalUnread,   // likewise
  OriginalUnmarked, // a run would refuse the original: no copy of it can carry an ID
  NoIds
};

struct TraceResult
{
  TraceStatus status = TraceStatus::Traced;
  Alignment alignment;
  TraceVotes votes;
  Accusation accusation;
  std::vector<AccusedId> accused; // the corner orders' alone, or combined with the geometric
  // The fits about as good as the chosen one, which the corner orders could not tell apart
  // when they carry no codeword: the geometric layer is read under each.
  std::vector<SimilarityTransform> fits;
  GeometricLayerReading geometric; // read only with a key
  int geometricReads = 0;          // alignments it was read under: its probability pays for them
  std::vector<double> geometricProbability; // per issued ID, times the issued IDs
  int layoutTriangles = 0;                  // grouped triangles of the original that tell a bit
  int groupedTriangles = 0;                 // all grouped triangles
  int markCount = 0;
};

// Traces a cleaned suspect mesh against the original's layout. Neither is changed.
TraceResult TraceSuspectMesh(vtkPolyData* suspect, const OriginalLayout& layout,
                             const std::vector<IssuedId>& issued,
                             double threshold = kDefaultAccusationThreshold);

// Reads and cleans both models as a run does, computes the original's layout and traces the
// suspect. Writes no message and no file.
TraceResult TraceSuspectFile(const std::string& suspectPath, const std::string& originalPath,
                             const std::vector<IssuedId>& issued,
                             double threshold = kDefaultAccusationThreshold);

// The same, then the geometric layer read with the key after the alignment the corner orders
// chose, and both layers combined (CombineLayers). originalDigest: the SHA-256 of the
// original's file.
TraceResult TraceSuspectFileWithKey(const std::string& suspectPath, const std::string& originalPath,
                                    const std::vector<IssuedId>& issued, const FingerprintKey& key,
                                    const ModelDigest& originalDigest,
                                    double threshold = kDefaultAccusationThreshold);

} // namespace emw

#endif
