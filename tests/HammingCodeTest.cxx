/*
 * Checks the encoder and decoder of a Hamming code against fixed codewords and against each other.
 * The encoder puts parity characters at positions 1, 2, 4, 8 and so on, counted from 1, with the
 * data between them, so 32 data characters become 38. The decoder's syndrome is the position of a
 * single error, or 0. The decoding tests encode a watermark, flip chosen positions and look at
 * what comes back, including two errors that pass for one.
 */
#include "code/HammingCode.h"

#include <gtest/gtest.h>

namespace
{

std::string Repeat(const std::string& unit, int times)
{
  std::string text;
  for (int i = 0; i < times; ++i)
  {
    text += unit;
  }
  return text;
}

// Positions count from 1, as in the code itself: OnesAt({1, 3}, 4) gives "1010".
std::string OnesAt(std::initializer_list<int> positions, int length)
{
  std::string text(static_cast<size_t>(length), '0');
  for (int p : positions)
  {
    text[static_cast<size_t>(p - 1)] = '1';
  }
  return text;
}

TEST(EncodeHamming, WorkedExamples)
{
  struct Case
  {
    std::string watermark, codeword;
  };
  // The third row traced: the last data character lands on position 38 = 32 + 4 + 2, so the parity
  // characters at 2, 4 and 32 turn to "1" with it.
  const Case cases[] = {
      {std::string(32, '0'), std::string(38, '0')},
      {"1" + std::string(31, '0'), "111" + std::string(35, '0')},
      {std::string(31, '0') + "1", OnesAt({2, 4, 32, 38}, 38)},
      {std::string(32, '1'), "00101111111111111111111111111110111111"},
      {Repeat("10", 16), "01100100101010110101010101010101101010"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(emw::EncodeHamming(c.watermark, 32), c.codeword) << "watermark " << c.watermark;
  }
}

TEST(EncodeHamming, OtherCharactersPassThroughAndCountAsZero)
{
  // Data character 1 sits at position 3, covered by p1 and p2.
  const std::string codeword = emw::EncodeHamming("A" + std::string(31, '0'), 32);
  EXPECT_EQ(codeword, "00A" + std::string(35, '0'));
}

// r is the smallest count with 2^r >= m + r + 1. For m = 26, 26 + 5 + 1 = 32 just fits r = 5; for
// m = 27 the sum is 33, so r becomes 6.
TEST(EncodeHamming, ParityCountFollowsDataLength)
{
  EXPECT_EQ(emw::EncodeHamming("", 0), "");
  EXPECT_EQ(emw::EncodeHamming(std::string(26, '0'), 26).size(), 31u); // r = 5
  EXPECT_EQ(emw::EncodeHamming(std::string(27, '0'), 27).size(), 33u); // r = 6
  // Only the first m characters are read.
  EXPECT_EQ(emw::EncodeHamming(std::string(32, '0') + "1111", 32), std::string(38, '0'));
}

// Takes the codeword by value, so the caller's string stays intact for the next position and calls
// can be nested to make two errors.
std::string Flip(std::string codeword, int position)
{
  char& c = codeword[static_cast<size_t>(position - 1)];
  c = c == '1' ? '0' : '1';
  return codeword;
}

const std::string kWatermarks[] = {std::string(32, '0'), std::string(32, '1'), Repeat("10", 16),
                                   "10110011100011110000111110000011",
                                   "00000000000000000000000000000001"};

TEST(DecodeHamming, CorrectsEverySingleFlippedPosition)
{
  for (const std::string& watermark : kWatermarks)
  {
    const std::string codeword = emw::EncodeHamming(watermark, 32);
    const emw::HammingDecoding clean = emw::DecodeHamming(codeword, 32);
    EXPECT_TRUE(clean.decoded);
    EXPECT_EQ(clean.syndrome, 0);
    EXPECT_EQ(clean.correctedPosition, 0);
    EXPECT_EQ(clean.data, watermark);
    // Covers the parity positions 1, 2, 4, 8, 16 and 32 too: an error there leaves the data
    // characters as they were, yet it is still reported as corrected.
    for (int position = 1; position <= 38; ++position)
    {
      const emw::HammingDecoding one = emw::DecodeHamming(Flip(codeword, position), 32);
      EXPECT_TRUE(one.decoded) << watermark << " position " << position;
      EXPECT_EQ(one.syndrome, position);
      EXPECT_EQ(one.correctedPosition, position);
      EXPECT_EQ(one.data, watermark) << "position " << position;
    }
  }
}

TEST(DecodeHamming, TwoErrorsAreRefusedOrNameAThirdPosition)
{
  const std::string watermark = kWatermarks[3];
  const std::string codeword = emw::EncodeHamming(watermark, 32);
  // 32 ^ 7 = 39 lies past the end: uncorrectable, and no data is handed out.
  const emw::HammingDecoding past = emw::DecodeHamming(Flip(Flip(codeword, 32), 7), 32);
  EXPECT_FALSE(past.decoded);
  EXPECT_EQ(past.syndrome, 39);
  EXPECT_EQ(past.correctedPosition, 0);
  EXPECT_TRUE(past.data.empty());
  // 5 ^ 6 = 3: the code alone takes it for one error at position 3, a wrong watermark. This is
  // why the reader never trusts the syndrome alone.
  const emw::HammingDecoding wrong = emw::DecodeHamming(Flip(Flip(codeword, 5), 6), 32);
  EXPECT_TRUE(wrong.decoded);
  EXPECT_EQ(wrong.correctedPosition, 3);
  EXPECT_NE(wrong.data, watermark);
}

TEST(DecodeHamming, WrongLengthAndOtherCharacters)
{
  // For 32 data characters only a length of 38 fits. The empty codeword is refused as well,
  // although the encoder returns one for m = 0.
  EXPECT_FALSE(emw::DecodeHamming(std::string(37, '0'), 32).decoded);
  EXPECT_FALSE(emw::DecodeHamming(std::string(39, '0'), 32).decoded);
  EXPECT_FALSE(emw::DecodeHamming("", 0).decoded);
  // A character other than "1" reads as "0", as the encoder counts it.
  const emw::HammingDecoding other = emw::DecodeHamming("00?" + std::string(35, '0'), 32);
  EXPECT_TRUE(other.decoded);
  EXPECT_EQ(other.correctedPosition, 0);
  EXPECT_EQ(other.data, std::string(32, '0'));
}

} // namespace
