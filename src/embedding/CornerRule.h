// Which corner of a grouped triangle comes first for a codeword bit, and when a triangle tells
// its bit. d holds the squared distances of the triangle's corners, in stored order, from the
// mark its group belongs to.
//
// One rule, two codings. The embedding (CornerOrder) and the trace's layout of the original
// (OriginalLayout) know the exact points and use FirstCorner and TellsBit; reading a copy
// (MarkVotes), whose points rounding or an editor may have moved, uses CornerVote, which
// counts distances within kDistanceTieTolerance as equal. CornerRuleTest checks on a table of
// ties that the three agree.
#ifndef EMWATERMARK_CORNERRULE_H
#define EMWATERMARK_CORNERRULE_H

namespace emw
{

// Position (0, 1 or 2) of the corner the embedding puts first: for bit '0' the nearest, for any
// other character the farthest; of equally far ones the last.
int FirstCorner(const double d[3], char bit);

// Whether the first corner tells the bit whatever corner order the triangle had before: the
// three distances differ, so the nearest and the farthest corner are each unique. With two
// equally far, which of them comes first depends on the order before (another mark's rotation,
// for a triangle in two marks' groups).
bool TellsBit(const double d[3]);

// The bit a triangle read from a copy shows if its corner at `first` is the one the embedding
// put first: 0 when it is the nearest corner, 1 when it is the farthest. A corner between the
// two (which the embedding never leaves, but noise on the points can make) votes for the
// extreme it is nearer to; exactly halfway, or with all three corners equally far within the
// tolerance (no bit was readable), it gives no vote (-1).
int CornerVote(const double d[3], int first);

} // namespace emw

#endif
