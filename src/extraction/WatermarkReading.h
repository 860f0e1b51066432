// What reading a watermark back finds: the verdict and its reason, the marks examined, their
// votes, and the codeword read.
#ifndef EMWATERMARK_WATERMARKREADING_H
#define EMWATERMARK_WATERMARKREADING_H

#include <vtkType.h>

#include <array>
#include <string>
#include <vector>

namespace emw
{

enum class ExtractionVerdict
{
  Found,   // marks present and the codeword decodes reliably: the watermark is known
  Damaged, // marks present, but the votes do not give a reliable codeword
  NotFound // no evidence of marks: the model carries no watermark (or lost its marks)
};

// Why the verdict is not Found (None when it is).
enum class ExtractionReason
{
  None,
  NoTopVertex,        // the mesh has no point
  TooManyTopVertices, // more than three vertices share the top valence
  ValenceTooClose,    // the top valence exceeds another vertex's by less than 2
  NoFan,              // a top-valence vertex has no fan of new points on one edge
  UncertainGroups,    // more than one group's vote is too close to chance
  Uncorrectable,      // the codeword has more errors than the code can correct
  ReliableGroupWrong, // the correction would change a group whose vote was clear
  MarksDisagree,      // some marks read one watermark, others another
  NaturalOrder,       // all zeros: what a regular mesh's own corner order reads as
  CornerMapTied       // corner maps that read differently are equally clear
};

// One group's votes: triangles whose first corner is the nearest to the mark ("0") or the
// farthest from it ("1").
struct GroupVotes
{
  int zeros = 0;
  int ones = 0;
};

struct MarkReading
{
  vtkIdType pointId = -1;
  int valence = 0;
  std::array<double, 3> position{};
  int fanPoints = 0;              // the points of the mark's fan on its far edge; 0: no fan
  std::vector<vtkIdType> fan;     // those points, along the edge
  bool used = false;              // its votes make up the reading
  std::vector<GroupVotes> groups; // the mark's own votes, one per codeword bit
};

struct WatermarkReading
{
  int status = 0; // 0, or the reading failure (EMWATERMARK_BAD_INPUT_PATH, _TOO_FEW_POINTS)
  ExtractionVerdict verdict = ExtractionVerdict::NotFound;
  ExtractionReason reason = ExtractionReason::NoTopVertex;
  std::string watermark; // the 32 characters, only when Found
  std::string codeword;  // the watermark's 38-character codeword, only when Found
  // The 38 pooled majority bits as read, "?" where a group's votes are even; empty when no
  // marks were read.
  std::string codewordRead;
  int syndrome = 0;                 // of codewordRead ("?" read as "0")
  int correctedPosition = 0;        // 1-based group changed to decode, 0 for none
  std::vector<int> uncertainGroups; // 1-based groups whose vote is too close to chance
  std::vector<GroupVotes> pooled;   // the used marks' votes together, per group
  // The top-valence vertices examined: the marks when there is evidence of them.
  std::vector<MarkReading> marks;
  int topVertexCount = 0;  // vertices sharing the top valence (counted up to four)
  int runnerUpValence = 0; // the largest valence below the top one
  double confidence = 0.0; // share of the votes that agree with the codeword, when Found
  // Where the corner that the embedding put first now stands in every triangle: 0 as embedded
  // (or after a swap of the other two), 1 after (a, b, c) became (b, a, c), 2 after it became
  // (c, b, a); -1 when the votes cannot tell. Meaningful once marks were found.
  int firstCorner = 0;
};

// Names for reports: "found", "damaged", "not found"; reasons as short stable keys.
const char* VerdictName(ExtractionVerdict verdict);
const char* ReasonKey(ExtractionReason reason);

} // namespace emw

#endif
