// Hostile model files through the exported function: whatever a file holds, the run ends with
// a defined code, quickly, in a process that survives, with nothing written and a message
// saying what is wrong and where.
#include "EMwatermark.h"
#include "entry/RunMessages.h"

#include "EmbedCalls.h"
#include "SampleIds.h"
#include "TestSupport.h"
#include "io/CellCheck.h"
#include "io/ModelReading.h"

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace
{

using emwtest::ChildResult;
using emwtest::FileExists;
using emwtest::ScratchDir;

// Far more than any of these files needs, even under the sanitizers; without the checks the
// two-billion-vertex header kept VTK reading for minutes.
constexpr unsigned kSecondsPerRun = 20;

// The sample ID embedded by a call in a child, in dir, which an alarm ends if it hangs.
ChildResult EmbedInChild(const std::string& dir, const std::string& input,
                         const std::string& output)
{
#if defined(_WIN32) // no alarm there: scripts/test-windows.sh bounds the whole program's time
  return emwtest::EmbedInChild(dir, input, emwtest::kSampleId, output);
#else
  // The hook runs in the child, where SIGALRM's default action ends the process. A hang therefore
  // shows up as a signal and not as an exit code, and the tests can tell the two apart.
  return emwtest::EmbedInChild(dir, input, emwtest::kSampleId, output,
                               [] { alarm(kSecondsPerRun); });
#endif
}

// Appends the bytes of value as they lie in memory, or reversed when bigEndian is set. Reversing
// gives big-endian order on a little-endian host: int32_t 1 becomes 00 00 00 01. T must be
// trivially copyable, and its width is the width in the file, so callers fix it with int32_t{...}
// or uint32_t{...}.
template <typename T> void Put(std::string& bytes, T value, bool bigEndian = false)
{
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i)
  {
    bytes.push_back(static_cast<char>(raw[bigEndian ? sizeof(T) - 1 - i : i]));
  }
}

// Three floats make a binary vertex 12 bytes long. These strings are initialised in the order they
// are defined, so kXyz and kCorners must stay above kTriangleHeader, which is built from them.
const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
// The length of a list is one unsigned byte here, so a face can announce at most 255 corners.
// Cases that need a negative or larger length declare their own list with an int length.
const std::string kCorners = "property list uchar int vertex_indices\n";
const std::string kTriangleHeader =
    "element vertex 3\n" + kXyz + "element face 1\n" + kCorners + "end_header\n";
const std::string kTriangleVertices = "0 0 0\n1 0 0\n0 1 0\n";

std::string AsciiPly(const std::string& rest)
{
  return "ply\nformat ascii 1.0\n" + rest;
}

// Three vertices, then faceCount faces declared and `given` triangles present.
std::string BinaryPly(const std::string& faceCount, int given)
{
  // faceCount is text and independent of given, so the header can promise far more than the body
  // holds. The vertices take 36 bytes.
  std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" + kXyz +
                      "element face " + faceCount + "\n" + kCorners + "end_header\n";
  for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
  {
    Put(bytes, v);
  }
  for (int f = 0; f < given; ++f)
  {
    // One length byte and three 4-byte indices: 13 bytes a face.
    bytes.push_back(3);
    for (int32_t id : {0, 1, 2})
    {
      Put(bytes, id);
    }
  }
  return bytes;
}

// One malformed file and the text its run must print. The bytes are complete, header included, and
// are written to disk unchanged.
struct HostileCase
{
  const char* name;
  const char* file; // its extension picks the reader
  std::string bytes;
  std::string message; // what is wrong, and where; $PATH stands for the file's path
};

// Puts the real path into an expected message, since the scratch folder is known only when the
// test runs. Only the first $PATH is replaced, the 5 being its length; a message without one, such
// as that of the OBJ case, comes back unchanged.
std::string WithPath(std::string text, const std::string& path)
{
  const size_t at = text.find("$PATH");
  return at == std::string::npos ? text : text.replace(at, 5, path);
}

// Builds the table of malformed files. Those with computed bytes are made first, so that the
// offsets expected in the messages come from the data itself and not from numbers counted by hand.
std::vector<HostileCase> HostileCases()
{
  std::string negativeLength = "ply\nformat binary_big_endian 1.0\nelement vertex 3\n" + kXyz +
                               "element face 1\nproperty list int int vertex_indices\n"
                               "end_header\n";
  for (int i = 0; i < 9; ++i)
  {
    Put(negativeLength, 0.f, true);
  }
  // Taken after the 36 bytes of vertices and before the length is added, so it is the offset at
  // which the bad length starts. Moving it below the next line would make it 4 too large.
  const std::string countOffset = std::to_string(negativeLength.size());
  // The length is FF FF FF FF, which is -1 only because the property declares its length as int.
  // No indices follow: the length alone must be enough to refuse the file.
  Put(negativeLength, int32_t{-1}, true);

  // A binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle. This one declares
  // 2147483647 triangles and holds a single record of zeros. The header is filled with spaces so
  // that it does not begin with "solid", as an ASCII file does.
  std::string tooManyTriangles(80, ' ');
  Put(tooManyTriangles, uint32_t{0x7FFFFFFF});
  tooManyTriangles.append(50, '\0');

  // Ten whole faces and then the end of the file, so the size of the string is also the offset
  // where the missing 11th record would start.
  const std::string tenFaces = BinaryPly("100000000", 10);

  // Two triangles declared, 70 bytes given: one whole record of 50 and 20 bytes of the second. The
  // expected message counts whole records only, hence 1.
  std::string partialTriangle(80, ' ');
  Put(partialTriangle, uint32_t{2});
  partialTriangle.append(50 + 20, '\0');

  // The face itself is sound: 7 characters and 4100 spaces make a line of 4107 bytes, past the
  // limit of 4094 that the message names. Only the length of the line can be the reason for
  // refusing it.
  std::string longLine =
      AsciiPly(kTriangleHeader) + kTriangleVertices + "3 0 1 2" + std::string(4100, ' ') + "\n";
  // The 300 indices run 0, 1, 2, 0 and so on, all within the three vertices, and match the
  // declared length. That leaves the number of corners, above 255, as the only fault.
  std::string corners300 = "300";
  for (int i = 0; i < 300; ++i)
  {
    corners300 += " " + std::to_string(i % 3);
  }

  // The opening of each message comes from the program's own table, so a change of its wording
  // needs no change here. What follows the path is spelled out in each case.
  const std::string ply = std::string(emw::RunMessageText(emw::RunMessage::BadPlyFile)) + "$PATH：";
  const std::string stl = std::string(emw::RunMessageText(emw::RunMessage::BadStlFile)) + "$PATH：";
  return {
      {"face index far past the end", "far.ply",
       AsciiPly(kTriangleHeader) + kTriangleVertices + "3 0 1 99999999\n",
       ply + "第13行：元素“face”的第1条记录中，顶点索引99999999超出范围（此前读入的顶点数为3）"},
      {"face announcing 255 indices and giving 3", "short.ply",
       AsciiPly(kTriangleHeader) + kTriangleVertices + "255 0 1 2\n",
       ply + "第13行：元素“face”的第1条记录中，列表“vertex_indices”声明了255项，只给出3项"},
      {"binary, 100 million faces declared, ten given", "faces.ply", tenFaces,
       ply + "字节偏移" + std::to_string(tenFaces.size()) +
           "处：文件在元素“face”的第11条记录中结束（声明了100000000条）"},
      {"two billion vertices and no data", "vertices.ply",
       AsciiPly("element vertex 2000000000\n" + kXyz + "end_header\n"),
       ply + "第8行：文件在元素“vertex”的第1条记录之前结束（声明了2000000000条）"},
      {"negative list length", "negative.ply", negativeLength,
       ply + "字节偏移" + countOffset +
           "处：元素“face”的第1条记录中，列表“vertex_indices”的长度不是非负整数"},
      {"last record without its newline", "unterminated.ply",
       AsciiPly(kTriangleHeader) + kTriangleVertices + "3 0 1 2",
       ply + "第13行：文件在元素“face”的第1条记录之前结束"},
      {"vertex index beyond int", "wraps.ply",
       AsciiPly(kTriangleHeader) + kTriangleVertices + "3 0 1 4294967296\n",
       ply + "第13行：元素“face”的第1条记录中，顶点索引“4294967296”不是有效的整数"},
      {"faces before the vertices", "order.ply",
       AsciiPly("element face 1\n" + kCorners + "element vertex 3\n" + kXyz + "end_header\n" +
                "3 0 1 2\n" + kTriangleVertices),
       ply + "第10行：元素“face”的第1条记录中，顶点索引0超出范围（此前读入的顶点数为0）"},
      {"face of 300 corners", "corners.ply",
       AsciiPly("element vertex 3\n" + kXyz +
                "element face 1\n"
                "property list int int vertex_indices\nend_header\n" +
                kTriangleVertices + corners300 + "\n"),
       ply + "第13行：元素“face”的第1条记录中，列表“vertex_indices”有300项，读取器最多支持255项"},
      {"element without properties", "bare.ply",
       AsciiPly("element vertex 3\n" + kXyz + "element extra 1\nend_header\n" + kTriangleVertices +
                "\n"),
       ply + "文件头第7行：元素“extra”没有任何属性"},
      {"terminal escapes in a name", "escape.ply",
       AsciiPly("element e\x1b[2J" + std::string(70, 'x') + " 1\nend_header\n\n"),
       ply + "文件头第3行：元素“e?[2J" + std::string(59, 'x') + "…”没有任何属性"},
      {"other element before the faces", "edges.ply",
       AsciiPly("element vertex 3\n" + kXyz + "element edge 1\nproperty int a\n" +
                "element face 1\n" + kCorners + "end_header\n" + kTriangleVertices + "1\n" +
                "3 0 1 2\n"),
       ply + "文件头第7行：元素“edge”位于 vertex 或 face 之前"},
      {"unused list in an ASCII face", "flags.ply",
       AsciiPly("element vertex 3\n" + kXyz + "element face 1\n" + kCorners +
                "property list uchar int flags\nend_header\n" + kTriangleVertices +
                "3 0 1 2 1 7\n"),
       ply + "文件头第9行：ASCII 格式下，元素“face”中不被读取的列表属性“flags”无法安全跳过"},
      {"corners as a single value", "scalar.ply",
       AsciiPly("element vertex 3\n" + kXyz +
                "element face 1\nproperty int vertex_indices\nend_header\n" + kTriangleVertices +
                "0\n"),
       ply + "文件头第8行：元素“face”的属性“vertex_indices”应为列表"},
      {"unknown property type", "type.ply",
       AsciiPly("element vertex 3\nproperty float33 x\nend_header\n"),
       ply + "文件头第4行：未知的属性类型“float33”"},
      {"unknown format", "format.ply",
       "ply\nformat ascii2 1.0\nelement vertex 1\nproperty float x\nend_header\n",
       ply + "文件头第2行：未知的格式“ascii2”"},
      {"count that is not a number", "count.ply",
       AsciiPly("element vertex 3x\n" + kXyz + "end_header\n"),
       ply + "文件头第3行：元素“vertex”的数量“3x”不是0到2147483647之间的整数"},
      {"vertices without z", "flat.ply",
       AsciiPly("element vertex 3\nproperty float x\nproperty float y\nend_header\n"),
       ply + "没有带 x、y、z 属性的 vertex 元素"},
      {"blank header line", "blank.ply", AsciiPly("\n" + kTriangleHeader),
       ply + "文件头第3行：空行"},
      {"header without end_header", "open.ply", AsciiPly("element vertex 3\n" + kXyz),
       ply + "文件头没有以“end_header”结束"},
      {"line longer than the reader's buffer", "long.ply", longLine,
       ply + "第13行：行长超过4094字节"},
      {"not a PLY file", "text.ply", "solid x\nendsolid x\n", ply + "第1行不是“ply”，不是PLY文件"},
      {"binary STL declaring 2^31 - 1 triangles, holding one", "count.stl", tooManyTriangles,
       stl + "文件头声明了2147483647个三角形，但文件只能容纳1个"},
      {"binary STL with a partial last triangle", "partial.stl", partialTriangle,
       stl + "文件头声明了2个三角形，但文件只能容纳1个"},
      // The other malformed files are refused by the readers themselves.
      {"ASCII STL ending inside a facet", "truncated.stl",
       "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n",
       "STLReader: error while reading file $PATH at line 5: Premature EOF while reading "
       "'vertex'"},
      {"STL shorter than its header", "short.stl", std::string(40, '\0'),
       "STLReader error reading file: $PATH Premature EOF while reading header."},
      {"OBJ face naming a missing vertex", "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n",
       "顶点索引超出范围：第4行的顶点索引9"},
  };
}

TEST(HostileFiles, EndWithMinusThreeNothingWrittenAndAMessage)
{
  // One folder serves all the cases, so each needs a file name of its own: an output left by one
  // case would otherwise be blamed on another.
  ScratchDir dir;
  for (const HostileCase& c : HostileCases())
  {
    const std::string input = dir / c.file;
    const std::string output = dir / (std::string("out-") + c.file);
    ASSERT_TRUE(emwtest::WriteFile(input, c.bytes)) << c.name;
    const ChildResult r = EmbedInChild(dir.Path(), input, output);
#if defined(SIGALRM)
    // Checked first and with ASSERT, as the exit code means nothing when a signal ended the child.
    ASSERT_TRUE(r.exited) << c.name << ": signal " << r.signal
                          << (r.signal == SIGALRM ? " (timed out)" : "") << "\n"
                          << r.err;
#else
    ASSERT_TRUE(r.exited) << c.name << "\n" << r.err;
#endif
    // The child hands over the negative result with its sign turned, since an exit status cannot
    // be negative; the minus turns it back.
    EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS) << c.name;
    EXPECT_FALSE(FileExists(output)) << c.name;
    // Searched for and not compared whole, so other output on stderr does not fail the case.
    EXPECT_NE(r.err.find(WithPath(c.message, input)), std::string::npos) << c.name << "\n" << r.err;
  }
}

// A path that cannot be opened gives the same code as a malformed file, so only the text shows
// that the reader itself reported it. The wording differs between the readers, hence a fragment
// for each.
TEST(HostileFiles, MissingFilesAreLeftToTheReadersMessages)
{
  ScratchDir dir;
  const struct
  {
    const char* file;
    const char* message;
  } cases[] = {{"missing.stl", "not found"},
               {"missing.ply", "Could not open PLY file"},
               {"missing.obj", "not found"}};
  for (const auto& c : cases)
  {
    const std::string output = dir / (std::string("out-") + c.file);
    const ChildResult r = EmbedInChild(dir.Path(), dir / c.file, output);
    ASSERT_TRUE(r.exited) << c.file;
    EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
    EXPECT_FALSE(FileExists(output)) << c.file;
  }
}

#if !defined(_WIN32)
// A FIFO (with no writer, which would block a plain open, or with one writing), a device and a
// folder named like models are never read: refused at once, the kind named.
TEST(HostileFiles, InputsThatAreNotRegularFilesAreRefusedAtOnce)
{
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.stl").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fed.stl").c_str(), 0600), 0);
  // Links stand in for device nodes, which only a privileged user can create. The expected kind is
  // that of the link's target, so the check has to follow links.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.obj").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "null.ply").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder.ply").c_str(), 0700), 0);
  const struct
  {
    const char* file;
    const char* kind;
    bool fed; // a writer keeps the FIFO open and writes to it meanwhile
  } cases[] = {{"fifo.stl", "命名管道", false},
               {"fed.stl", "命名管道", true},
               {"zero.obj", "设备", false},
               {"null.ply", "设备", false},
               {"folder.ply", "文件夹", false}};
  for (const auto& c : cases)
  {
    const std::string input = dir / c.file;
    // Stays -1 for the cases without a writer, which the clean-up below relies on.
    pid_t writer = -1;
    if (c.fed)
    {
      writer = fork();
      ASSERT_GE(writer, 0);
      if (writer == 0)
      {
        // A forked child does not inherit a pending alarm, so the writer sets its own. Opening a
        // FIFO for writing blocks until something opens it for reading, and a run that refuses the
        // input without opening it leaves the writer waiting there; the alarm ends it even if the
        // test process is gone.
        alarm(kSecondsPerRun);
        const int fd = open(input.c_str(), O_WRONLY);
        const std::string junk(1 << 16, 'x');
        while (fd >= 0 && write(fd, junk.data(), junk.size()) > 0)
        {
        }
        // Ends the copy of the test process on the spot: it must not go on with the test, nor
        // flush output buffered before the fork a second time.
        _exit(0);
      }
    }
    const std::string output = dir / (std::string("out-") + c.file);
    const ChildResult r = EmbedInChild(dir.Path(), input, output);
    // The guard matters: kill with -1 would signal every process this user may signal. The writer
    // is stopped and reaped before the assertions, because a failing ASSERT returns from the test
    // and would leave it behind.
    if (writer > 0)
    {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    ASSERT_TRUE(r.exited) << c.file << ": signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS) << c.file;
    EXPECT_NE(r.err.find(emw::RunMessageText(emw::RunMessage::NotAFile) + input + "：" + c.kind),
              std::string::npos)
        << c.file << "\n"
        << r.err;
    // The refusal must be the only complaint: a further message about triangles would mean that
    // the run went on to treat the input as a model.
    EXPECT_EQ(r.err.find("三角形"), std::string::npos) << c.file << "\n" << r.err;
    EXPECT_FALSE(FileExists(output)) << c.file;
  }
}
#endif

#if !defined(_WIN32) && !defined(EMW_ADDRESS_SANITIZER)
// Faces without corners take a byte each: 3 points and a face element of them alone, dense or
// declared in a sparse file of gigabytes, are refused at the first face past the spare ones,
// in a child whose address space leaves no room for a cell per declared face.
TEST(HostileFiles, FacesWithoutCornersAreRefusedWithinLittleMemory)
{
  ScratchDir dir;
  // In the binary cases a zero byte is a whole face, a list of length 0, so extending the file is
  // enough to fill it with faces. The ASCII case needs real lines and has fileSize 0 to skip the
  // extension.
  const struct
  {
    const char* name;
    const char* format;
    const char* count;
    const char* emptyFace; // one record of the face element
    long long fileSize;    // the file is extended (sparse) to this size, zero bytes
  } cases[] = {
      {"binary, 100M empty faces in 100 MB", "binary_little_endian", "100000000", "", 100000000},
      {"binary, 2^31-1 declared in a sparse 10 GB", "binary_little_endian", "2147483647", "",
       10LL << 30},
      {"ASCII, 50M empty faces", "ascii", "50000000", "0\n", 0},
  };
  for (const auto& c : cases)
  {
    const std::string input = dir / "empty-faces.ply";
    std::string bytes = std::string("ply\nformat ") + c.format + " 1.0\nelement vertex 3\n" + kXyz +
                        "element face " + c.count + "\n" + kCorners + "end_header\n";
    if (std::string(c.format) == "ascii")
    {
      bytes += kTriangleVertices;
      // 2000 lines stand for the 50 million declared. That is enough, as the refusal is due at
      // record 1025, well before the file runs out.
      for (int i = 0; i < 2000; ++i)
      {
        bytes += c.emptyFace;
      }
    }
    else
    {
      for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
      {
        Put(bytes, v);
      }
    }
    ASSERT_TRUE(emwtest::WriteFile(input, bytes)) << c.name;
    if (c.fileSize > 0)
    {
      // Growing a file with truncate fills it with zeros without writing them, so 10 GB take
      // hardly any disk space where sparse files are supported.
      ASSERT_EQ(truncate(input.c_str(), c.fileSize), 0) << c.name;
    }
    const std::string output = dir / "out.ply";
    // Calls the shared helper directly because the one in this file sets only the alarm, and this
    // child needs its address space limited as well.
    const ChildResult r = emwtest::EmbedInChild(dir.Path(), input, emwtest::kSampleId, output,
                                                []
                                                {
                                                  alarm(kSecondsPerRun);
                                                  emwtest::LimitAddressSpace(64);
                                                });
    ASSERT_TRUE(r.exited) << c.name << ": signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS) << c.name << "\n" << r.err;
    // With no face that has corners, 1024 empty ones are let through and the next is refused.
    // Naming record 1025 also proves that the reading stopped there and did not run through the
    // declared count.
    EXPECT_NE(r.err.find("第1025条记录：没有顶点的面已有1025个，多于有顶点的面（0个）"),
              std::string::npos)
        << c.name << "\n"
        << r.err;
    EXPECT_FALSE(FileExists(output)) << c.name;
  }
}
#endif

TEST(HostileFiles, EmptyOutputPathIsRefusedBeforeReading)
{
  ScratchDir dir;
  const std::string input = dir / "far.ply";
  // The input is bad as well, naming vertex 9 of 3. Had it been read first, the run would end with
  // the code and message of a malformed PLY file.
  ASSERT_TRUE(
      emwtest::WriteFile(input, AsciiPly(kTriangleHeader) + kTriangleVertices + "3 0 1 9\n"));
  const ChildResult r = EmbedInChild(dir.Path(), input, "");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(-r.exitCode, EMWATERMARK_WRITE_FAILED);
  // Compared whole, so that any word about the input would fail the test too.
  EXPECT_EQ(r.err, "输出文件路径无效！\n");
}

TEST(HostileFiles, NonFiniteCoordinatesAndTextureCoordinatesAreReadSafely)
{
  // Valid files: they must not be refused, and must not bring the process down.
  ScratchDir dir;
  // Only the last of the four vertices is finite. Unlike the list "flags" in the table above, the
  // texcoord list is accepted in an ASCII face.
  std::string nonFinite = AsciiPly("element vertex 4\n" + kXyz + "element face 2\n" + kCorners +
                                   "property list uchar float texcoord\nend_header\n" +
                                   "nan 0 0\ninf 1 0\n0 -inf 0\n1 1 1\n");
  // Each face gives two texture values a corner: 6 for the triangle, among them nan and
  // infinities, and 8 for the quad.
  nonFinite += "3 0 1 2 6 nan nan inf -inf 2 3\n4 0 1 2 3 8 9 9 9 9 9 9 9 9\n";
  const std::string input = dir / "nonfinite.ply";
  ASSERT_TRUE(emwtest::WriteFile(input, nonFinite));
  const ChildResult r = EmbedInChild(dir.Path(), input, dir / "out.ply");
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS);
  // The code is the one that malformed files get, so the absence of this message is what shows
  // that the file passed the checks and was turned down later.
  EXPECT_EQ(r.err.find(emw::RunMessageText(emw::RunMessage::BadPlyFile)), std::string::npos)
      << r.err;
}

// Files the fuzzers started from, and the inputs that once crashed them.
TEST(HostileFiles, EveryFuzzSeedEndsWithADefinedCode)
{
  ScratchDir dir;
  int seeds = 0;
  // Seed folders and the extension that picks their reader.
  const std::pair<const char*, const char*> folders[] = {
      {"stl", "stl"}, {"ply", "ply"}, {"obj_model", "obj"}, {"obj", "obj"}};
  for (const auto& [seedFolder, format] : folders)
  {
    const std::string folder = std::string(EMW_FUZZ_CORPUS) + "/" + seedFolder;
    for (const std::string& name : emwtest::ListDir(folder))
    {
      // Seeds are copied under a new name because the extension picks the reader. The copy also
      // keeps the run out of the corpus folder.
      const std::string input = dir / (name + "." + format);
      ASSERT_TRUE(emwtest::WriteFile(input, emwtest::ReadFile(folder + "/" + name)));
      const ChildResult r = EmbedInChild(dir.Path(), input, dir / (std::string("out.") + format));
      ASSERT_TRUE(r.exited) << folder << "/" << name << ": signal " << r.signal << "\n" << r.err;
      // One code is expected for all the seeds, so a sound model with enough points to take a
      // watermark cannot be added to these folders without changing this check.
      EXPECT_EQ(-r.exitCode, EMWATERMARK_TOO_FEW_POINTS) << name;
      ++seeds;
    }
  }
  // Without a lower bound, empty seed folders would let the test pass without a single run.
  EXPECT_GE(seeds, 10);
}

// A mesh given by its point count and cells. The cells are counted from 1 within their own kind,
// so the second line is number 2 however many polygons there are.
struct CellCase
{
  const char* name;
  int points;
  std::vector<std::vector<vtkIdType>> polys, lines;
  const char* problem; // empty for a sound mesh
};

TEST(HostileFiles, CellsNamingMissingPointsAreFound)
{
  // With n points the valid IDs are 0 to n - 1, so ID 4 of 4 points is the closest miss. In the
  // line case the polygon and the first line are sound, which makes the search go past both.
  const CellCase cases[] = {
      {"sound", 4, {{0, 1, 2}, {0, 2, 3}}, {{0, 3}}, ""},
      {"id equal to the point count",
       4,
       {{0, 1, 2}, {0, 2, 4}},
       {},
       "第2个多边形引用了点 ID 4，而模型只有4个点"},
      {"negative id", 4, {{0, -1, 2}}, {}, "第1个多边形引用了点 ID -1，而模型只有4个点"},
      {"line past the end",
       3,
       {{0, 1, 2}},
       {{0, 1}, {2, 7}},
       "第2个线单元引用了点 ID 7，而模型只有3个点"},
      {"cells without points", 0, {{0, 1, 2}}, {}, "第1个多边形引用了点 ID 0，而模型只有0个点"},
  };
  for (const CellCase& c : cases)
  {
    vtkNew<vtkPolyData> mesh;
    // With a count of 0 the mesh gets no vtkPoints object at all, so the search must cope with its
    // absence and not just with an empty list.
    if (c.points > 0)
    {
      vtkNew<vtkPoints> points;
      for (int i = 0; i < c.points; ++i)
      {
        points->InsertNextPoint(i, i * i, 0);
      }
      mesh->SetPoints(points);
    }
    vtkNew<vtkCellArray> polys, lines;
    for (const auto& ids : c.polys)
    {
      // VTK stores the IDs without comparing them with the points, which is how a mesh with bad
      // cells can be built here.
      polys->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
    }
    for (const auto& ids : c.lines)
    {
      lines->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
    }
    mesh->SetPolys(polys);
    mesh->SetLines(lines);
    const std::optional<std::string> problem = emw::FindBadCell(mesh);
    // No problem found is an empty optional, which value_or turns into the empty text that the
    // sound case expects.
    EXPECT_EQ(problem.value_or(""), c.problem) << c.name;
  }
}

} // namespace
