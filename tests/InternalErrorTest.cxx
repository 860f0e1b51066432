// The messages that go with the result codes, and running out of memory inside a call: both
// exports end with their own code and message instead of letting an exception reach the host.
#include "EMwatermark.h"

#include "EmbedCalls.h"
#include "ModelGenerators.h"
#include "TestSupport.h"
#include "entry/RunMessages.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace
{

using emwtest::ChildResult;
using emwtest::ScopedWorkingDir;
using emwtest::ScratchDir;
using emwtest::U16;

TEST(RunMessages, CodesWithOneMessageWriteItOnTheirStream)
{
  struct Case
  {
    int code;
    std::string out, err;
  };
  // -3 and -6 have several messages, chosen where the failure is known; 0 and -1 have none.
  const Case cases[] = {
      {EMWATERMARK_BAD_INPUT_PATH, "输入的文件类型错误！\n", ""},
      {EMWATERMARK_NO_REFERENCE, "", "分组不成功，请调整参数再试！\n"},
      {EMWATERMARK_NO_GROUPS, "无法进行分组，请检查输入参数\n", ""},
      {EMWATERMARK_INTERNAL_ERROR, "", "内存不足或内部错误\n"},
      {EMWATERMARK_OK, "", ""},
      {EMWATERMARK_BAD_WATERMARK, "", ""},
      {EMWATERMARK_TOO_FEW_POINTS, "", ""},
      {EMWATERMARK_WRITE_FAILED, "", ""},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    emw::RunSink console;
    emw::WriteMessageOfCode(console, c.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << "code " << c.code;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << "code " << c.code;
  }
}

// Windows has no address-space limit for a process, and no child process to confine it to.
#if !defined(_WIN32)
TEST(InternalError, RunningOutOfMemoryEndsBothExportsWithTheirCode)
{
#if defined(EMW_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  ScratchDir dir;
  const std::string input = dir / "large.stl";
  const std::string outDir = dir / "out";
  ASSERT_EQ(mkdir(outDir.c_str(), 0777), 0);
  const std::string output = outDir + "/marked.stl";
  // 717 602 triangles: the reader's cells alone want 23 MB and the limit leaves 16, so an
  // allocation inside VTK's STL reader throws, through the pipeline. Larger limits, on every
  // format, are scripts/limits-matrix.sh's.
  ASSERT_TRUE(emwtest::WriteStl(emwtest::MakeGrid(600, 600, 0.01), input));
  // Our OBJ reader reports running out of memory as an error of its own, at a line: the run
  // must still end as out of memory, not as a file it could not read.
  const std::string objInput = dir / "large.obj";
  std::string objText = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 2000000; ++i)
  {
    objText += "f 1 2 3\n";
  }
  ASSERT_TRUE(emwtest::WriteFile(objInput, objText));
  const std::string watermark = "10110011100011110000111110000011";

  struct Case
  {
    const char* name;
    std::function<int()> call; // prints what it checks besides the code
    std::string out;           // what the child prints, the code last
  };
  const Case cases[] = {
      {"AddWatermarkToModel32",
       [&]
       {
         ScopedWorkingDir cwd(dir.Path());
         return emwtest::Embed(input, watermark, output);
       },
       "-7"},
      {"AddWatermarkToModel32, OBJ",
       [&]
       {
         ScopedWorkingDir cwd(dir.Path());
         return emwtest::Embed(objInput, watermark, outDir + "/marked.obj");
       },
       "-7"},
      {"ExtractWatermarkFromModel32, OBJ",
       [&]
       {
         const std::u16string in = U16(objInput);
         char read[33];
         return ExtractWatermarkFromModel32(in.c_str(), read);
       },
       "-7"},
      {"ExtractWatermarkFromModel32",
       [&]
       {
         const std::u16string in = U16(input);
         char read[33];
         std::fill(read, read + 33, 'x');
         const int code = ExtractWatermarkFromModel32(in.c_str(), read);
         std::printf("%s", std::all_of(read, read + 33, [](char c) { return c == 0; })
                               ? "cleared "
                               : "not cleared ");
         return code;
       },
       "cleared -7"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ChildResult r = emwtest::RunInChild(
        [&]
        {
          try
          {
            std::printf("%d", c.call());
          }
          catch (...)
          {
            std::printf("an exception escaped");
          }
          return 0;
        },
        [] { emwtest::LimitAddressSpace(16); });
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.out, c.out);
    // VTK's arrays may first report an allocation they could not make; the run's own message
    // comes last, once.
    const std::string message = "内存不足或内部错误\n";
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
    EXPECT_EQ(r.err.find(message), r.err.size() - message.size()) << r.err;
    EXPECT_TRUE(emwtest::ListDir(outDir).empty());
  }
#endif
}

#endif // !_WIN32

} // namespace
