/*
 * Writes doubles and 64-bit integers as text into the caller's buffer, returning the position
 * after the last character and adding no NUL. Both double printers settle NaN, sign and infinity
 * first, take scientific text from std::to_chars, let ParseScientific split it into digits and
 * exponent, and lay those out in plain or exponent notation. They differ in the digits requested,
 * the thresholds between notations and the padding of the exponent.
 */
#include "io/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace emw
{
namespace
{

char* PutText(char* out, const char* text)
{
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

// The decimal digits and exponent of to_chars' scientific text "d[.ddd]e[+-]xx".
struct Scientific
{
  char digits[24];
  int count = 0;    // significant digits, trailing zeros removed (at least one)
  int exponent = 0; // value = d.ddd * 10^exponent
};

// Expects finite, non-negative input, because a leading '-' would be stored as a digit.
// "1.2500e-03" gives digits 125, count 3 and exponent -3.
Scientific ParseScientific(const char* begin, const char* end)
{
  Scientific s;
  const char* p = begin;
  for (; p != end && *p != 'e'; ++p)
  {
    if (*p != '.')
    {
      s.digits[s.count++] = *p;
    }
  }
  ++p; // 'e'
  const bool negative = *p == '-';
  ++p;
  for (; p != end; ++p)
  {
    s.exponent = s.exponent * 10 + (*p - '0');
  }
  if (negative)
  {
    s.exponent = -s.exponent;
  }
  // Stops at one digit so that zero keeps its "0".
  while (s.count > 1 && s.digits[s.count - 1] == '0')
  {
    --s.count;
  }
  return s;
}

char* PutZeros(char* out, int count)
{
  for (int i = 0; i < count; ++i)
  {
    *out++ = '0';
  }
  return out;
}

} // namespace

char* PutDoubleG17(char* out, double value)
{
  if (std::isnan(value))
  {
    return PutText(out, std::signbit(value) ? "-nan" : "nan");
  }
  if (std::signbit(value))
  {
    *out++ = '-';
    value = -value;
  }
  if (std::isinf(value))
  {
    return PutText(out, "inf");
  }
  char text[kMaxNumberText];
  // 17 significant digits, rounded exactly as printf rounds them.
  const auto result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific, 16);
  const Scientific s = ParseScientific(text, result.ptr);
  const int x = s.exponent;
  // The %g rule for precision 17: 1e17 has x = 17 and prints as "1e+17", while 1e16 is written out
  // in full.
  if (x < -4 || x >= 17)
  {
    *out++ = s.digits[0];
    if (s.count > 1)
    {
      *out++ = '.';
      std::memcpy(out, s.digits + 1, s.count - 1);
      out += s.count - 1;
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    // printf pads the exponent to two digits, which to_chars does not do for an integer.
    if (magnitude < 10)
    {
      *out++ = '0';
    }
    return std::to_chars(out, out + 8, magnitude).ptr;
  }
  if (x < 0)
  {
    *out++ = '0';
    *out++ = '.';
    // For 0.03125, x is -2, so one zero precedes the digits 3125.
    out = PutZeros(out, -x - 1);
    std::memcpy(out, s.digits, s.count);
    return out + s.count;
  }
  // x + 1 integer digits, all among the 17 significant ones.
  const int whole = x + 1;
  // The removed trailing zeros may belong to the integer part: 1500 has digits 15 and whole = 4,
  // so two digits are copied and two zeros restored.
  const int fromDigits = whole < s.count ? whole : s.count;
  std::memcpy(out, s.digits, fromDigits);
  out += fromDigits;
  out = PutZeros(out, whole - fromDigits);
  if (s.count > whole)
  {
    *out++ = '.';
    std::memcpy(out, s.digits + whole, s.count - whole);
    out += s.count - whole;
  }
  return out;
}

char* PutDoubleShortest(char* out, double value)
{
  if (std::isnan(value))
  {
    return PutText(out, "NaN");
  }
  // Negative zero compares equal to 0.0, so it loses its sign here.
  if (value == 0.0)
  {
    *out++ = '0';
    return out;
  }
  if (value < 0)
  {
    *out++ = '-';
    value = -value;
  }
  if (std::isinf(value))
  {
    return PutText(out, "Infinity");
  }
  char text[kMaxNumberText];
  // Without a precision, to_chars gives the fewest digits that read back as the same value.
  const auto result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific);
  const Scientific s = ParseScientific(text, result.ptr);
  const int x = s.exponent;
  if (x >= -6 && x < 21)
  {
    const int point = x + 1; // digits before the decimal point
    // For 0.00001, x is -5 and point is -4: four zeros, then the digit 1.
    if (point <= 0)
    {
      *out++ = '0';
      *out++ = '.';
      out = PutZeros(out, -point);
      std::memcpy(out, s.digits, s.count);
      return out + s.count;
    }
    if (point >= s.count)
    {
      std::memcpy(out, s.digits, s.count);
      return PutZeros(out + s.count, point - s.count);
    }
    std::memcpy(out, s.digits, point);
    out += point;
    *out++ = '.';
    std::memcpy(out, s.digits + point, s.count - point);
    return out + (s.count - point);
  }
  *out++ = s.digits[0];
  if (s.count > 1)
  {
    *out++ = '.';
    std::memcpy(out, s.digits + 1, s.count - 1);
    out += s.count - 1;
  }
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  return std::to_chars(out, out + 8, x < 0 ? -x : x).ptr;
}

char* PutInteger(char* out, std::int64_t value)
{
  // The longest int64_t text is 20 characters, sign included, so the 24 allowed here suffice.
  return std::to_chars(out, out + 24, value).ptr;
}

} // namespace emw
