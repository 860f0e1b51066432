// Numbers as text, digit for digit as VTK's writers print them, without printf's cost.
#ifndef EMWATERMARK_NUMBERTEXT_H
#define EMWATERMARK_NUMBERTEXT_H

#include <cstdint>

namespace emw
{

// The longest text either function below writes for one double.
constexpr int kMaxNumberText = 32;

// What printf("%.17g") prints for value (glibc: "nan", "-nan", "inf", "-inf", "-0"). Writes
// at out and returns the end.
char* PutDoubleG17(char* out, double value);

// The shortest text that reads back as value, in ECMAScript's notation ("NaN", "Infinity",
// "-0" printed as "0", plain decimals for exponents -6 to 20, else "1.5e+21" / "1e-7"): what
// vtkNumberToString prints.
char* PutDoubleShortest(char* out, double value);

// Decimal integer, as an ostream prints it.
char* PutInteger(char* out, std::int64_t value);

} // namespace emw

#endif
