// The corner rule's two codings: the exact one the embedding and the trace's layout use, and
// the tolerant one that reads a copy. One table of ties, and what each coding makes of it.
#include "embedding/CornerRule.h"
#include "WatermarkLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{

using emw::CornerVote;
using emw::FirstCorner;
using emw::TellsBit;

// A relative step well inside and one well outside the reading's tolerance.
constexpr double kWithin = emw::kDistanceTieTolerance / 100;
constexpr double kOutside = emw::kDistanceTieTolerance * 100;

TEST(CornerRule, EmbeddingTraceAndReadingAgreeOnEveryTie)
{
  struct Case
  {
    const char* name;
    std::array<double, 3> d; // squared distances of the stored corners from the mark
    int first0, first1;      // the corner the embedding puts first for "0" and for "1"
    bool tellsBit;           // the trace reads the triangle
    int vote0, vote1;        // what reading the embedded triangle gives for "0" and for "1"
  };
  const Case cases[] = {
      {"distinct", {4, 1, 9}, 1, 2, true, 0, 1},
      {"distinct, in order", {1, 4, 9}, 0, 2, true, 0, 1},
      {"nearest two equal, first", {1, 1, 9}, 1, 2, false, 0, 1},
      {"nearest two equal, apart", {1, 9, 1}, 2, 1, false, 0, 1},
      {"nearest two equal, last", {9, 1, 1}, 2, 0, false, 0, 1},
      {"farthest two equal, first", {9, 9, 1}, 2, 1, false, 0, 1},
      {"farthest two equal, apart", {9, 1, 9}, 1, 2, false, 0, 1},
      {"all equal", {4, 4, 4}, 2, 2, false, -1, -1},
      {"all zero", {0, 0, 0}, 2, 2, false, -1, -1},
      {"nearest two within the tolerance", {1, 1 + kWithin, 9}, 0, 2, true, 0, 1},
      {"farthest two within the tolerance", {1, 9, 9 * (1 - kWithin)}, 0, 1, true, 0, 1},
      {"all three within the tolerance", {1, 1 + kWithin, 1 + 2 * kWithin}, 0, 2, true, -1, -1},
      {"all three just outside the tolerance",
       {1, 1 + kOutside, 1 + 2 * kOutside},
       0,
       2,
       true,
       0,
       1},
      {"two equal, the third just outside", {1, 1, 1 + kOutside}, 1, 2, false, 0, 1},
      {"two equal, the third within", {1, 1, 1 + kWithin}, 1, 2, false, -1, -1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const double* d = c.d.data();
    EXPECT_EQ(FirstCorner(d, '0'), c.first0);
    EXPECT_EQ(FirstCorner(d, '1'), c.first1);
    EXPECT_EQ(TellsBit(d), c.tellsBit);
    EXPECT_EQ(CornerVote(d, c.first0), c.vote0);
    EXPECT_EQ(CornerVote(d, c.first1), c.vote1);

    // The embedding puts an extreme first, and reading never takes it for the other bit.
    EXPECT_EQ(d[c.first0], *std::min_element(d, d + 3));
    EXPECT_EQ(d[c.first1], *std::max_element(d, d + 3));
    EXPECT_NE(CornerVote(d, c.first0), 1);
    EXPECT_NE(CornerVote(d, c.first1), 0);

    // The trace reads a triangle exactly when the corner first does not depend on the order
    // the triangle had before: every rotation of its corners puts the same point first.
    bool sameWhateverOrder = true;
    for (int turn = 1; turn < 3; ++turn)
    {
      double turned[3];
      for (int k = 0; k < 3; ++k)
      {
        turned[k] = d[(k + turn) % 3]; // stored corner k + turn now at position k
      }
      for (const int first : {c.first0, c.first1})
      {
        const char bit = first == c.first0 ? '0' : '1';
        sameWhateverOrder = sameWhateverOrder && (FirstCorner(turned, bit) + turn) % 3 == first;
      }
      EXPECT_EQ(TellsBit(turned), c.tellsBit) << "turned by " << turn;
    }
    EXPECT_EQ(sameWhateverOrder, c.tellsBit);
  }
}

TEST(CornerRule, ACornerBetweenTheExtremesVotesForTheNearerOne)
{
  // Noise can move a corner off the extreme the embedding put first.
  const double d[3] = {1, 4, 9};
  EXPECT_EQ(CornerVote(d, 1), 0) << "4 is nearer to 1 than to 9";
  const double halfway[3] = {1, 5, 9};
  EXPECT_EQ(CornerVote(halfway, 1), -1);
  const double high[3] = {1, 7, 9};
  EXPECT_EQ(CornerVote(high, 1), 1);
}

} // namespace
