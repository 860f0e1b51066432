// The shared library exports exactly one symbol, the C entry, undecorated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

TEST(ExportTable, OnlyTheEntryIsExported)
{
  const std::string command = std::string("nm -D --defined-only '") + EMW_SHARED_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
  {
    listing += line;
  }
  ASSERT_EQ(pclose(pipe), 0) << command;
  // One line: address, type T (code in the text section), name.
  const auto space = listing.find(' ');
  ASSERT_NE(space, std::string::npos) << listing;
  EXPECT_EQ(listing.substr(space + 1), "T AddWatermarkToModel32\n") << listing;
}

} // namespace
