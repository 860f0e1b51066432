// The block reader and its fast scans against the literal fgets + sscanf reading: the same
// lines, values (bit for bit), counts and messages.
#include "ObjLineSource.h"
#include "ObjReaderRun.h"
#include "ObjReferenceReader.h"
#include "ObjScan.h"
#include "TestSupport.h"

#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace
{

using emwtest::ScratchDir;

// Random text is read twice, by the fast scans and the block line source of emw::obj and by
// sscanf, strtof or fgets, and a difference fails the test with the text or trial that caused it.
// The slash rewriting is instead checked against a second pass of itself. Small generators of
// numbers, separators and index tokens feed the scan tests, and RandomObjFile joins them into
// whole files for the last test, which compares a full reader run with a reference reading. Tests
// seed their generators with fixed numbers, so a failure repeats, but one gen() call more or less
// shifts the input that follows.
std::string Printf(const char* format, double value)
{
  // 512 bytes hold the longest result asked for here: %.3f of the largest float has 39 digits
  // before the point.
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

float RandomFloat(std::mt19937& gen)
{
  // Any 32-bit pattern is tried as a float, which reaches subnormals and extreme exponents that a
  // uniform range would hardly give. Patterns with all exponent bits set, one in 256, are
  // infinities or NaNs and are drawn again.
  for (;;)
  {
    const std::uint32_t bits = gen();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value))
    {
      return value;
    }
  }
}

// Number-like tokens of every shape the scans meet: plain decimals (the fast path), values
// halfway between floats, and everything the C library must decide itself.
std::string RandomNumber(std::mt19937& gen)
{
  // The entries sit at the borders of the number grammar and of the float range: unfinished
  // exponents, lone signs, two points, hex, subnormals, values past the largest float. The \xa0
  // before a 1 is a separate literal because the hex escape would otherwise take in the 1.
  static const char* const odd[] = {"nan",
                                    "-nan",
                                    "NaN(123)",
                                    "inf",
                                    "-Infinity",
                                    "INF",
                                    "0x1.8p3",
                                    "-0x1P-2",
                                    "0x",
                                    "0x1p",
                                    "1e",
                                    "1e+",
                                    "1E-",
                                    "-",
                                    "+",
                                    ".",
                                    "+.",
                                    "-.e1",
                                    "1.5.5",
                                    "1e5e5",
                                    "1,5",
                                    "1-2",
                                    "3+4",
                                    "+-1",
                                    "--1",
                                    "1e-40",
                                    "1e-45",
                                    "1e-46",
                                    "1e39",
                                    "3.4028235e38",
                                    "3.4028236e38",
                                    "1.17549435e-38",
                                    "00000000000000000000001",
                                    "1.000000000000000000000000001",
                                    "0e99999",
                                    "123456789012",
                                    "-2147483648",
                                    "2147483648",
                                    "4294967297",
                                    "99999999999999999999",
                                    "1/2",
                                    "\xa0"
                                    "1",
                                    "1\xa0",
                                    "e5",
                                    ".e5",
                                    "5.",
                                    ".5",
                                    "-0",
                                    "+0.0e-0"};
  std::uniform_int_distribution<int> pick(0, 9);
  switch (pick(gen))
  {
  case 0:
    return odd[gen() % (sizeof odd / sizeof odd[0])];
  case 1:
  case 2:
  {
    static const char* const formats[] = {"%.9g", "%.8g", "%.6g", "%.7e", "%.3f", "%g", "%.12g"};
    return Printf(formats[gen() % 7], RandomFloat(gen));
  }
  case 3:
  {
    // Halfway between two floats, written with 16 to 20 digits, and just beside it.
    const float f = std::ldexp(static_cast<float>(1 + gen() % 0xFFFFFF), int(gen() % 60) - 40);
    // The mantissa of f has at most 24 bits, so f is exact, and the midpoint needs 25, which a
    // double holds. For f = 1 the next float is 1 + 2^-23 and half is 1 + 2^-24, where a parser
    // that drops digits or rounds twice can pick the wrong neighbour.
    const double half = (static_cast<double>(f) + std::nextafter(f, 2 * f)) / 2;
    // Half the draws keep the tie itself; the others move one double down or up, so the correct
    // float hangs on the last digits of the text.
    const double near = gen() % 2 ? half : std::nextafter(half, gen() % 2 ? 0.0 : 2 * half);
    static const char* const formats[] = {"%.16g", "%.17g", "%.20g", "%.15e"};
    return Printf(formats[gen() % 4], near);
  }
  case 4:
    return std::to_string(static_cast<int>(gen() % 2000000) - 1000000);
  default:
  {
    // Random decimal digits with a point, a sign and an exponent here and there.
    std::string text;
    if (gen() % 3 == 0)
    {
      text += gen() % 2 ? '-' : '+';
    }
    const int digits = 1 + int(gen() % 22);
    // point runs from -1 to digits, and both ends leave the number without a point: with digits =
    // 3, the values 0, 1 and 2 put it before that digit, -1 and 3 nowhere.
    const int point = int(gen() % (digits + 2)) - 1;
    for (int i = 0; i < digits; ++i)
    {
      if (i == point)
      {
        text += '.';
      }
      // The first digit is forced to 0 three times in four, which gives many numbers such as 012
      // or 0.5.
      text += char('0' + (i == 0 && gen() % 4 ? 0 : gen() % 10));
    }
    if (gen() % 3 == 0)
    {
      text += gen() % 2 ? 'e' : 'E';
      if (gen() % 2)
      {
        text += gen() % 2 ? '-' : '+';
      }
      text += std::to_string(gen() % 50);
    }
    return text;
  }
  }
}

std::string RandomSeparator(std::mt19937& gen)
{
  // The empty string glues two tokens together, and the newline can stand in mid-text, where
  // sscanf skips it like a blank. Repeating the single blank makes it the commonest choice.
  static const char* const separators[] = {" ",  " ",  " ", "\t",   "  ", "\r",
                                           "\v", "\f", "",  " \r ", "\n", " \t "};
  return separators[gen() % (sizeof separators / sizeof separators[0])];
}

std::string RandomIndexToken(std::mt19937& gen, int vertices)
{
  auto index = [&]() -> std::string
  {
    // With vertices = 20 the negative indices run from -1 to -21 and the positive ones up to 21,
    // one step past the list on either side. The two large numbers do not fit a 32-bit int.
    switch (gen() % 8)
    {
    case 0:
      return std::to_string(-1 - int(gen() % (vertices + 1)));
    case 1:
      return std::to_string(gen() % 3);
    case 2:
      return gen() % 2 ? "2147483648" : "-99999999999";
    case 3:
      return "+" + std::to_string(1 + gen() % (vertices + 1));
    default:
      return std::to_string(1 + gen() % (vertices + 1));
    }
  };
  static const char* const glue[] = {"/", "//", "/", "///", "-", "x", "/ ", "/\t", "/+", "/-"};
  std::string token = index();
  const int parts = int(gen() % 4);
  for (int i = 0; i < parts; ++i)
  {
    // Two times in three the glue is / or //. The rarer kinds include "/ " and "/+", after which
    // %d still finds a number, because it skips blanks and accepts a sign.
    token += gen() % 3 ? (gen() % 2 ? "/" : "//") : glue[gen() % 10];
    // One part in five gets no index, which gives tokens such as 3/ or 3//.
    if (gen() % 5)
    {
      token += index();
    }
  }
  return token;
}

TEST(ObjReaderDifferential, FloatScansMatchSscanf)
{
  std::mt19937 gen(42);
  int fast = 0;
  constexpr int kLines = 300000;
  for (int line = 0; line < kLines; ++line)
  {
    std::string text = RandomSeparator(gen);
    const int numbers = int(gen() % 5);
    for (int i = 0; i < numbers; ++i)
    {
      text += RandomNumber(gen) + RandomSeparator(gen);
    }
    if (gen() % 4 == 0)
    {
      text += "# tail";
    }
    for (const int count : {3, 2})
    {
      float expected[3] = {-7, -7, -7}, got[3] = {-7, -7, -7};
      // sscanf returns the negative EOF, not 0, when the text ends before a first number.
      // ScanFloats has to make the same distinction: a blank text gives EOF, while "# tail" alone
      // gives 0.
      const int want = count == 3 ? std::sscanf(text.c_str(), "%f %f %f", &expected[0],
                                                &expected[1], &expected[2])
                                  : std::sscanf(text.c_str(), "%f %f", &expected[0], &expected[1]);
      const int have = emw::obj::ScanFloats(text.c_str(), count, got, true);
      ASSERT_EQ(have, want) << "[" << text << "]";
      for (int k = 0; k < want; ++k)
      {
        // Comparing bytes lets a NaN equal itself and tells -0 from 0, neither of which == would
        // do.
        ASSERT_EQ(std::memcmp(&got[k], &expected[k], sizeof(float)), 0)
            << "[" << text << "] value " << k << ": " << got[k] << " vs " << expected[k];
      }
    }
    // The plain-decimal parser on its own, wherever it takes a token.
    const char* p = text.c_str() + std::strspn(text.c_str(), " \t\r\v\f\n");
    float value = 0;
    // ParsePlainFloat moves p past the token when it succeeds, so the start is kept for strtof,
    // which must stop at the same place. Taking 1.5 out of 1.5e3 would fail here even though the
    // parser reported success.
    const char* start = p;
    if (emw::obj::detail::ParsePlainFloat(p, value))
    {
      ++fast;
      char* stop = nullptr;
      const float expected = std::strtof(start, &stop);
      ASSERT_EQ(p, stop) << "[" << text << "]";
      ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << "[" << text << "]";
    }
  }
  // The comparison must cover the fast path, not only the fallback.
  EXPECT_GT(fast, kLines / 4);
}

TEST(ObjReaderDifferential, IndexScansMatchSscanf)
{
  std::mt19937 gen(7);
  for (int line = 0; line < 300000; ++line)
  {
    std::string text = gen() % 4 ? "" : RandomSeparator(gen);
    text += RandomIndexToken(gen, 20);
    if (gen() % 2)
    {
      text += RandomSeparator(gen) + RandomIndexToken(gen, 20);
    }
    const char* s = text.c_str();
    int v = 0, t = 0, n = 0;
    emw::obj::CornerForm form = emw::obj::CornerForm::None;
    // The formats go from the most to the least specific, since %d alone also matches 1/2/3. For
    // 1//2 the first format stores v = 1 and stops at the second slash; the next one then matches
    // both numbers.
    if (std::sscanf(s, "%d/%d/%d", &v, &t, &n) == 3)
    {
      form = emw::obj::CornerForm::VertexTextureNormal;
    }
    else if (std::sscanf(s, "%d//%d", &v, &n) == 2)
    {
      form = emw::obj::CornerForm::VertexNormal;
    }
    else if (std::sscanf(s, "%d/%d", &v, &t) == 2)
    {
      form = emw::obj::CornerForm::VertexTexture;
    }
    else if (std::sscanf(s, "%d", &v) == 1)
    {
      form = emw::obj::CornerForm::Vertex;
    }
    const emw::obj::Corner corner = emw::obj::ScanFaceCorner(s);
    ASSERT_EQ(corner.form, form) << "[" << text << "]";
    // A number of the corner is compared where its form includes it; for other forms its value is
    // left open.
    if (form != emw::obj::CornerForm::None)
    {
      ASSERT_EQ(corner.vertex, v) << "[" << text << "]";
    }
    if (form == emw::obj::CornerForm::VertexTextureNormal ||
        form == emw::obj::CornerForm::VertexTexture)
    {
      ASSERT_EQ(corner.texture, t) << "[" << text << "]";
    }
    if (form == emw::obj::CornerForm::VertexTextureNormal ||
        form == emw::obj::CornerForm::VertexNormal)
    {
      ASSERT_EQ(corner.normal, n) << "[" << text << "]";
    }
    int point = 0, expectedPoint = 0;
    const bool pointTaken = std::sscanf(s, "%d", &expectedPoint) == 1;
    ASSERT_EQ(emw::obj::ScanPointIndex(s, point), pointTaken) << "[" << text << "]";
    int lineIndex = 0, second = 0;
    // Either format stores the first number in v, so 3/9 and 3 both give 3 and the number after
    // the slash is dropped.
    const bool lineTaken =
        std::sscanf(s, "%d/%d", &v, &second) == 2 || std::sscanf(s, "%d", &v) == 1;
    ASSERT_EQ(emw::obj::ScanLineIndex(s, lineIndex), lineTaken) << "[" << text << "]";
    // One condition covers both values, because the line formats succeed for the same texts as %d
    // alone, and v was last written by them.
    if (pointTaken)
    {
      ASSERT_EQ(point, expectedPoint) << "[" << text << "]";
      ASSERT_EQ(lineIndex, v) << "[" << text << "]";
    }
  }
}

TEST(ObjReaderDifferential, RewriteIsReportedSettledOnlyWhenItIs)
{
  // After a settled pass, another pass from any later position must change nothing.
  std::mt19937 gen(3);
  // The slash is listed twice, so two characters in seven are slashes and runs of them are common
  // even in texts of at most 14 characters.
  const char alphabet[] = "//1 a\t-";
  for (int trial = 0; trial < 200000; ++trial)
  {
    std::string text;
    const int length = 1 + int(gen() % 14);
    for (int i = 0; i < length; ++i)
    {
      text += alphabet[gen() % (sizeof alphabet - 1)];
    }
    std::string once = text;
    // The rewrite changes once in place; text keeps the original for the failure message.
    const bool settled = emw::obj::RewriteSlashes(&once[0], &once[0] + once.size());
    // A pass from a later position does not start with the characters to its left, so it could
    // find something to change that a full pass would not. A settled result has to withstand these
    // partial passes too.
    for (std::size_t from = 0; from < once.size(); ++from)
    {
      std::string again = once;
      emw::obj::RewriteSlashes(&again[from], &again[0] + again.size());
      if (settled)
      {
        ASSERT_EQ(again, once) << "[" << text << "] from " << from;
      }
    }
    // The opposite direction: an unsettled result must still change under one more full pass, so a
    // function that returned false every time would fail here.
    if (!settled)
    {
      std::string again = once;
      emw::obj::RewriteSlashes(&again[0], &again[0] + again.size());
      ASSERT_NE(again, once) << "[" << text << "] reported unsettled";
    }
  }
}

// Lines of the translated stream as fgets reads them, with their strlen.
std::vector<std::string> LinesWithFgets(const std::string& bytes)
{
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    // A CR goes when an LF follows directly, as in a text-mode stream on Windows: CR CR LF becomes
    // CR LF, and a lone CR stays in the line.
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
    {
      text += bytes[i];
    }
  }
  std::vector<std::string> lines;
  if (text.empty())
  {
    return lines;
  }
  std::FILE* stream = emwtest::OpenForReading(text);
  std::vector<char> buffer(99999);
  // fgets takes at most 99998 characters and adds the NUL, so a longer line comes back in several
  // pieces.
  while (std::fgets(buffer.data(), 99999, stream) != nullptr)
  {
    // strlen stops at an embedded NUL: a line of ab, NUL, cd is recorded as ab, and the line
    // source has to report that length as well.
    lines.emplace_back(buffer.data(), std::strlen(buffer.data()));
  }
  std::fclose(stream);
  return lines;
}

TEST(ObjReaderDifferential, LineSourceMatchesFgetsAtEveryBlockBoundary)
{
  std::mt19937 gen(11);
  ScratchDir dir;
  const std::string path = dir / "lines.obj";
  for (int trial = 0; trial < 60; ++trial)
  {
    std::string bytes;
    const int lines = 1 + int(gen() % 40);
    for (int i = 0; i < lines; ++i)
    {
      const int kind = int(gen() % 10);
      // One line in ten has a length from two below to two above the piece limit, where the cut
      // falls just before, on or after the line end. Another one in ten has up to 249999 bytes and
      // may need several pieces.
      const std::size_t length = kind == 0   ? emw::obj::kMaxLinePiece - 2 + gen() % 5
                                 : kind == 1 ? gen() % 250000
                                             : gen() % 12;
      std::string line(length, 'a');
      for (char& c : line)
      {
        // The NUL is among the seven characters drawn; the terminator of the literal, at index 7,
        // is not.
        c = "ab \r\t\0/"[gen() % 7];
      }
      bytes += line;
      bytes += gen() % 3 ? "\r\n" : (gen() % 2 ? "\n" : "\r");
    }
    // After CR LF this leaves a lone CR as the last byte, and a file of one empty line with a
    // one-byte end becomes empty.
    if (gen() % 2)
    {
      bytes.pop_back(); // sometimes no line end at the end
    }
    ASSERT_TRUE(emwtest::WriteFile(path, bytes));
    const std::vector<std::string> expected = LinesWithFgets(bytes);
    // Blocks of 1 to 3 bytes put edges between CR and LF and inside short lines, and 4093 puts
    // many inside a long one. The lines must come out the same for each size.
    for (const std::size_t block : {std::size_t(1), std::size_t(2), std::size_t(3),
                                    std::size_t(4093), emw::obj::kDefaultBlockSize})
    {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      ASSERT_NE(file, nullptr);
      // The test opens the stream and closes it again, once source has delivered its last line.
      emw::obj::ObjLineSource source(file, block);
      std::vector<std::string> got;
      char* line = nullptr;
      std::size_t length = 0;
      while (source.Next(line, length))
      {
        // A line has to work as a C string too, so a NUL must stand right behind the reported
        // length.
        ASSERT_EQ(line[length], '\0');
        got.emplace_back(line, length);
      }
      std::fclose(file);
      ASSERT_EQ(got.size(), expected.size()) << "trial " << trial << " block " << block;
      for (std::size_t i = 0; i < got.size(); ++i)
      {
        ASSERT_EQ(got[i], expected[i]) << "trial " << trial << " block " << block << " line " << i;
      }
    }
  }
}

std::string RandomLineEnd(std::mt19937& gen, bool crlf)
{
  // One line end in fifty is a lone CR or missing, so the next record runs on in the same line.
  return gen() % 50 == 0 ? (gen() % 2 ? "\r" : "") : crlf ? "\r\n" : "\n";
}

// A random OBJ text. A mostly valid one has an odd token once in a few hundred and indices
// that name existing vertices; the others break often.
std::string RandomObjFile(std::mt19937& gen, bool mostlyValid)
{
  const bool crlf = gen() % 3 == 0;
  const unsigned errorRate = mostlyValid ? 400 : 8;
  auto odd = [&] { return gen() % errorRate == 0; };
  auto number = [&]
  {
    static const char* const formats[] = {"%.9g", "%.9g", "%.6f", "%.7e", "%g"};
    const double value = std::uniform_real_distribution<double>(-100, 100)(gen);
    return odd() ? RandomNumber(gen) : Printf(formats[gen() % 5], value);
  };
  auto blank = [&]() -> std::string { return odd() ? RandomSeparator(gen) : " "; };
  auto index = [&](int vertices)
  {
    if (odd())
    {
      return static_cast<int>(gen() % 5) - 2;
    }
    // One index in three counts back from the newest vertex, -1 to -vertices; the others run from
    // 1 to vertices. vertices must not be 0 here, which holds because records with indices are
    // written only after the first vertex.
    return gen() % 3 == 0 ? -1 - int(gen() % vertices) : 1 + int(gen() % vertices);
  };
  std::string text;
  int vertices = 0;
  const int lines = 1 + int(gen() % 80);
  // -1 never equals i, so 19 files in 20 have no overlong line.
  const int longLine = gen() % 20 == 0 ? int(gen() % lines) : -1;
  for (int i = 0; i < lines; ++i)
  {
    const int kind = int(gen() % 20);
    if (i == longLine)
    {
      // A line of more than one buffer, cut anywhere; its remainder reads as another line.
      const std::size_t length = emw::obj::kMaxLinePiece - 10 + gen() % 40;
      const bool face = vertices > 0 && gen() % 12 == 0; // slow for the literal reader
      std::string line = face ? "f" : "#";
      while (line.size() < length)
      {
        line += gen() % 2 ? " 1" : " -1/1/1";
      }
      // Cutting the overshoot makes the length exact and can split the last token, for example
      // -1/1/1 into -1/.
      text += line.substr(0, length);
    }
    else if (kind < 6 || vertices == 0)
    {
      text += "v" + blank() + number() + blank() + number() + blank() + number();
      if (gen() % 10 == 0)
      {
        text += " " + number(); // a weight
      }
      // This counts records written, even one spoiled by an odd number or a missing line end, so
      // it can exceed the number of vertices the reader keeps.
      ++vertices;
    }
    else if (kind < 8)
    {
      text += "vt " + number() + blank() + number();
    }
    else if (kind < 10)
    {
      text += "vn " + number() + blank() + number() + blank() + number();
    }
    else if (kind < 15)
    {
      // Form 0 leaves the bare vertex. In the others the second number repeats a positive v at
      // least three times in four, so that some files have texture and normal indices equal to
      // their vertex indices.
      const int form = int(gen() % 5);
      const int corners = 3 + int(gen() % 3) - (odd() ? 2 : 0);
      text += "f";
      for (int c = 0; c < corners; ++c)
      {
        const int v = index(vertices);
        // A sign after a slash splits the corner, so texture and normal indices are positive.
        const int t = v > 0 && gen() % 4 ? v : 1 + int(gen() % vertices);
        std::string corner = std::to_string(v);
        switch (form)
        {
        case 1:
          corner += "/" + std::to_string(t);
          break;
        case 2:
          corner += "//" + std::to_string(t);
          break;
        case 3:
          corner += "/" + std::to_string(t) + "/" + std::to_string(t);
          break;
        case 4:
          corner += "/" + std::to_string(t) + (gen() % 2 ? "/" : "");
          break;
        default:
          break;
        }
        text += blank() + (odd() ? RandomIndexToken(gen, vertices) : corner);
        // The break follows the second corner, so a face of three or more corners is complete just
        // when the next line is joined to it.
        if (c == 1 && gen() % 15 == 0)
        {
          text += " \\" + std::string(crlf ? "\r\n" : "\n"); // continued on the next line
        }
      }
    }
    else if (kind == 15)
    {
      text += gen() % 2 ? "p " + std::to_string(index(vertices))
                        : "l " + std::to_string(index(vertices)) + "/3 " +
                              std::to_string(index(vertices));
    }
    else if (kind == 16)
    {
      static const char* const skipped[] = {"# comment", "",        "g group", "usemtl x", "s off",
                                            "V 1 2 3",   "F 1 2 3", "\t",      "vp 1 2",   "o \\"};
      text += skipped[gen() % 10];
    }
    else if (kind == 17 && odd())
    {
      // The NUL is added as a char, because a literal holding it would end there on conversion to
      // std::string. Cut at the NUL, the record is v 1 2, one number short.
      text += std::string("v 1 2") + '\0' + " 3";
    }
    else
    {
      text += "  v\t" + number() + " " + number() + " " + number() + " # c";
      ++vertices;
    }
    if (i + 1 < lines || gen() % 2)
    {
      text += RandomLineEnd(gen, crlf);
    }
  }
  return text;
}

TEST(ObjReaderDifferential, FilesReadLikeTheLiteralReader)
{
  std::mt19937 gen(2024);
  ScratchDir dir;
  const std::string path = dir / "random.obj";
  int filled = 0, withCells = 0;
  constexpr int kFiles = 1500;
  for (int file = 0; file < kFiles; ++file)
  {
    // Two files in three are mostly valid, 1000 of the 1500, so the minimum of 500 with cells
    // leaves room for some that an odd token spoils.
    const std::string text = RandomObjFile(gen, file % 3 != 0);
    ASSERT_TRUE(emwtest::WriteFile(path, text));
    const emwtest::ObjReference expected = emwtest::ReadObjLiterally(path.c_str());
    const emwtest::ObjReaderRun run = emwtest::RunObjReader(path.c_str());
    ASSERT_EQ(run.returned, expected.returned) << "file " << file;
    ASSERT_EQ(run.messages, expected.messages) << "file " << file << "\n" << text.substr(0, 2000);
    // An empty string means that the output and the reference agree; otherwise it describes the
    // difference and is printed by the assertion.
    const std::string difference = emwtest::CompareWithReference(run.output, expected);
    ASSERT_EQ(difference, "") << "file " << file << "\n" << text.substr(0, 2000);
    filled += expected.filled;
    withCells += expected.filled && run.output->GetNumberOfCells() > 0;
  }
  // Accepted files with cells make up a good part, so outputs are compared, not just messages.
  EXPECT_GT(withCells, kFiles / 3) << filled;
  std::printf("%d of %d random files accepted, %d of them with cells\n", filled, kFiles, withCells);
}

} // namespace
