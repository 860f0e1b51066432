// The scans of OBJ records: the results of the C library's sscanf with the reader's formats,
// taken directly from the text where a token is a plain decimal number and from sscanf itself
// for anything else (hex floats, "nan", huge integers, glued or odd tokens).
#ifndef EMWATERMARK_OBJSCAN_H
#define EMWATERMARK_OBJSCAN_H

#include <cstdint>
#include <cstring>

namespace emw
{
namespace obj
{

// True when the C library reads "%f" with '.' as its decimal point (the "C" locale does), so
// that plain decimals may be converted without it.
bool DecimalPointIsDot();

// What sscanf(text, "%f %f %f", ...) returns for count 3, or sscanf(text, "%f %f", ...) for
// count 2, with the values it stores. fastPath false leaves every token to sscanf.
int ScanFloats(const char* text, int count, float* values, bool fastPath);

enum class CornerForm
{
  None,                // no scan matched
  VertexTextureNormal, // "%d/%d/%d"
  VertexNormal,        // "%d//%d"
  VertexTexture,       // "%d/%d"
  Vertex               // "%d"
};

struct Corner
{
  CornerForm form = CornerForm::None;
  int vertex = 0, texture = 0, normal = 0;
  // Where a scan that met only signs, digits and slashes stopped; null otherwise. Every
  // character before it belongs to the token.
  const char* stop = nullptr;
};

// The first of "%d/%d/%d", "%d//%d", "%d/%d" and "%d" that sscanf matches in full on text.
Corner ScanFaceCorner(const char* text);

// "%d/%d" in full, else "%d": the first number. False when neither matches.
bool ScanLineIndex(const char* text, int& vertex);

// "%d".
bool ScanPointIndex(const char* text, int& vertex);

// One pass of the face corner rewrite over [begin, end), where *end is the line's NUL: every
// '/' whose next character (as it stands before the pass reaches it) is neither '/' nor a
// digit becomes a space. Returns true when another pass from begin or any later position
// would change nothing.
bool RewriteSlashes(char* begin, char* end);

// ---- implementation details shared with the inline scans ----
namespace detail
{

enum class Parse
{
  Ok,
  NoMatch, // the C library's conversion fails here, whatever its locale
  Unsure   // leave it to sscanf
};

inline bool IsDigit(char c)
{
  return static_cast<unsigned char>(c - '0') < 10;
}

// The white space that every locale's isspace accepts.
inline bool IsScanSpace(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// "%d" at p: white space, an optional sign, up to nine digits (so the value fits without the
// library's overflow rules). On Ok, p is past the digits; skipped tells whether white space
// came first.
inline Parse ParseInt(const char*& p, int& value, bool& skipped)
{
  const char* s = p;
  while (IsScanSpace(*s))
  {
    ++s;
  }
  skipped = s != p;
  bool negative = false;
  if (*s == '-' || *s == '+')
  {
    negative = *s == '-';
    ++s;
    if (!IsDigit(*s))
    {
      return Parse::NoMatch;
    }
  }
  else if (!IsDigit(*s))
  {
    // Bytes above 0x7F may be white space in some locale's isspace.
    return static_cast<unsigned char>(*s) < 0x80 ? Parse::NoMatch : Parse::Unsure;
  }
  int magnitude = 0;
  int digits = 0;
  do
  {
    if (++digits > 9)
    {
      return Parse::Unsure;
    }
    magnitude = magnitude * 10 + (*s - '0');
    ++s;
  } while (IsDigit(*s));
  value = negative ? -magnitude : magnitude;
  p = s;
  return Parse::Ok;
}

// A plain decimal number at p ([+-] digits [. digits] [(e|E) [+-] digits], or one starting
// with the point) that ends at white space or the end of the text, converted exactly as the C
// library converts it. False, with p unchanged, for anything it leaves to the library.
bool ParsePlainFloat(const char*& p, float& value);

Corner ScanFaceCornerWithSscanf(const char* text);
bool ScanPointIndexWithSscanf(const char* text, int& vertex);

} // namespace detail

inline Corner ScanFaceCorner(const char* text)
{
  using detail::Parse;
  using detail::ParseInt;
  Corner corner;
  const char* p = text;
  int a = 0, b = 0, c = 0;
  bool skipped = false, skippedLater = false;
  Parse parsed = ParseInt(p, a, skipped);
  if (parsed != Parse::Ok)
  {
    return parsed == Parse::NoMatch ? corner : detail::ScanFaceCornerWithSscanf(text);
  }
  corner.vertex = a;
  if (*p != '/')
  {
    corner.form = CornerForm::Vertex;
    corner.stop = skipped ? nullptr : p;
    return corner;
  }
  const char* q = p + 1;
  parsed = ParseInt(q, b, skippedLater);
  skipped = skipped || skippedLater;
  if (parsed == Parse::Unsure)
  {
    return detail::ScanFaceCornerWithSscanf(text);
  }
  if (parsed == Parse::Ok)
  {
    // "%d//%d" cannot match: the character after the first '/' began a number.
    if (*q == '/')
    {
      const char* r = q + 1;
      parsed = ParseInt(r, c, skippedLater);
      if (parsed == Parse::Unsure)
      {
        return detail::ScanFaceCornerWithSscanf(text);
      }
      if (parsed == Parse::Ok)
      {
        corner.form = CornerForm::VertexTextureNormal;
        corner.texture = b;
        corner.normal = c;
        corner.stop = skipped || skippedLater ? nullptr : r;
        return corner;
      }
    }
    corner.form = CornerForm::VertexTexture;
    corner.texture = b;
    corner.stop = skipped ? nullptr : q;
    return corner;
  }
  if (p[1] == '/')
  {
    const char* r = p + 2;
    parsed = ParseInt(r, c, skippedLater);
    if (parsed == Parse::Unsure)
    {
      return detail::ScanFaceCornerWithSscanf(text);
    }
    if (parsed == Parse::Ok)
    {
      corner.form = CornerForm::VertexNormal;
      corner.normal = c;
      corner.stop = skipped || skippedLater ? nullptr : r;
      return corner;
    }
  }
  corner.form = CornerForm::Vertex;
  corner.stop = skipped ? nullptr : p;
  return corner;
}

inline bool ScanPointIndex(const char* text, int& vertex)
{
  using detail::Parse;
  const char* p = text;
  bool skipped = false;
  const Parse parsed = detail::ParseInt(p, vertex, skipped);
  if (parsed == Parse::Unsure)
  {
    return detail::ScanPointIndexWithSscanf(text, vertex);
  }
  return parsed == Parse::Ok;
}

inline bool ScanLineIndex(const char* text, int& vertex)
{
  // "%d/%d" and "%d" both keep only the first number, so the second never matters.
  return ScanPointIndex(text, vertex);
}

inline bool RewriteSlashes(char* begin, char* end)
{
  bool settled = true;
  char* slash = static_cast<char*>(std::memchr(begin, '/', end - begin));
  while (slash != nullptr)
  {
    const unsigned char next = static_cast<unsigned char>(slash[1]);
    if (next < 0x2F || next > 0x39)
    {
      *slash = ' ';
      // A kept '/' just before it now has a space after it: the next pass removes that one.
      if (slash > begin && slash[-1] == '/')
      {
        settled = false;
      }
    }
    ++slash;
    slash = static_cast<char*>(std::memchr(slash, '/', end - slash));
  }
  return settled;
}

} // namespace obj
} // namespace emw

#endif
