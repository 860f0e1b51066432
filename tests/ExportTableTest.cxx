// The shared library exports exactly its three C entries, undecorated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

TEST(ExportTable, OnlyTheEntriesAreExported)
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
  // One line per symbol, sorted by name: address, type T (code in the text section), name.
  std::string names;
  size_t start = 0;
  while (start < listing.size())
  {
    const size_t end = listing.find('\n', start);
    const std::string entry = listing.substr(start, end - start);
    const size_t space = entry.find(' ');
    names += (space == std::string::npos ? entry : entry.substr(space + 1)) + "\n";
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  EXPECT_EQ(names, "T AddWatermarkToModel32\nT ExtractWatermarkFromModel32\n"
                   "T ExtractWatermarkReportFromModel32\n")
      << listing;
}

} // namespace
