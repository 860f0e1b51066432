// Decimal numbers read exactly as the C library's strtod reads them, faster for the plain
// decimal numbers that model files hold.
#ifndef EMWATERMARK_NUMBERPARSING_H
#define EMWATERMARK_NUMBERPARSING_H

namespace emw
{

// True when the C library reads '.' as the decimal point, so that a parse of our own gives
// strtod's value.
bool DecimalPointIsDot();

// strtod(text, end) for a NUL-terminated text: leading white space skipped, the longest number
// taken, end left at text when there is none. Plain decimals are parsed by std::from_chars
// (correctly rounded, as glibc's strtod) when fast is set; signs, hexadecimal, infinities,
// NaNs and out-of-range values go to strtod itself.
double ParseDouble(const char* text, const char* textEnd, const char** end, bool fast);

// A float as VTK's readers keep it after taking it as a double: the value itself, except that
// a signalling NaN comes back quiet, as the conversion to double makes it.
float FloatThroughDouble(float value);

} // namespace emw

#endif
