/*
 * Reads numbers as strtod does, through from_chars where the text allows it, and gives a float the
 * NaN bits that a trip through double would leave.
 */
#include "io/NumberParsing.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace emw
{

bool DecimalPointIsDot()
{
  const std::lconv* conventions = std::localeconv();
  return conventions != nullptr && std::strcmp(conventions->decimal_point, ".") == 0;
}

double ParseDouble(const char* text, const char* textEnd, const char** end, bool fast)
{
  // from_chars expects a dot in every locale while strtod follows the current one, so the two
  // agree only where DecimalPointIsDot holds.
  if (fast)
  {
    const char* s = text;
    while (s < textEnd && std::isspace(static_cast<unsigned char>(*s)))
    {
      ++s;
    }
    const char* digits = s < textEnd && *s == '-' ? s + 1 : s;
    // Text such as +1, inf or nan fails this test and goes to strtod.
    if (digits < textEnd &&
        ((*digits >= '0' && *digits <= '9') ||
         (*digits == '.' && digits + 1 < textEnd && digits[1] >= '0' && digits[1] <= '9')))
    {
      double value = 0;
      // 0x1A stops at the x after reading 0, so strtod reads it again as 26; a value out of range
      // goes there too.
      const std::from_chars_result parsed = std::from_chars(s, textEnd, value);
      // A number that goes on as hexadecimal is strtod's to read.
      if (parsed.ec == std::errc() &&
          (parsed.ptr == textEnd || (*parsed.ptr != 'x' && *parsed.ptr != 'X')))
      {
        *end = parsed.ptr;
        return value;
      }
    }
  }
  char* stop = nullptr;
  // strtod does not know textEnd, so a character that ends the number must follow it. When nothing
  // parses, end is text and the result 0.
  const double value = std::strtod(text, &stop);
  *end = stop;
  return value;
}

float FloatThroughDouble(float value)
{
  if (std::isnan(value))
  {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The signalling NaN 0x7F800001 becomes 0x7FC00001, its other bits kept.
    bits |= 0x00400000u; // the quiet bit
    std::memcpy(&value, &bits, sizeof value);
  }
  return value;
}

} // namespace emw
