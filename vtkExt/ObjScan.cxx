/*
 * Converts the numbers of OBJ records, trying a direct decimal parse first and handing whatever
 * that parse declines to sscanf. ScanFloats runs ParsePlainFloat once per value, and a single
 * refusal sends the whole text to sscanf, so one call never mixes results from both. The direct
 * parse assumes '.' as the decimal point, so callers pass fastPath from DecimalPointIsDot. The two
 * index fallbacks serve the inline scans in the header, which call them with the original text
 * when a token is unsure.
 */
#include "ObjScan.h"

#include <clocale>
#include <cstdio>

namespace emw
{
namespace obj
{
namespace
{

using detail::IsDigit;
using detail::IsScanSpace;
using detail::ParsePlainFloat;

// Each of these powers is exact in a double; 1e22 is the largest that is, hence the limit of 22 on
// the scale.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

int ScanFloatsWithSscanf(const char* text, int count, float* values)
{
  return count == 3 ? std::sscanf(text, "%f %f %f", &values[0], &values[1], &values[2])
                    : std::sscanf(text, "%f %f", &values[0], &values[1]);
}

} // namespace

bool DecimalPointIsDot()
{
  const std::lconv* conventions = std::localeconv();
  return conventions != nullptr && conventions->decimal_point != nullptr &&
         std::strcmp(conventions->decimal_point, ".") == 0;
}

int ScanFloats(const char* text, int count, float* values, bool fastPath)
{
  if (fastPath)
  {
    // Parsed values wait here, so a refusal at the second or third leaves the caller's array
    // untouched before sscanf starts over.
    float parsed[3];
    const char* p = text;
    int i = 0;
    for (; i < count; ++i)
    {
      while (IsScanSpace(*p))
      {
        ++p;
      }
      if (!ParsePlainFloat(p, parsed[i]))
      {
        break;
      }
    }
    if (i == count)
    {
      for (int k = 0; k < count; ++k)
      {
        values[k] = parsed[k];
      }
      return count;
    }
  }
  return ScanFloatsWithSscanf(text, count, values);
}

namespace detail
{

// The value is w * 10^q with w at most 2^53 and |q| <= 22, so one double operation rounds it
// correctly; rounding that double to float is then correct too unless the double lies exactly
// halfway between two floats, which is left to the C library.
bool ParsePlainFloat(const char*& p, float& value)
{
  const char* s = p;
  bool negative = false;
  if (*s == '-' || *s == '+')
  {
    negative = *s == '-';
    ++s;
  }
  // Up to 19 digits fit in w; longer ones (the count includes leading zeros) are left to the
  // library, so a wrapped w is never used.
  std::uint64_t w = 0;
  const char* digits = s;
  for (; IsDigit(*s); ++s)
  {
    w = w * 10 + static_cast<unsigned>(*s - '0');
  }
  int count = static_cast<int>(s - digits);
  int scale = 0;
  if (*s == '.')
  {
    const char* fraction = ++s;
    for (; IsDigit(*s); ++s)
    {
      w = w * 10 + static_cast<unsigned>(*s - '0');
    }
    // For "12.50", w is 1250, scale becomes -2 and count goes from 2 to 4.
    scale = -static_cast<int>(s - fraction);
    count -= scale;
  }
  if (count == 0 || count > 19)
  {
    return false;
  }
  if (*s == 'e' || *s == 'E')
  {
    ++s;
    bool negativeExponent = false;
    if (*s == '-' || *s == '+')
    {
      negativeExponent = *s == '-';
      ++s;
    }
    if (!IsDigit(*s))
    {
      return false;
    }
    int exponent = 0;
    for (int exponentDigits = 0; IsDigit(*s); ++s)
    {
      // Four digits at most keep exponent and scale far from int overflow.
      if (++exponentDigits > 4)
      {
        return false;
      }
      exponent = exponent * 10 + (*s - '0');
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  // A number glued to other text, such as "0x1F" stopping at 'x', is refused here.
  if (*s != '\0' && !IsScanSpace(*s))
  {
    return false;
  }
  double magnitude = 0.0;
  // Zero skips the range test, so "0e99" is still taken.
  if (w != 0)
  {
    if (w > (std::uint64_t(1) << 53) || scale > 22 || scale < -22)
    {
      return false;
    }
    magnitude = scale >= 0 ? static_cast<double>(w) * kPowersOfTen[scale]
                           : static_cast<double>(w) / kPowersOfTen[-scale];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    // A float keeps 29 fewer significand bits than a double; this pattern in those bits is exactly
    // half a float step.
    if ((bits & 0x1FFFFFFFu) == 0x10000000u)
    {
      return false;
    }
  }
  const float rounded = static_cast<float>(magnitude);
  value = negative ? -rounded : rounded;
  p = s;
  return true;
}

Corner ScanFaceCornerWithSscanf(const char* text)
{
  Corner corner;
  int v = 0, t = 0, n = 0;
  // The longest form goes first, because "%d/%d" would also match the start of "1/2/3". The
  // returned stop stays null, so the caller finds the token's end itself.
  if (std::sscanf(text, "%d/%d/%d", &v, &t, &n) == 3)
  {
    corner = {CornerForm::VertexTextureNormal, v, t, n};
  }
  else if (std::sscanf(text, "%d//%d", &v, &n) == 2)
  {
    corner = {CornerForm::VertexNormal, v, 0, n};
  }
  else if (std::sscanf(text, "%d/%d", &v, &t) == 2)
  {
    corner = {CornerForm::VertexTexture, v, t, 0};
  }
  else if (std::sscanf(text, "%d", &v) == 1)
  {
    corner = {CornerForm::Vertex, v, 0, 0};
  }
  return corner;
}

bool ScanPointIndexWithSscanf(const char* text, int& vertex)
{
  return std::sscanf(text, "%d", &vertex) == 1;
}

} // namespace detail

} // namespace obj
} // namespace emw
