// The shared library exports exactly its C entries, undecorated.
#include "CommandRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(ExportTable, OnlyTheEntriesAreExported)
{
  const std::string command = std::string("nm -D --defined-only '") + EMW_SHARED_LIBRARY + "'";
  const emwtest::CommandRun nm = emwtest::RunCommand(command);
  ASSERT_EQ(nm.exitCode, 0) << command << "\n" << nm.err;
  const std::string& listing = nm.out;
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
  EXPECT_EQ(names, "T AddWatermarkToModel32\nT AddWatermarkToModelWithOptions32\n"
                   "T ExtractWatermarkFromModel32\nT ExtractWatermarkReportFromModel32\n")
      << listing;
}

} // namespace
