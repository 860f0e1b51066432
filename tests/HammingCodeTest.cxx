#include "HammingCode.h"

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

TEST(EncodeHamming, ParityCountFollowsDataLength)
{
  EXPECT_EQ(emw::EncodeHamming("", 0), "");
  EXPECT_EQ(emw::EncodeHamming(std::string(26, '0'), 26).size(), 31u); // r = 5
  EXPECT_EQ(emw::EncodeHamming(std::string(27, '0'), 27).size(), 33u); // r = 6
  // Only the first m characters are read.
  EXPECT_EQ(emw::EncodeHamming(std::string(32, '0') + "1111", 32), std::string(38, '0'));
}

} // namespace
