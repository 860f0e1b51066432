// A copy handed to a stream or a file descriptor (entry/CopyToStream): the bytes the same call
// writes at a path, in every format, with and without a key, and nothing of a copy that fails.
#include "entry/CopyToStream.h"

#include "EMwatermark.h"
#include "ModelGenerators.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "entry/WatermarkRun.h"
#include "platform/TextEncoding.h"

#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace
{

#ifdef _WIN32
// Both versions fill ends[0] with the reading end and ends[1] with the writing end and return 0 on
// success. The Windows call also takes a buffer size, here 65536 bytes, and a mode.
int MakePipe(int ends[2])
{
  return _pipe(ends, 1 << 16, _O_BINARY);
}
// Without this flag a descriptor in Windows text mode would turn each line feed into two bytes,
// and the comparison with the path's file would fail.
constexpr int kBinary = O_BINARY;
#else
int MakePipe(int ends[2])
{
  return pipe(ends);
}
// POSIX has no text mode; or-ing in zero leaves the open flags as they are.
constexpr int kBinary = 0;
#endif

using emwtest::ReadFile;
using emwtest::ScratchDir;
using emwtest::U16;

emw::RunOutputOptions Quiet()
{
  emw::RunOutputOptions quiet;
  quiet.logFolder.reset();
  quiet.quiet = true;
  return quiet;
}

// A closed surface of 5400 points; as PLY it carries per-vertex colours, which the copy keeps.
void WriteTorus(const std::string& path)
{
  auto torus = emwtest::MakeBumpyTorus(90, 60);
  const std::string ext = path.substr(path.size() - 3);
  if (ext == "ply")
  {
    vtkNew<vtkUnsignedCharArray> colours;
    colours->SetName("RGB");
    colours->SetNumberOfComponents(3);
    for (vtkIdType i = 0; i < torus->GetNumberOfPoints(); ++i)
    {
      // The colour follows the vertex number, so colours that change places can be told apart:
      // vertex 260 gets 9, 1, 90.
      const unsigned char c[3] = {static_cast<unsigned char>(i % 251),
                                  static_cast<unsigned char>(i % 7), 90};
      colours->InsertNextTypedTuple(c);
    }
    torus->GetPointData()->SetScalars(colours);
  }
  // ASSERT_TRUE returns from the function it stands in, which must therefore return void.
  ASSERT_TRUE(ext == "stl"   ? emwtest::WriteStl(torus, path)
              : ext == "obj" ? emwtest::WriteObj(torus, path)
                             : emwtest::WritePly(torus, path));
}

// GoogleTest builds a new fixture for each test, so no test sees files or options that another
// left behind.
class StreamCopy : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* ext : {"ply", "stl", "obj"})
    {
      WriteTorus(dir_ / (std::string("torus.") + ext));
    }
    // Starts out empty, so whatever a test finds listed here later was left by a copy.
    ASSERT_EQ(mkdir(temporary_.c_str(), 0700), 0);
    for (size_t i = 0; i < key_.key.bytes.size(); ++i)
    {
      // A fixed key makes runs repeatable. The cast keeps the low eight bits: byte 1 is 48, and
      // byte 7 is 270 - 256 = 14.
      key_.key.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    key_.originalOfInput = true; // the input file's digest, as the path's call takes it
  }

  emw::StreamCopyOptions Options() const
  {
    emw::StreamCopyOptions options;
    options.output = Quiet();
    options.temporaryFolder = temporary_;
    return options;
  }

  ScratchDir dir_;
  // Members are initialised in the order they are declared, so dir_ has to stand above this one.
  const std::string temporary_ = dir_ / "temporary";
  emw::FingerprintRequest key_;
};

TEST_F(StreamCopy, TheBytesAreThePathsInEveryFormatWithAndWithoutAKey)
{
  struct Case
  {
    const char* ext;
    bool stlBinary;
  };
  const Case cases[] = {{"ply", false}, {"stl", false}, {"stl", true}, {"obj", false}};
  for (const Case& c : cases)
  {
    for (const bool keyed : {false, true})
    {
      const std::string what =
          std::string(c.ext) + (c.stlBinary ? " binary" : "") + (keyed ? " keyed" : "");
      const std::string input = dir_ / (std::string("torus.") + c.ext);
      // A null request is the run without a key.
      const emw::FingerprintRequest* fingerprint = keyed ? &key_ : nullptr;
      emw::WriteOptions write;
      write.stlBinary = c.stlBinary;
      std::string pathDigest;
      write.sha256 = &pathDigest;
      // Runs with the same extension share this path, so the file is read back before the next run
      // overwrites it.
      const std::string atPath = dir_ / ("at-path." + std::string(c.ext));
      ASSERT_EQ(emw::AddWatermarkWithOptions(
                    emw::AsEMchar16(U16(input)), emw::AsEMchar16(U16(emwtest::kSampleId)),
                    emw::AsEMchar16(U16(atPath)), write, Quiet(), fingerprint),
                0)
          << what;
      const std::string expected = ReadFile(atPath);
      // Two empty outputs would also compare equal and prove nothing.
      ASSERT_FALSE(expected.empty()) << what;

      emw::StreamCopyOptions options = Options();
      options.write.stlBinary = c.stlBinary;
      std::string streamDigest;
      options.write.sha256 = &streamDigest;
      options.fingerprint = fingerprint;
      emw::FingerprintFigures figures;
      options.figures = &figures;
      std::ostringstream out;
      ASSERT_EQ(emw::WatermarkToStream(input, emwtest::kSampleId, out, options), 0) << what;
      // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole models.
      EXPECT_TRUE(out.str() == expected) << what;
      EXPECT_EQ(streamDigest, pathDigest) << what;
      EXPECT_EQ(figures.applied, keyed) << what;

      const std::string viaFd = dir_ / "via-descriptor";
      // The file is reused by every run; without truncation a shorter copy would keep the tail of
      // a longer one before it.
      const int fd = open(viaFd.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinary, 0600);
      ASSERT_GE(fd, 0);
      // The digest was compared above, and this call is only about the bytes.
      options.write.sha256 = nullptr;
      EXPECT_EQ(emw::WatermarkToDescriptor(input, emwtest::kSampleId, fd, options), 0) << what;
      close(fd);
      EXPECT_TRUE(ReadFile(viaFd) == expected) << what;
      EXPECT_TRUE(emwtest::ListDir(temporary_).empty()) << what;
    }
  }
}

TEST_F(StreamCopy, AFailingCopyWritesNothing)
{
  const std::string input = dir_ / "torus.ply";
  // The all-zero ID reads as the mesh's own corner order, never as found: refused (-8).
  const std::string zero(32, '0');
  std::string digest = "untouched";
  emw::StreamCopyOptions options = Options();
  options.write.sha256 = &digest;
  std::string lines;
  options.output.quiet = false;
  // Collects the messages, one per line, so that the test can search them for the expected text.
  options.output.message = [&lines](const std::string& line, emw::ConsoleStream, int)
  { lines += line + "\n"; };
  std::ostringstream out;
  EXPECT_EQ(emw::WatermarkToStream(input, zero, out, options), EMWATERMARK_NOT_READABLE);
  EXPECT_TRUE(out.str().empty());
  EXPECT_EQ(digest, "untouched");
  EXPECT_NE(lines.find("水印无法读回，未写入输出文件"), std::string::npos) << lines;

  int pipeEnds[2];
  ASSERT_EQ(MakePipe(pipeEnds), 0);
  EXPECT_EQ(emw::WatermarkToDescriptor(input, zero, pipeEnds[1], options),
            EMWATERMARK_NOT_READABLE);
  // The writing end must be closed before the read: while it is open, reading an empty pipe waits
  // instead of reporting its end.
  close(pipeEnds[1]);
  char byte;
  EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0); // end of the pipe at once: not a byte written
  close(pipeEnds[0]);

  // Too few points and a bad ID end before any writing, as at a path.
  std::ostringstream none;
  EXPECT_EQ(emw::WatermarkToStream(input, "short", none, options), EMWATERMARK_BAD_WATERMARK);
  // A file that is not there yields no points, hence this code and not one of its own.
  EXPECT_EQ(emw::WatermarkToStream(dir_ / "missing.ply", emwtest::kSampleId, none, options),
            EMWATERMARK_TOO_FEW_POINTS);
  EXPECT_TRUE(none.str().empty());

  // A stream that refuses the bytes is a failed write; a descriptor that is not open too.
  lines.clear();
  // Never opened, so every write to it fails.
  std::ofstream closed;
  EXPECT_EQ(emw::WatermarkToStream(input, emwtest::kSampleId, closed, options),
            EMWATERMARK_WRITE_FAILED);
  EXPECT_NE(lines.find("输出文件写入失败：(stream)"), std::string::npos) << lines;
  EXPECT_EQ(emw::WatermarkToDescriptor(input, emwtest::kSampleId, -1, options),
            EMWATERMARK_WRITE_FAILED);
  // The same options served all the calls above, so not one of the failures, early or late, stored
  // a digest.
  EXPECT_EQ(digest, "untouched");
  // No temporary stays behind.
  EXPECT_TRUE(emwtest::ListDir(temporary_).empty());
}

} // namespace
